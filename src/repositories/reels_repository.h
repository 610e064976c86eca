#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/json.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/videos/video_recommendation_service.h"

namespace qh::platform { class VideoPlayerHandle; }

namespace qh {

class VideoCacheService;
struct LoopItem;

// The one feed of short published videos ("loops") behind the reels feed, the videos home and
// the series rows: the list in display order, its paging, the saved viewing point and one video
// player per feed index. Registered permanently, so the feed and its players outlive screens.
//
// Feed items are JSON maps with the keys "id", "video_url", "thumbnail_url", "scene_text",
// "title", "audioUrl", "audioTitle", "audioArtist", "audioAvatarId", "audioGlobalMusicId",
// "creator" {"id" (user id), "avatarId", "name", "avatar_url"}, "engagement" {"likes",
// "comments", "views"}, "is_liked", "similarity_score"; installed playlists may add keys.
//
// Players are shared handles: a disposed player stays a valid object that reads as unusable.
// The hand-back slot (returnedController, returnedVideoUrl, returnedPositionMs) is for the
// social feed's full-screen player: it leaves its still-prepared player there when it closes
// and the inline tile of the same address takes it; the repository never reads it itself.
class ReelsRepository : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    using Player = std::shared_ptr<platform::VideoPlayerHandle>;

    static constexpr int PageSize = 10;
    static constexpr int RelatedPageSize = 15;
    static constexpr int PoolRadius = 3;
    static constexpr std::chrono::milliseconds PersistDelay{700};
    static constexpr std::chrono::milliseconds SecondPrewarmDelay{500};
    static constexpr std::chrono::milliseconds PrewarmSecondDelay{450};
    static constexpr std::chrono::milliseconds SetVideosDisposeDelay{150};
    static constexpr std::chrono::milliseconds PollStep{16};
    static constexpr std::chrono::milliseconds PollLimit{3000};
    static inline const QString LastIndexKey = QStringLiteral("reels_last_index");

    explicit ReelsRepository(QObject *parent = nullptr);
    // The registered repository, registered permanently first when a sign-out removed it.
    static std::shared_ptr<ReelsRepository> registered();
    ~ReelsRepository() override;

    // Registry hooks: once the event loop runs, with someone signed in, load the saved index
    // and prefetch the feed; on removal write the index and free the players.
    void onReady() override;
    void onClose() override;

    // --- feed state (read by screens) ---
    const QList<Json> &videos() const { return _videos; }
    int lastIndex() const { return _lastIndex; }
    qint64 lastPositionMs() const { return _lastPositionMs; }
    bool hasMore() const { return _hasMore; }
    bool isLoading() const { return _isLoading; }
    bool isCustomPlaylist() const { return _isCustomPlaylist; }
    int feedVersion() const { return _feedVersion; }
    bool hasCachedVideos() const { return !_videos.isEmpty(); }

    // Changes one item in place (likes, comments, views); announces itemChanged.
    void updateItem(int index, const std::function<void(Json &)> &change);

    // --- loading ---
    QCoro::Task<ReelsRepository *> init();
    QCoro::Task<QList<Json>> getVideos();
    QCoro::Task<> prefetchVideos();
    void saveState(int index, qint64 positionMs);
    void clearCache();

    // --- paging, playlists, target ---
    QCoro::Task<QList<Json>> loadMore(std::optional<int> anchor = std::nullopt);
    void appendVideos(const QList<Json> &items);
    QCoro::Task<> fetchAndAppendRelatedVideos(QString loopId);
    void setVideos(QList<Json> items, int startIndex, Player existingController = nullptr);
    QCoro::Task<QList<Json>> getVideosWithTarget(QString targetId);

    // --- players ---
    QCoro::Task<Player> getController(int index);
    Player getControllerSync(int index) const { return _controllers.value(index); }
    static bool isControllerUsable(const Player &player);
    void preloadController(int index);
    void prewarmControllers();
    void pauseController(int index);
    void pauseAllControllers();
    void disposeAllControllers();
    Player extractController();
    int controllerCount() const { return static_cast<int>(_controllers.size()); }
    QList<int> controllerIndices() const { return _controllers.keys(); }

    // Hand-back slot (see the class comment). Fill it through handBackController, which
    // disposes an earlier occupant nobody took; clearCache and onClose dispose what is left.
    Player returnedController;
    QString returnedVideoUrl;
    qint64 returnedPositionMs = 0;
    void handBackController(Player player, const QString &videoUrl, qint64 positionMs);
    // The returned player when it plays videoUrl (the slot is emptied then), else none.
    struct Returned {
        Player player;
        qint64 positionMs = 0;
    };
    Returned takeReturnedController(const QString &videoUrl);
    // Empties the slot; `dispose` also frees the player that was in it.
    void clearReturnedController(bool dispose);

    // A player's dispose hook for players kept outside the pool; run by disposeAllControllers.
    void addController(std::function<void()> dispose) { _extraDisposers.push_back(std::move(dispose)); }

    // Whether a loop id from a link or a reply can name one document (no path, no dots).
    static bool isDocumentId(const QString &id);

    // The file cache the pool reads from (the process's own unless a test sets one; not owned).
    void setVideoCache(VideoCacheService *cache) { _cache = cache; }

    // Internal steps, public for their tests.
    // How recommended loops become feed items for a caller other than the feed itself (the
    // videos home keeps its own list, and prefers the document's picture).
    struct ProcessOptions {
        bool skipKnown = true;
        bool preferDocumentThumbnail = false;
    };
    QCoro::Task<QList<Json>> _processLoopItems(QList<LoopItem> items);
    QCoro::Task<QList<Json>> _processLoopItems(QList<LoopItem> items, ProcessOptions options);
    QCoro::Task<> _loadFromFirestore();
    void _persistLastIndexToDisk();

signals:
    void feedVersionChanged();
    void itemChanged(int index);

private:
    QCoro::Task<QList<Json>> _fetchInitialVideos();
    QCoro::Task<QList<Json>> _performInitialFeedLoad(quint64 generation);
    void _notifyFeedReadyAndPrewarmHead();
    void _bumpFeedVersion();
    QCoro::Task<std::optional<QString>> _currentAvatarId();
    QCoro::Task<> _preload(int index);
    QCoro::Task<Player> _createController(int index);
    void _cleanupControllers(int index);
    bool _isCurrent(quint64 generation) const { return generation == _generation; }
    VideoCacheService &cache();

    QList<Json> _videos;
    QSet<QString> _seenIds;
    int _lastIndex = 0;
    qint64 _lastPositionMs = 0;
    bool _hasMore = true;
    bool _isLoading = false;
    // The running first load is a prefetch no screen waits for.
    bool _prefetching = false;
    bool _isCustomPlaylist = false;
    int _feedVersion = 0;
    // Bumped whenever the feed is cleared for another person: a load that started before
    // drops what it brings back.
    quint64 _generation = 0;
    std::shared_ptr<platform::ResultSlot<QList<Json>>> _initialLoad;
    platform::TimerHandle _persistTimer;
    VideoRecommendationService _recommendations;
    QHash<int, Player> _controllers;
    QHash<int, std::shared_ptr<platform::ResultSlot<bool>>> _pendingInits;
    std::vector<std::function<void()>> _extraDisposers;
    VideoCacheService *_cache = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
