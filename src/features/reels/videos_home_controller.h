#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/reels/reel_row.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/videos/video_recommendation_service.h"

namespace qh {

class ReelsRepository;

// The videos home: a hero loop and two rows of tiles, painted at once from the feed, the grid
// last shown to this person or their snapshot, then loaded from the server, retried while the
// catalogue stays empty, and paged when a row nears its end.
class VideosHomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY stateChanged)
    Q_PROPERTY(qh::ReelsListModel *recommended READ recommended CONSTANT)
    Q_PROPERTY(qh::ReelsListModel *trending READ trending CONSTANT)
public:
    static constexpr int LoadLimit = 30;
    static constexpr int PageLimit = 16;
    static constexpr int SnapshotLimit = 30;
    static constexpr int MaxRetries = 5;
    static constexpr std::chrono::milliseconds LoadMoreThrottle{500};
    static inline const QString SnapshotKey = QStringLiteral("loops:home_grid");

    explicit VideosHomeController(QObject *parent = nullptr);
    ~VideosHomeController() override;

    // "loading", "error", "content" or "empty".
    QString body() const;
    bool isRefreshing() const { return _isRefreshing; }
    QVariantMap hero() const;
    ReelsListModel *recommended() { return &_recommendedModel; }
    ReelsListModel *trending() { return &_trendingModel; }
    const QList<Json> &allVideos() const { return _allVideos; }
    bool isLoading() const { return _isLoading; }
    bool hasError() const { return _hasError; }

    // Start-up: paints from local sources, then loads when the grid is empty.
    Q_INVOKABLE void start();
    // The top refresh button and "Try Again".
    Q_INVOKABLE void refresh();
    // The page is shown again (the person comes back to Videos): loops published meanwhile,
    // here or elsewhere, join the rows without the refresh button.
    Q_INVOKABLE void shownAgain();
    // The hero creator's picture: their profile by user id and avatar id (each when given);
    // nothing when the creator has neither.
    Q_INVOKABLE void openHeroCreator();
    Q_INVOKABLE void tryAgain();
    // A row scrolled near its end.
    Q_INVOKABLE void requestLoadMore();
    // Installs the playlist that starts at this loop ("hero" for the whole grid, else the row
    // it was tapped in) and asks the screen to open the feed.
    Q_INVOKABLE void openVideo(const QString &loopId, const QString &row);

    // The split of a grid: hero, then half (rounded up) of the rest recommended, the rest trending.
    struct Split {
        std::optional<Json> hero;
        QList<Json> recommended;
        QList<Json> trending;
    };
    static Split split(const QList<Json> &items);
    // The list rotated to start at the loop (or the loop first, then the others).
    static QList<Json> playlistFrom(const QList<Json> &list, const QString &loopId);
    static bool hasDisplayableThumbnail(const Json &item);
    // Forgets the grid kept for the person who signs out.
    static void clearMemoryGrid();

    // Internal steps, public for their tests.
    void _hydrateFromLocalSources();
    QCoro::Task<> _autoLoadRecommendationsIfEmpty();
    QCoro::Task<> _loadContent(bool isRefresh);
    QCoro::Task<> _loadMoreCatalog();

signals:
    void stateChanged();
    // The feed was installed as a playlist: the screen pushes the feed.
    void openFeed();

private:
    void _applyFromRepoCache(const QList<Json> &list);
    void _applyProcessedVideos(const QList<Json> &list);
    static QList<Json> _filterThumbnails(const QList<Json> &list);
    void _registerSeenIds(const QList<Json> &list);
    static void _persistGrid(const QList<Json> &list);
    void _scheduleCatalogRetryIfStillEmpty();
    void _resetCatalogRetryCount();
    QCoro::Task<std::optional<QString>> _avatarId(const char *logText);
    void _publishRows();
    void _takeEngagement(const Json &changed);
    std::shared_ptr<ReelsRepository> repository() const;

    QList<Json> _allVideos;
    std::optional<Json> _heroVideo;
    QList<Json> _recommendedVideos;
    QList<Json> _trendingVideos;
    QStringList _seenOrder;
    QSet<QString> _seenIds;
    bool _hasMoreCatalog = true;
    bool _isLoadingMoreCatalog = false;
    std::optional<platform::Timestamp> _lastCatalogLoadMoreAt;
    platform::TimerHandle _catalogRetryTimer;
    int _catalogRetryCount = 0;
    bool _isAutoLoading = false;
    bool _isLoading = false;
    bool _isRefreshing = false;
    bool _hasError = false;
    bool _lastLoadFailed = false;  // the last load threw (a load that found nothing did not)
    bool _started = false;
    VideoRecommendationService _recommendations;
    ReelsListModel _recommendedModel;
    ReelsListModel _trendingModel;
    QMetaObject::Connection _feedVersionWorker;
    QMetaObject::Connection _itemWatch;
};

} // namespace qh
