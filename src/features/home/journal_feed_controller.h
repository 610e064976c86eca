#pragma once
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>
#include <optional>
#include "platform/async/subscription.h"
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/registry/registry.h"

namespace qh::platform { class Navigator; }

namespace qh {

class FeedEntry;
class HomeController;

// The product's public feed as the signed-in person's current avatar sees it: the home
// timeline page by page, one shared entry per post (so every screen shows the same live
// counts), author pictures filled in, music posts' counts mirrored from the music collection,
// a reload when the avatar changes, single posts for links, and the engagement operations
// (likes, shares, comments, follow, delete, block, report). Removed at sign-out.
class JournalFeedController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("read it from the registry")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(int offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(int newPostsCount READ newPostsCount NOTIFY newPostsCountChanged)
public:
    using Entry = std::shared_ptr<FeedEntry>;
    static constexpr int PageSize = 20;
    static constexpr auto ReportTimeout = std::chrono::seconds(20);
    // The timeline and the like, share and delete requests have no limit of their own; this
    // ceiling only keeps a dead connection from holding the loading state for ever.
    static constexpr auto RequestCeiling = std::chrono::seconds(120);

    explicit JournalFeedController(QObject *parent = nullptr);
    ~JournalFeedController() override;

    // The registered controller, put there (permanent, as the feed screens keep it) when none is.
    static std::shared_ptr<JournalFeedController> obtain();

    void onInit() override;
    void onClose() override;
    bool isClosed() const { return _closed; }

    // --- Timeline ---
    // The next page, or the first page again with refresh.
    QCoro::Task<> fetchFeed(bool refresh = false);
    QCoro::Task<> refreshForAvatarChange();
    // Follows the person's published posts from the first fetch on; a later one reloads.
    void _followPublishedPosts(const QString &uid);
    // The snapshot's posted posts against those seen; true for a new or re-posted one.
    bool _notePublished(const QList<std::pair<QString, QString>> &idsAndTimes);
    Q_INVOKABLE void requestFeed(bool refresh = false);

    // The shared entry of the map's "id" (refreshed with its non-null values), or an
    // unregistered entry when the map has no id.
    Entry getOrRegisterEntry(const Json &entry);
    Entry getEntry(const QString &id) const;
    void updateEntryCache(const QString &id, const Json &values);
    // The raw document of a post (published, or the reader's own) or of a journal; none when
    // there is none or it cannot be read.
    QCoro::Task<std::optional<Json>> fetchJournalEntryById(QString id);
    Q_INVOKABLE void showNewPosts();
    Q_INVOKABLE void clearNewPostsIndicator();

    const QList<Entry> &entries() const { return _entries; }
    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    int offset() const { return _offset; }
    int newPostsCount() const { return _newPostsCount; }
    double savedScrollOffset() const { return _savedScrollOffset; }
    void setSavedScrollOffset(double offset) { _savedScrollOffset = offset; }
    const QHash<QString, QString> &avatarImageCache() const { return _avatarImageCache; }
    const std::optional<QString> &lastAvatarId() const { return _lastAvatarId; }
    // The current avatar's picture as last remembered (the feed's composer shows it).
    const std::optional<QString> &lastAvatarImageUrl() const { return _lastAvatarImageUrl; }

    // --- Steps, public for their tests ---
    // The 30-key entry map of one timeline post. Throws on a mistyped "extra", "sourceType",
    // "sourceCollection", "createdAt", "sourceId" or "durationMs".
    static Json _mapQuarnFeedPost(const Json &post);
    // Spreads a page's video-like posts among its other posts.
    static QList<Entry> _interleaveContent(const QList<Entry> &page);
    static bool isVideoLike(const FeedEntry &entry);
    QCoro::Task<> _resolveAvatarImages(QList<Entry> page);
    QCoro::Task<> _syncMusicEngagement(QList<Entry> page);
    QCoro::Task<> _syncCurrentAvatarState(bool refreshFeed = false);

    // --- Engagement ---
    QCoro::Task<> toggleLike(QString postId);
    // Whether the server accepted.
    QCoro::Task<bool> setLike(QString postId, bool liked);
    QCoro::Task<> recordShare(QString postId);
    void updateCommentCount(const QString &postId, int delta);
    QCoro::Task<> toggleFollow(QString avatarId);
    // Deletes one's own post; toasts go to the given navigator (the process one when null).
    QCoro::Task<bool> deletePost(QString postId, platform::Navigator *context = nullptr);
    QCoro::Task<> blockAuthor(QString avatarId, QString displayName);
    QCoro::Task<> reportPost(QString postId, QString reason);

    // "/api/v1/feed/posts/<id><suffix>" with the id as one encoded path segment.
    static QString postPath(const QString &postId, const QString &suffix = {});

    bool likeInFlight(const QString &id) const { return _likesInFlight.contains(id); }
    bool shareInFlight(const QString &id) const { return _sharesInFlight.contains(id); }

signals:
    // The listeners of the list: rows added, removed, or an entry's values changed.
    void entriesChanged();
    void isLoadingChanged();
    void hasMoreChanged();
    void offsetChanged();
    void newPostsCountChanged();

private:
    struct FetchTicket {
        std::uint64_t generation = 0;
        QString uid;
    };
    bool isCurrent(const FetchTicket &ticket) const;
    void setIsLoading(bool loading);
    void setHasMore(bool more);
    void setOffset(int offset);
    std::shared_ptr<HomeController> homeController() const;
    // The cached entry, else the first listed entry with that id (registered); null when none.
    Entry cachedOrListed(const QString &id);
    void _listenToAvatarChanges();
    QCoro::Task<> _toggleLikeInner(QString postId);
    QCoro::Task<bool> _sendLike(QString postId, bool unlike);
    void _revertLikeOptimistic(const Entry &entry, bool wasLiked);
    QCoro::Task<QString> currentAvatarIdOrEmpty();

    bool _closed = false;
    QList<Entry> _entries;
    bool _isLoading = false;
    bool _hasMore = true;
    int _offset = 0;
    QHash<QString, Entry> _entryCache;
    std::optional<QString> _lastAvatarId;
    std::optional<QString> _lastAvatarImageUrl;
    std::optional<QString> _lastAvatarCacheVersion;
    QMetaObject::Connection _avatarSubscription;
    // The person's posts that went out (scheduled ones on their time, the post creator's): each
    // one new after the first answer reloads the timeline, which would not show it otherwise.
    platform::Subscription _publishedSub;
    QString _publishedUid;
    QHash<QString, QString> _publishedAt;
    bool _publishedPrimed = false;
    double _savedScrollOffset = 0;
    QHash<QString, QString> _avatarImageCache;
    int _newPostsCount = 0;
    QList<Entry> _pendingNewPosts;
    std::uint64_t _fetchGeneration = 0;
    QSet<QString> _likesInFlight;
    QSet<QString> _sharesInFlight;
};

} // namespace qh
