/*
 * Builds the videos home grid and keeps it filled. Start-up paints whichever local source has
 * loops first, then an auto-load asks the server if the grid is still empty, and a timer repeats
 * that with growing delays. A non-empty result goes through one apply step, which replaces the
 * hero, both rows and the set of seen ids together; paging then only appends to them. The loads
 * are coroutines that may outlive the controller, so they check a QPointer after a wait before
 * touching members. The loading flags both guard against overlapping loads and decide which state
 * the screen shows.
 */
#include "features/reels/videos_home_controller.h"

#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/state/app_state_service.h"
#include "base/utils/image_utils.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "features/reels/reel_text.h"
#include "repositories/reels_repository.h"
#include "services/cache/snap_cache.h"
#include "services/publishing/videos_refresh_notifier.h"

namespace qh {

namespace {

void homeLog(const QString &line) { qDebug().noquote() << QStringLiteral("[LoopsHome] ") + line; }

// The grid last applied in this process, kept with the person it was shown to: another person
// signing in never sees it.
struct MemoryGrid {
    // The uid and items are replaced together as one value, so the items can't end up labelled
    // with another person's uid.
    QString uid;
    QList<Json> items;
};
MemoryGrid &memoryGrid() { return platform::processInstance<MemoryGrid>(); }

// Gives nothing when no grid is kept or the uid differs from the current one, so the caller moves
// on to its next source.
std::optional<QList<Json>> memoryGridForCurrentPerson() {
    const MemoryGrid &grid = memoryGrid();
    if (grid.items.isEmpty() || grid.uid != SignedInUser::uid()) return std::nullopt;
    return grid.items;
}

void setMemoryGrid(const QList<Json> &items) { memoryGrid() = MemoryGrid{SignedInUser::uid(), items}; }

bool signedIn() { return !SignedInUser::uid().isEmpty(); }

// Flattens a loop into a map keyed by role name. A value is fetched by its position in
// roleNames(), so the order of that list and the indexes value() understands must stay in step.
QVariantMap rowMap(const Json &item) {
    const ReelRow row{item};
    QVariantMap out;
    const QList<QByteArray> names = ReelRow::roleNames();
    for (int i = 0; i < names.size(); ++i) out.insert(QString::fromLatin1(names[i]), row.value(i));
    return out;
}

} // namespace

VideosHomeController::VideosHomeController(QObject *parent) : QObject(parent) {}

// Cancels the pending retry and cuts the repository connections before the members are destroyed.
// Loads already under way are not cancelled; they end at their next check of the QPointer.
VideosHomeController::~VideosHomeController() {
    _catalogRetryTimer.cancel();
    QObject::disconnect(_feedVersionWorker);
    QObject::disconnect(_itemWatch);
}

std::shared_ptr<ReelsRepository> VideosHomeController::repository() const { return ReelsRepository::registered(); }

void VideosHomeController::clearMemoryGrid() { memoryGrid() = MemoryGrid{}; }

// The order of the tests matters: once there are loops the answer is "content", even during a
// refresh or after a failed one, so a shown grid is not replaced by a skeleton or an error.
QString VideosHomeController::body() const {
    if (_isLoading && _allVideos.isEmpty()) return QStringLiteral("loading");
    if (_hasError && _allVideos.isEmpty()) return QStringLiteral("error");
    if (!_allVideos.isEmpty()) return QStringLiteral("content");
    // A load still under way (or its retry due) is loading; one that found nothing is the empty
    // state, or a new person would watch the skeleton for ever.
    const bool underWay = _isAutoLoading || _isRefreshing || _catalogRetryTimer.isActive();
    return signedIn() && underWay ? QStringLiteral("loading") : QStringLiteral("empty");
}

// The hero has no list model of its own, so it gets the same fields as a tile plus decoded texts
// for the larger display. Without a hero the map is empty; without a creator object infoName is an
// empty string.
QVariantMap VideosHomeController::hero() const {
    if (!_heroVideo) return {};
    QVariantMap out = rowMap(*_heroVideo);
    out.insert(QStringLiteral("headline"), ReelText::decodeText(ReelText::heroHeadline(*_heroVideo)));
    out.insert(QStringLiteral("synopsis"), ReelText::decodeText(ReelText::heroSynopsisPreview(*_heroVideo)));
    out.insert(QStringLiteral("infoText"), ReelText::decodeText(ReelText::videoDescriptionText(*_heroVideo)));
    const Json *creator = json::member(*_heroVideo, "creator");
    out.insert(QStringLiteral("infoName"), creator && creator->is_object() ? json::string(*creator, "name").trimmed() : QString());
    return out;
}

// One of the two ids is enough to open the profile. An empty id is left out of the arguments
// rather than passed as an empty string.
void VideosHomeController::openHeroCreator() {
    if (!_heroVideo) return;
    const Json *creator = json::member(*_heroVideo, "creator");
    if (!creator || !creator->is_object()) return;
    const QString userId = json::scalarText(*creator, "id").trimmed();
    const QString avatarId = json::scalarText(*creator, "avatarId").trimmed();
    if (userId.isEmpty() && avatarId.isEmpty()) return;
    QVariantMap arguments{{QStringLiteral("transition"), QStringLiteral("fade")}};
    if (!userId.isEmpty()) arguments.insert(QStringLiteral("userId"), userId);
    if (!avatarId.isEmpty()) arguments.insert(QStringLiteral("avatarId"), avatarId);
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments),
                            QStringLiteral("[VideosHome] profile"));
}

// Judges the address after sanitizing, so a loop whose thumbnail text is present but sanitizes to
// nothing is kept out of the grid too.
bool VideosHomeController::hasDisplayableThumbnail(const Json &item) {
    return !ImageUtils::sanitizeGcsUrl(json::string(item, "thumbnail_url")).isEmpty();
}

QList<Json> VideosHomeController::_filterThumbnails(const QList<Json> &list) {
    QList<Json> out;
    for (const Json &item : list)
        if (hasDisplayableThumbnail(item)) out.append(item);
    return out;
}

VideosHomeController::Split VideosHomeController::split(const QList<Json> &items) {
    Split s;
    if (items.isEmpty()) return s;
    s.hero = items.first();
    const QList<Json> rest = items.size() >= 2 ? items.mid(1) : QList<Json>();
    // Rounding up gives recommended the odd loop. With 6 items the hero takes 1 and 5 remain, half
    // is (5 + 1) / 2 = 3, so recommended gets 3 and trending 2. With 2 items recommended gets 1
    // and trending none; with 1 item both rows are empty.
    const qsizetype half = (rest.size() + 1) / 2;
    s.recommended = rest.mid(0, half);
    s.trending = rest.mid(half);
    return s;
}

QList<Json> VideosHomeController::playlistFrom(const QList<Json> &list, const QString &loopId) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (json::string(list[i], "id") == loopId) {
            at = i;
            break;
        }
    // Loops before the chosen one move to the end, so none is lost: a, b, c, d opened at c becomes
    // c, d, a, b. An unknown id leaves the order as it was.
    if (at >= 0) return list.mid(at) + list.mid(0, at);
    return list;
}

// Runs once per controller; later calls return at the guard, which also prevents double
// connections. Local painting comes before the auto-load because the latter does nothing when the
// grid already has loops.
void VideosHomeController::start() {
    if (_started) return;
    _started = true;
    AppStateService::saveLastScreen(QStringLiteral("videos"));
    _hydrateFromLocalSources();
    auto repo = repository();
    QPointer self(this);
    // The feed fills the grid only while the grid is empty, so later feed changes don't rearrange
    // tiles the person is looking at. A custom playlist is excluded because openVideo puts a
    // rotated row into the same repository.
    _feedVersionWorker = connect(repo.get(), &ReelsRepository::feedVersionChanged, this, [self] {
        if (!self) return;
        auto repo = self->repository();
        if (self->_allVideos.isEmpty() && !repo->videos().isEmpty() && !repo->isCustomPlaylist())
            self->_applyFromRepoCache(repo->videos());
    });
    // A like, comment or view in the feed shows on the tile and the hero too.
    _itemWatch = connect(repo.get(), &ReelsRepository::itemChanged, this, [self](int index) {
        if (!self) return;
        auto repo = self->repository();
        // The signal carries only an index, so it is checked against the repository's present list
        // before the loop is read.
        if (index >= 0 && index < repo->videos().size()) self->_takeEngagement(repo->videos()[index]);
    });
    // A loop the post creator just published joins the rows without the refresh button.
    connect(&VideosRefreshNotifier::instance(), &VideosRefreshNotifier::loopPublished, this, &VideosHomeController::shownAgain);
    // A QCoro task runs at once up to its first suspension. The zero delay therefore lets start()
    // return before the auto-load changes flags and emits stateChanged.
    platform::Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
        if (self) platform::fireAndForget(self->_autoLoadRecommendationsIfEmpty(), QStringLiteral("[LoopsHome] auto-load"));
    });
}

// The full list, the rows and the hero hold separate copies of a loop, so a change has to be
// written to each of them. Only the engagement and like fields are taken over; the tile's other
// fields, such as its thumbnail, stay as they were. The models are republished once at the end,
// and only if some copy matched.
void VideosHomeController::_takeEngagement(const Json &changed) {
    const QString id = json::string(changed, "id");
    bool touched = false;
    auto take = [&](Json &item) {
        if (json::string(item, "id") != id) return;
        if (changed.contains("engagement")) item["engagement"] = changed["engagement"];
        if (changed.contains("is_liked")) item["is_liked"] = changed["is_liked"];
        touched = true;
    };
    for (Json &item : _allVideos) take(item);
    for (Json &item : _recommendedVideos) take(item);
    for (Json &item : _trendingVideos) take(item);
    if (_heroVideo) take(*_heroVideo);
    if (touched) _publishRows();
}

// Tries the sources in order and stops at the first that has loops: the repository's feed, the
// grid kept in memory, then the stored snapshot. Only when all three have none does it set the
// loading state, and only for someone signed in.
void VideosHomeController::_hydrateFromLocalSources() {
    auto repo = repository();
    if (!repo->videos().isEmpty() && !repo->isCustomPlaylist()) {
        _applyFromRepoCache(repo->videos());
        return;
    }
    if (auto grid = memoryGridForCurrentPerson()) {
        _applyProcessedVideos(*grid);
        return;
    }
    if (auto snapshot = SnapCache::readList(SnapshotKey); snapshot && !snapshot->isEmpty()) {
        // Puts the snapshot in memory as well, so the next controller in this process finds it
        // there without reading the cache.
        setMemoryGrid(*snapshot);
        _applyProcessedVideos(*snapshot);
        return;
    }
    _isLoading = signedIn() && _allVideos.isEmpty();
    _hasError = false;
    emit stateChanged();
}

// Unlike _applyProcessedVideos, this also saves the list to memory and to the snapshot, since it
// comes from the feed and not from one of those stores. A list with no displayable thumbnail
// changes nothing and overwrites neither store.
void VideosHomeController::_applyFromRepoCache(const QList<Json> &list) {
    if (list.isEmpty()) return;
    const QList<Json> shown = _filterThumbnails(list);
    if (shown.isEmpty()) return;
    setMemoryGrid(shown);
    _persistGrid(shown);
    _applyProcessedVideos(shown);
}

// The step through which a whole grid is replaced. It filters again because local sources are
// handed in directly, and an empty result leaves the present grid and flags alone.
void VideosHomeController::_applyProcessedVideos(const QList<Json> &list) {
    const QList<Json> shown = _filterThumbnails(list);
    if (shown.isEmpty()) return;
    const Split s = split(shown);
    // The seen ids restart with the new grid. Ids from the old one would otherwise keep its loops
    // out of later pages although they are no longer shown.
    _seenIds.clear();
    _seenOrder.clear();
    _registerSeenIds(shown);
    _allVideos = shown;
    _heroVideo = s.hero;
    _recommendedVideos = s.recommended;
    _trendingVideos = s.trending;
    _hasError = false;
    _isLoading = false;
    // Loops have arrived, so a pending retry is dropped and a later empty spell starts again from
    // the shortest delay. Paging is reopened too, because an earlier grid may have reached its
    // end.
    _resetCatalogRetryCount();
    _hasMoreCatalog = true;
    _publishRows();
}

void VideosHomeController::_publishRows() {
    _recommendedModel.setItems(_recommendedVideos);
    _trendingModel.setItems(_trendingVideos);
    emit stateChanged();
}

// The set answers quickly whether a loop is already shown; the list keeps the same ids in order of
// arrival for the paging request. Both must be changed together. Loops without an id are not
// recorded.
void VideosHomeController::_registerSeenIds(const QList<Json> &list) {
    for (const Json &item : list) {
        const QString id = json::string(item, "id");
        if (!id.isEmpty() && !_seenIds.contains(id)) {
            _seenIds.insert(id);
            _seenOrder.append(id);
        }
    }
}

// Stores at most the first SnapshotLimit loops. The snapshot only speeds up a later start, so an
// exception while writing is swallowed and the grid is still shown.
void VideosHomeController::_persistGrid(const QList<Json> &list) {
    if (list.isEmpty()) return;
    try {
        SnapCache::writeList(SnapshotKey, list.mid(0, SnapshotLimit));
    } catch (...) {
    }
}

// Gives no value when the home port isn't registered, there is no avatar, its id is empty or the
// lookup throws. No member is used after the wait, so no QPointer is needed. logText is a bare
// pointer held across the wait, so callers must pass text that lives long enough, such as a
// literal.
QCoro::Task<std::optional<QString>> VideosHomeController::_avatarId(const char *logText) {
    try {
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto reading = home->getCurrentAvatar(false);
            const std::optional<Json> avatar = co_await std::move(reading);
            if (avatar) {
                const QString id = json::scalarText(*avatar, "id");
                if (!id.isEmpty()) co_return id;
            }
        }
    } catch (const std::exception &e) {
        homeLog(QString::fromLatin1(logText) + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Tries the repository's prefetch first and makes its own request only if that left the grid
// empty. _isAutoLoading stays set across both steps, which keeps a second auto-load out and leaves
// the scheduling of a retry to this method.
QCoro::Task<> VideosHomeController::_autoLoadRecommendationsIfEmpty() {
    if (!_allVideos.isEmpty() || _isRefreshing || !signedIn() || _isAutoLoading) co_return;
    QPointer self(this);
    _isAutoLoading = true;
    _isLoading = true;
    _hasError = false;
    emit stateChanged();
    try {
        auto repo = repository();
        auto prefetching = repo->prefetchVideos();
        co_await std::move(prefetching);
        if (!self) co_return;
        if (repo->hasCachedVideos() && !repo->isCustomPlaylist()) {
            _applyFromRepoCache(repo->videos());
        }
        if (_allVideos.isEmpty()) {
            auto loading = _loadContent(false);
            co_await std::move(loading);
            if (!self) co_return;
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        homeLog(QStringLiteral("Auto-load error: ") + QString::fromUtf8(e.what()));
    }
    _isAutoLoading = false;
    if (_allVideos.isEmpty()) {
        _isLoading = false;
        emit stateChanged();
        _scheduleCatalogRetryIfStillEmpty();
    }
}

// Requests a fresh grid. With loops on screen it counts as a refresh and they stay visible; with
// none it counts as loading. The flag is chosen from the grid as well as from isRefresh, so
// passing false over a filled grid is still a refresh.
QCoro::Task<> VideosHomeController::_loadContent(bool isRefresh) {
    if (_isRefreshing) co_return;
    QPointer self(this);
    if (isRefresh || !_allVideos.isEmpty()) {
        _isRefreshing = true;
    } else {
        _isLoading = true;
        _hasError = false;
    }
    emit stateChanged();
    // A person who signs out meanwhile gets nothing of this load.
    const QString uid = SignedInUser::uid();
    bool applied = false;
    try {
        // Thrown inside the try so that being signed out ends in the same cleanup as a failed
        // request.
        if (uid.isEmpty()) throw std::runtime_error("Not authenticated");
        auto asking = _avatarId("Could not get avatar: ");
        // The avatar is optional here: without one the request still goes out. Paging, by
        // contrast, stops when there is none.
        const std::optional<QString> avatarId = co_await std::move(asking);
        if (!self) co_return;
        auto recommending = _recommendations.getRecommendations(avatarId, LoadLimit, 0);
        const LoopRecommendationsResponse reply = co_await std::move(recommending);
        if (!self) co_return;
        auto processing = repository()->_processLoopItems(reply.videos, {.skipKnown = false, .preferDocumentThumbnail = true});
        const QList<Json> result = co_await std::move(processing);
        if (!self) co_return;
        if (SignedInUser::uid() != uid) co_return;
        _lastLoadFailed = false;
        const QList<Json> shown = _filterThumbnails(result);
        // An answer with nothing to show is not a failure: _lastLoadFailed is already false and
        // any grid on screen stays. This path returns before the scheduling at the end of the
        // method; an auto-load that called it schedules its own retry.
        if (shown.isEmpty()) {
            _isLoading = false;
            _isRefreshing = false;
            _hasError = !signedIn();
            emit stateChanged();
            co_return;
        }
        setMemoryGrid(shown);
        _persistGrid(shown);
        _applyProcessedVideos(result);
        _isLoading = false;
        _isRefreshing = false;
        emit stateChanged();
        applied = true;
    } catch (const std::exception &e) {
        if (!self) co_return;
        homeLog(QStringLiteral("Error loading content: ") + QString::fromUtf8(e.what()));
        _lastLoadFailed = true;
        _isLoading = false;
        _isRefreshing = false;
        // A failure for someone signed in is not shown as an error yet, because retries may still
        // fill the grid. The retry timer raises it from _lastLoadFailed once they run out.
        _hasError = _allVideos.isEmpty() && !signedIn();
        emit stateChanged();
    }
    Q_UNUSED(applied);
    // Skipped during an auto-load, which schedules the retry itself after this returns.
    if (_allVideos.isEmpty() && signedIn() && !_isAutoLoading) _scheduleCatalogRetryIfStillEmpty();
}

// Any earlier timer is cancelled first, so at most one retry is pending. Nothing is scheduled for
// someone signed out or once the grid has loops.
void VideosHomeController::_scheduleCatalogRetryIfStillEmpty() {
    _catalogRetryTimer.cancel();
    if (!signedIn() || !_allVideos.isEmpty()) return;
    QPointer self(this);
    // The wait grows by 400 ms per retry made: 650, 1050, 1450, 1850 and 2250 ms lead to the five
    // retries. If the grid is still empty, a sixth wait of 2650 ms finds the count at MaxRetries
    // and settles on the error or empty state.
    const auto delay = std::chrono::milliseconds(650 + 400 * _catalogRetryCount);
    _catalogRetryTimer = platform::Clock::current().singleShot(delay, [self] {
        if (!self || !self->_allVideos.isEmpty()) return;
        if (self->_catalogRetryCount < MaxRetries) {
            ++self->_catalogRetryCount;
            self->_isLoading = true;
            self->_hasError = false;
            emit self->stateChanged();
            platform::fireAndForget(self->_autoLoadRecommendationsIfEmpty(), QStringLiteral("[LoopsHome] retry"));
        } else {
            // Out of retries: an error only when the loads failed; finding nothing is no error.
            self->_isLoading = false;
            self->_hasError = self->_lastLoadFailed;
            emit self->stateChanged();
        }
    });
}

void VideosHomeController::_resetCatalogRetryCount() {
    _catalogRetryCount = 0;
    _catalogRetryTimer.cancel();
    _catalogRetryTimer = {};
}

// Asking by hand gives the automatic retries a full new allowance.
void VideosHomeController::refresh() {
    if (_isRefreshing) return;
    _resetCatalogRetryCount();
    platform::fireAndForget(_loadContent(!_allVideos.isEmpty()), QStringLiteral("[LoopsHome] refresh"));
}

// Does nothing before start() or while a load runs, and leaves the retry count alone, since no one
// asked for a new attempt. It also serves the signal for a newly published loop.
void VideosHomeController::shownAgain() {
    if (!_started || _isLoading || _isRefreshing || !signedIn()) return;
    platform::fireAndForget(_loadContent(!_allVideos.isEmpty()), QStringLiteral("[LoopsHome] shown again"));
}

void VideosHomeController::tryAgain() {
    _resetCatalogRetryCount();
    platform::fireAndForget(_loadContent(false), QStringLiteral("[LoopsHome] try again"));
}

void VideosHomeController::requestLoadMore() {
    if (_isLoadingMoreCatalog || _isRefreshing || _isLoading || !_hasMoreCatalog || !signedIn()) return;
    const platform::Timestamp now = platform::now();
    // Measured from the last request let through, in microseconds: 300 ms later is 300000, below
    // 500000, so the call is dropped. The time is noted before the load starts, so a load that
    // fails is throttled as well.
    if (_lastCatalogLoadMoreAt &&
        now.micros() - _lastCatalogLoadMoreAt->micros() < std::chrono::microseconds(LoadMoreThrottle).count())
        return;
    _lastCatalogLoadMoreAt = now;
    platform::fireAndForget(_loadMoreCatalog(), QStringLiteral("[LoopsHome] load more"));
}

QCoro::Task<> VideosHomeController::_loadMoreCatalog() {
    if (_isLoadingMoreCatalog || !_hasMoreCatalog || !signedIn()) co_return;
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    auto asking = _avatarId("load more avatar: ");
    const std::optional<QString> avatarId = co_await std::move(asking);
    // Without an avatar this ends with _hasMoreCatalog untouched, so a later scroll can try again.
    if (!self || !avatarId) co_return;
    _isLoadingMoreCatalog = true;
    try {
        // Sends the ids already shown with the request; the reply is still checked against
        // _seenIds below, so a repeated loop doesn't reach the rows twice.
        auto recommending = _recommendations.getRecommendations(avatarId, PageLimit, 0, _seenOrder);
        const LoopRecommendationsResponse reply = co_await std::move(recommending);
        if (!self) co_return;
        auto processing = repository()->_processLoopItems(reply.videos, {.skipKnown = false, .preferDocumentThumbnail = true});
        const QList<Json> processed = co_await std::move(processing);
        if (!self) co_return;
        if (SignedInUser::uid() != uid) {
            _isLoadingMoreCatalog = false;
            co_return;
        }
        QList<Json> batch;
        for (const Json &item : _filterThumbnails(processed))
            if (!_seenIds.contains(json::string(item, "id"))) batch.append(item);
        // Nothing new means the catalogue is used up. Further requests stop until a newly applied
        // grid sets _hasMoreCatalog again.
        if (batch.isEmpty()) {
            _hasMoreCatalog = false;
            _isLoadingMoreCatalog = false;
            emit stateChanged();
            co_return;
        }
        // The batch is shared out like the first grid but without a hero: 5 new loops give (5 + 1)
        // / 2 = 3 to recommended and 2 to trending.
        const qsizetype half = (batch.size() + 1) / 2;
        _registerSeenIds(batch);
        _recommendedVideos += batch.mid(0, half);
        _trendingVideos += batch.mid(half);
        _allVideos += batch;
        // Counts the loops left after filtering, so 16 keep paging open and 15 close it.
        _hasMoreCatalog = batch.size() >= PageLimit;
        _isLoadingMoreCatalog = false;
        _publishRows();
    } catch (const std::exception &e) {
        if (!self) co_return;
        homeLog(QStringLiteral("load more catalog: ") + QString::fromUtf8(e.what()));
        // _hasMoreCatalog is left as it was, so a failed page can be asked for again.
        _isLoadingMoreCatalog = false;
    }
}

// A row name other than the two known ones, such as "hero", selects the whole grid. The playlist
// is installed and its players prewarmed before openFeed is emitted, so the feed screen finds the
// chosen loop at index 0. An empty list opens nothing.
void VideosHomeController::openVideo(const QString &loopId, const QString &row) {
    const QList<Json> &list = row == QLatin1String("recommended") ? _recommendedVideos
                              : row == QLatin1String("trending")  ? _trendingVideos
                                                                  : _allVideos;
    QList<Json> playlist = playlistFrom(list, loopId);
    if (playlist.isEmpty()) return;
    auto repo = repository();
    repo->setVideos(std::move(playlist), 0);
    repo->prewarmControllers();
    emit openFeed();
}

} // namespace qh
