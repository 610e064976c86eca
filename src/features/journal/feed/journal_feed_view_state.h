#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/models/keyed_list_model.h"
#include "platform/time/clock.h"

namespace qh {

class JournalFeedController;
class FeedEntry;

// One post card of the feed as the view binds it; every value is decided here.
struct FeedPostRow {
    QString id;
    QString authorName;
    QString avatarId;
    QString userId;
    QString authorPicture;
    bool hasProfile = false;
    // The post's own word on the author's mark; none when it has none (the mark asks).
    std::optional<bool> verified;
    QString age;
    QString content;
    QString badgeLabel;
    QString badgeIcon;
    QString badgeColor;
    QString imageUrl;
    int imageCount = 0;
    bool isVideo = false;
    QString posterUrl;
    QStringList imageUrls;
    QString videoUrl;
    bool isMusic = false;
    QString audioUrl;
    QString musicTitle;
    QString musicArtist;
    double durationMs = 0;
    QString sourceId;
    QString commentsText;
    QString likesText;
    bool liked = false;
    bool own = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() {
        return {"postId", "authorName", "avatarId", "userId", "authorPicture", "hasProfile", "age", "content",
                "badgeLabel", "badgeIcon", "badgeColor", "imageUrl", "imageCount", "isVideo", "posterUrl",
                "commentsText", "likesText", "liked", "own", "imageUrls", "videoUrl", "isMusic", "audioUrl",
                "musicTitle", "musicArtist", "durationMs", "sourceId", "authorVerified"};
    }
    QVariant value(int position) const;
    bool operator==(const FeedPostRow &) const = default;

    // The row of one post, its age counted at `now`; `uid` is the signed-in person (empty when
    // signed out).
    static FeedPostRow from(const FeedEntry &entry, const QString &uid, qint64 nowMicros);
};

// The feed tab: the posts the feed controller holds, one card each, the paging and the
// loading, empty and end states, the new-posts pill, and the card actions passed to the
// controller. Cards report their visible share here for the impression count.
class JournalFeedViewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *posts READ posts CONSTANT)
    Q_PROPERTY(int postCount READ postCount NOTIFY changed)
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(int newPostsCount READ newPostsCount NOTIFY changed)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY changed)
    Q_PROPERTY(int pillCount READ pillCount NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(double savedScrollOffset READ savedScrollOffset CONSTANT)
    // The composer bar's picture: the current avatar's, as the feed remembers it.
    Q_PROPERTY(QString composerAvatarUrl READ composerAvatarUrl NOTIFY changed)
    // A pull-to-refresh is under way.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // Set before the view completes: the cards of these posts only (a profile's posts), read
    // from the feed's shared entries; the timeline itself is not asked for.
    Q_PROPERTY(bool scoped MEMBER _scoped NOTIFY changed)
    Q_PROPERTY(QStringList postIds READ postIds WRITE setPostIds NOTIFY changed)
public:
    explicit JournalFeedViewState(QObject *parent = nullptr);
    ~JournalFeedViewState() override;

    void classBegin() override {}
    void componentComplete() override;

    QObject *posts() { return &_rows; }
    QStringList postIds() const { return _postIds; }
    void setPostIds(const QStringList &ids);
    const platform::KeyedListModel<FeedPostRow> &rows() const { return _rows; }
    int postCount() const { return _rows.count(); }
    // "loading", "empty" or "posts".
    QString view() const;
    // "spinner", "gap" or "end" (the text "You're all caught up" shows for "end").
    QString footer() const;
    int newPostsCount() const;
    // The desktop header's button: "Refresh", or the count and " new".
    QString refreshLabel() const;
    int pillCount() const { return _pillCount; }
    // "See new post", or "See " + n + " new posts".
    QString pillText() const;
    double savedScrollOffset() const;
    QString composerAvatarUrl() const;
    bool refreshing() const { return _refreshing; }

    // The header button: a reload from the first page, or the waiting posts moved in.
    Q_INVOKABLE void refresh();
    // The view is shown again: every card's age and like state is worked out anew.
    Q_INVOKABLE void reshown() { rebuild(); }
    Q_INVOKABLE void pullToRefresh();
    // Any control of the composer bar: the post creator, then the feed from its first page
    // however the creator was left.
    Q_INVOKABLE void openComposer();
    // A scroll of the list or of a scrollable inside it: the next page at 0.8 of its extent.
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);
    // The list's own offset: at top within 50 px clears the pill and the controller's count.
    Q_INVOKABLE void listMoved(qreal offset);
    Q_INVOKABLE void pillTapped();
    Q_INVOKABLE void leave(qreal offset);
    Q_INVOKABLE void toggleLike(const QString &postId);
    // The post's own page with its replies.
    Q_INVOKABLE void openPost(const QString &postId);
    // The post's video full screen, going on from the card's player (a FeedVideoHandOff, or
    // null) at positionMs (below 0: from the start).
    Q_INVOKABLE void openVideo(const QString &postId, double positionMs, QObject *handOff);
    // A card's visible share (0 to 1), for the impression count.
    Q_INVOKABLE void cardVisibility(const QString &postId, qreal fraction);
    // The card's menu: {key, label, icon, destructive} rows. Another person's post offers
    // blocking its author (when it names the avatar); one's own post offers deleting it.
    Q_INVOKABLE QVariantList menuFor(const QString &postId) const;
    // A menu row chosen: block, delete and report ask first.
    Q_INVOKABLE void menuChosen(const QString &postId, const QString &key);
    // The action bar: share names the author; repost is not offered yet.
    Q_INVOKABLE void shareFromCard(const QString &postId);
    Q_INVOKABLE void repost(const QString &postId);
    // A tap on the card itself: the video screen for a video post (without a player), else
    // the post page.
    Q_INVOKABLE void postTapped(const QString &postId);
    // The author's profile, for a post that has one.
    Q_INVOKABLE void openProfile(const QString &postId);
    void copyPostLink(const QString &postId);
    void sharePost(const QString &postId, const QString &byName);
    // The post's share link: the website's host, "/p/" and the encoded id.
    static QString postLink(const QString &postId);
    // "Check out this post [by <name>] on Quarnhold:", a blank line, the link.
    static QString shareText(const QString &link, const QString &byName);
    // The share (0 to 1) of an item of the list's content that its viewport shows.
    Q_INVOKABLE static qreal visibleShare(qreal itemTop, qreal itemHeight, qreal viewTop, qreal viewHeight);

signals:
    void changed();

private:
    QCoro::Task<> confirmAndBlock(QString avatarId, QString name);
    QCoro::Task<> confirmAndDelete(QString postId);
    QCoro::Task<> chooseReasonAndReport(QString postId);
    QCoro::Task<> resync();
    QCoro::Task<> composeThenReload();
    void rebuild();
    QList<std::shared_ptr<FeedEntry>> shownEntries() const;
    void refreshRow(const QString &id);
    void watchEntries();
    // Every card's age moves on by itself: a timer to the next moment one of them changes.
    void scheduleAgeTick();
    void tickAges();

    std::shared_ptr<JournalFeedController> _feed;
    platform::KeyedListModel<FeedPostRow> _rows;
    QList<QMetaObject::Connection> _entryWatches;
    int _pillCount = 0;
    bool _atTop = true;
    bool _started = false;
    bool _scoped = false;
    bool _refreshing = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    platform::TimerHandle _ageTick;
    QStringList _postIds;
};

} // namespace qh
