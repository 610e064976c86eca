#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

class JournalFeedController;

// The profile's Posts tab: every published text-and-picture post of the avatar, newest first,
// shown seven at a time through the feed's shared entries (so likes and comments behave as in
// the feed). Pages come from the store's index of the avatar's "createdAt"; the few posts
// outside it (a "createdAt" that is null or not a timestamp) are read whole at each refresh,
// and when a post lacks "createdAt" altogether every post of the avatar is read at once. A
// generation checked after every await keeps a profile switched in place from showing the
// previous avatar's posts.
class ProfilePostsTabState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl WRITE setAvatarImageUrl NOTIFY inputsChanged)
    Q_PROPERTY(QStringList shownPosts READ shownPosts NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // "signIn", "loading", "posts" or "empty".
    Q_PROPERTY(QString view READ view NOTIFY changed)
public:
    static constexpr int PageSize = 7;
    // Limited, a query walks the store's index instead of the collection; no avatar has this
    // many posts.
    static constexpr int EveryPostOfOne = 1 << 28;
    // Posts asked of the "createdAt" index at a time.
    static constexpr int IndexChunk = 16;
    static constexpr auto RevealPause = std::chrono::seconds(120);

    explicit ProfilePostsTabState(QObject *parent = nullptr);
    ~ProfilePostsTabState() override;
    void classBegin() override {}
    void componentComplete() override;

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    QString avatarName() const { return _avatarName; }
    void setAvatarName(const QString &name);
    QString avatarImageUrl() const { return _avatarImageUrl; }
    void setAvatarImageUrl(const QString &url);
    QStringList shownPosts() const { return _shownPosts; }
    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    bool isLoadingMore() const { return _isLoadingMore; }
    QString view() const;

    QCoro::Task<> loadJournals(bool refresh, bool silent = false);
    // The tab became the selected one: refreshes unless a refresh ended under 120 s ago.
    Q_INVOKABLE void refreshOnReveal();
    Q_INVOKABLE void pullToRefresh();
    // The next page once the list is scrolled to 80 % of its extent.
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);

    static bool isPublishedPost(const platform::cloud::CloudMap &data);
    static bool isPostContentType(const platform::cloud::CloudMap &data);
    // The feed entry of one post; throws when "mediaItems" is present but not a list.
    static Json feedEntryOf(const QString &id, const platform::cloud::CloudMap &data, const QString &avatarId,
                            const QString &avatarPicture);

signals:
    void inputsChanged();
    void changed();

private:
    void reloadForInputs();
    // Watches the avatar's newest post: one published meanwhile (from the post creator, the
    // schedule, another computer) shows without a refresh.
    void followNewest();
    void refreshForNewest();

    struct Post {
        QString id;
        std::shared_ptr<const platform::cloud::CloudMap> data;
        std::optional<platform::Timestamp> at;
    };
    // The tab's order: dated newest first, equal times by id, undated last by id.
    static bool before(const Post &a, const Post &b);
    static void sortPosts(QList<Post> &posts);
    // Every post of the avatar, in order; throws when a post's time is not a timestamp.
    static QCoro::Task<QList<Post>> readEveryPost(QString avatarId);
    // The posts outside the "createdAt" index's timestamps, in order; nullopt when a post lacks
    // "createdAt" (no page of the index holds it) or nothing can be counted.
    static QCoro::Task<std::optional<QList<Post>>> readOutside(QString avatarId);
    // The index's next posts below cursor (at it, when inclusive), in order.
    struct Chunk {
        QList<Post> posts;
        std::optional<platform::Timestamp> cursor;
        bool inclusive = false;
        bool end = false;
    };
    static QCoro::Task<Chunk> readChunk(QString avatarId, std::optional<platform::Timestamp> cursor, bool inclusive);
    // Extends _matchingPosts, in order, until it holds count posts or every post.
    QCoro::Task<> growTo(int count, QString avatarId, std::function<bool()> current);

    // The paged read: the posts outside the index, whole and in order, and the index's posts
    // read so far that are not yet in _matchingPosts. Every indexed post newer than `cursor`
    // has been read, and those of `cursor` itself too unless cursorInclusive.
    struct Pages {
        bool active = false;
        QList<Post> outside;
        qsizetype outsideNext = 0;
        QList<Post> indexed;
        qsizetype indexedNext = 0;
        std::optional<platform::Timestamp> cursor;
        bool cursorInclusive = false;
        bool indexEnd = false;
        QSet<QString> taken;
    };
    Pages _pages;
    std::shared_ptr<JournalFeedController> _controller;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QString _avatarId;
    QString _avatarName;
    QString _avatarImageUrl;
    QStringList _shownPosts;
    QList<Post> _matchingPosts;
    bool _isLoading = false;
    bool _isLoadingMore = false;
    bool _hasMore = true;
    bool _isRefreshing = false;
    bool _started = false;
    std::optional<platform::Timestamp> _lastLoadedAt;
    int _generation = 0;
    int _listEpoch = 0;
    platform::Subscription _newestSub;
    platform::TimerHandle _newestSettle;
    std::optional<QString> _newestSeen;
};

} // namespace qh
