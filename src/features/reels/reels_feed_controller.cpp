/*
 * Runs a paged feed of videos on top of a shared repository that owns the item list and the
 * players. Starting loads or reuses the list, copies it into the model and plays one page; page
 * changes, scrolling, covering and window visibility then decide which player runs. Work that
 * waits is a coroutine, so after a wait it checks that the controller still exists and is not
 * closed before touching it. Likes, view counts and shares are sent from here, with item changes
 * written back through the repository, whose signals refresh the model. Once closed, the
 * controller does not start again.
 */
#include "features/reels/reels_feed_controller.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/http/api_client.h"
#include "base/state/app_state_service.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/json_fields.h"
#include "platform/media/media_engine.h"
#include "platform/media/video_player_handle.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/page_events.h"
#include "platform/registry/registry.h"
#include "features/music/music_library_controller.h"
#include "features/journal/journal_view_state.h"
#include "features/home/journal_feed_controller.h"
#include "platform/os/share_sheet.h"
#include "features/reels/reel_text.h"
#include "base/utils/image_utils.h"
#include "repositories/reels_repository.h"
#include "services/feed/feed_impressions.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {
void feedLog(const QString &line) { qDebug().noquote() << line; }

// Yields 0 when "engagement" is absent or not an object, and when the counter is not stored as an
// integer: 12 gives 12, but 12.0 or "12" gives 0. Callers can therefore add to the result without
// checking it first.
qint64 engagementOf(const Json &item, const char *key) {
    const Json *e = json::member(item, "engagement");
    if (!e || !e->is_object()) return 0;
    const Json *v = json::member(*e, key);
    return v && v->is_number_integer() ? v->get<qint64>() : 0;
}

// An "engagement" that is absent or of another type is replaced by an empty object before the
// write; an existing object keeps its other counters.
void setEngagement(Json &item, const char *key, qint64 value) {
    if (!item.contains("engagement") || !item["engagement"].is_object()) item["engagement"] = Json::object();
    item["engagement"][key] = value;
}
} // namespace

// The repository is shared and outlives one screen, so both watches do nothing until the feed has
// started and again after it is closed. Before the start, the model stays empty even if the
// repository already holds items.
ReelsFeedController::ReelsFeedController(QObject *parent)
    : QObject(parent), _repository(ReelsRepository::registered()), _model(this) {
    _feedVersionWatch = connect(_repository.get(), &ReelsRepository::feedVersionChanged, this, [this] {
        if (_isDisposed || !_started) return;
        _syncFromRepository();
        // With page 3 showing, this warms page 4 now and page 5 a moment later; the current page
        // is left to _playVideo.
        _preloadVideos(_currentIndex + 1, _currentIndex + 4);
    });
    _itemWatch = connect(_repository.get(), &ReelsRepository::itemChanged, this, [this](int) {
        if (!_isDisposed && _started) _syncFromRepository();
    });
}

// close() returns at once if the screen has already called it, so running it again here is
// harmless.
ReelsFeedController::~ReelsFeedController() {
    close();
    _flashTimer.cancel();
}

// Items win over loading, so a reload over a filled feed keeps showing the feed. A controller that
// has not started reports "loading" rather than "empty", which keeps the empty message from
// appearing before the first fetch.
QString ReelsFeedController::situation() const {
    if (_model.count() > 0) return QStringLiteral("feed");
    if (_isLoading || !_started) return QStringLiteral("loading");
    return QStringLiteral("empty");
}

QString ReelsFeedController::emptyTitle() const {
    return _loadFailed ? QStringLiteral("Something went wrong") : QStringLiteral("No videos available");
}

QString ReelsFeedController::emptyLine() const {
    return _loadFailed ? QStringLiteral("Unable to load videos. Please try again.") : QStringLiteral("Check back later for new content");
}

// Passes no loop id, so a retry after a failed link loads the ordinary feed. It counts as a first
// attempt and gets its own automatic second try.
void ReelsFeedController::tryAgain() {
    if (_isLoading || _isDisposed) return;
    platform::fireAndForget(_loadInitialVideos(false, {}), QStringLiteral("[ReelsFeed] try again"));
}

// Asks the player handed over by the last successful _playVideo, while the usable, position and
// duration readings below look up the current index in the repository.
bool ReelsFeedController::currentPlaying() const { return _activeController && _activeController->isPlaying(); }
bool ReelsFeedController::currentUsable() const { return ReelsRepository::isControllerUsable(_repository->getControllerSync(_currentIndex)); }
double ReelsFeedController::currentPositionMs() const {
    auto p = _repository->getControllerSync(_currentIndex);
    return ReelsRepository::isControllerUsable(p) ? double(p->positionMs()) : 0.0;
}
double ReelsFeedController::currentDurationMs() const {
    auto p = _repository->getControllerSync(_currentIndex);
    return ReelsRepository::isControllerUsable(p) ? double(p->durationMs()) : 0.0;
}

bool ReelsFeedController::isUsable(int index) const {
    return ReelsRepository::isControllerUsable(_repository->getControllerSync(index));
}

// The model and _hasMore are refreshed together, so the paging decisions in pageChanged and
// _onVideoValue work from the same state of the repository. Call it after a repository change that
// the pager must see.
void ReelsFeedController::_syncFromRepository() {
    _model.setItems(_repository->videos());
    _hasMore = _repository->hasMore();
    emit stateChanged();
}

// A negative initialIndex means that no page was asked for, and a negative initialPositionMs that
// no position was. The feed and the avatar load independently, so neither waits for the other.
void ReelsFeedController::start(int initialIndex, bool standalonePlayer, const QString &loopId, double initialPositionMs) {
    if (_started || _isDisposed) return;
    _standalone = standalonePlayer;
    AppStateService::saveLastScreen(QStringLiteral("videos"));
    platform::fireAndForget(_initializeFeed(initialIndex, loopId, initialPositionMs), QStringLiteral("[ReelsFeed] start"));
    platform::fireAndForget(_loadCurrentUserAvatar(), QStringLiteral("[ReelsFeed] avatar"));
}

// Ends in one of two ways: a filled repository with no loop id is shown as it stands, and anything
// else goes through _loadInitialVideos. The repository is held in a local as well, so it stays
// alive across the waits even if the controller is destroyed meanwhile.
QCoro::Task<> ReelsFeedController::_initializeFeed(int initialIndex, QString loopId, double initialPositionMs) {
    QPointer self(this);
    auto repo = _repository;
    // A standalone player opened over a filled repository skips init() and uses the list that is
    // already there.
    if (!_standalone || repo->videos().isEmpty()) {
        auto initializing = repo->init();
        co_await std::move(initializing);
        if (!self || _isDisposed) co_return;
    }
    // A custom playlist is kept when the caller names a page in it. Opened without a page, the
    // feed goes back to the main list; a failure there is swallowed, and the code goes on with
    // whatever list the repository holds.
    if (initialIndex < 0 && repo->isCustomPlaylist()) {
        feedLog(QStringLiteral("[ReelsFeed] Resetting custom playlist to main feed"));
        // A fresh load below fills the feed again.
        auto resetting = repo->getVideos();
        try {
            co_await std::move(resetting);
        } catch (...) {
        }
        if (!self || _isDisposed) co_return;
    }
    // Set before the first sync, because the repository watches ignore their signals until this is
    // true.
    _started = true;
    // A link names one loop: it opens that loop even over a kept feed, rather than showing
    // whatever the feed was on and dropping the link.
    if (!repo->videos().isEmpty() && loopId.isEmpty()) {
        feedLog(QStringLiteral("[ReelsFeed] Using cached videos"));
        const int count = int(repo->videos().size());
        // A requested page comes before the remembered one, and either falls back to the first
        // when it is out of range: no request, a last index of 7 and 5 videos give page 0.
        int index = initialIndex >= 0 ? initialIndex : repo->lastIndex();
        if (index < 0 || index >= count) index = 0;
        _currentIndex = index;
        _syncFromRepository();
        emit currentIndexChanged();
        emit scrollToPage(_currentIndex, false);
        _preloadVideos(_currentIndex, _currentIndex + 4);
        // An explicit position wins, and 0 counts as one. The remembered position is used only if
        // no page was named, since it belongs to the page the feed was last on, not to the one
        // requested.
        std::optional<qint64> seek;
        if (initialPositionMs >= 0) seek = qint64(initialPositionMs);
        else if (initialIndex < 0 && repo->lastPositionMs() > 0) seek = repo->lastPositionMs();
        // A feed post opened from the list counts as seen like one paged to; a fresh load waits
        // for the first page change.
        if (!json::text(repo->videos().value(_currentIndex), "feed_post_id").isEmpty())
            platform::fireAndForget(_trackVideoView(_currentIndex), QStringLiteral("[ReelsFeed] view"));
        auto playing = _playVideo(_currentIndex, seek);
        co_await std::move(playing);
        co_return;
    }
    feedLog(QStringLiteral("[ReelsFeed] Fetching fresh videos"));
    emit stateChanged();
    auto loading = _loadInitialVideos(false, loopId);
    co_await std::move(loading);
}

// Makes at most two attempts: the first calls this method again with isRetry set, and that second
// call settles the outcome. An empty list is treated like an error in both.
QCoro::Task<> ReelsFeedController::_loadInitialVideos(bool isRetry, QString loopId) {
    if (_isDisposed) co_return;
    QPointer self(this);
    _started = true;
    _isLoading = true;
    if (!isRetry) _loadFailed = false;
    emit stateChanged();
    // The failure is carried out of the catch block in a flag because a handler may not contain
    // co_await, and the retry has to wait first.
    bool failed = false;
    QList<Json> list;
    try {
        if (loopId.isEmpty()) {
            auto loading = _repository->getVideos();
            list = co_await std::move(loading);
        } else {
            auto loading = _repository->getVideosWithTarget(loopId);
            list = co_await std::move(loading);
        }
    } catch (const std::exception &e) {
        failed = true;
        feedLog((loopId.isEmpty() ? QStringLiteral("Error loading initial videos: ") : QStringLiteral("Error loading target video: ")) +
            QString::fromUtf8(e.what()));
    }
    if (!self || _isDisposed) co_return;
    if ((failed || list.isEmpty()) && !isRetry) {
        feedLog(loopId.isEmpty() ? (failed ? QStringLiteral("[ReelsFeed] Error, auto-retrying...") : QStringLiteral("[ReelsFeed] Empty result, auto-retrying..."))
                             : (failed ? QStringLiteral("[ReelsFeed] Error loading target, auto-retrying...")
                                       : QStringLiteral("[ReelsFeed] Empty target result, auto-retrying...")));
        // _isLoading stays true through this delay and the second attempt, so the screen keeps
        // showing "loading" instead of flashing the empty state, and tryAgain is refused
        // meanwhile.
        co_await platform::sleep(RetryDelay);
        if (!self || _isDisposed) co_return;
        auto retrying = _loadInitialVideos(true, loopId);
        co_await std::move(retrying);
        co_return;
    }
    _isLoading = false;
    _loadFailed = failed || list.isEmpty();
    // A load puts the feed on its first page, including one for a loop id. The index is set before
    // the sync so that listeners to stateChanged don't read the new list with an old index.
    _currentIndex = 0;
    _syncFromRepository();
    emit currentIndexChanged();
    if (!list.isEmpty()) {
        _preloadVideos(0, 4);
        auto playing = _playVideo(0);
        co_await std::move(playing);
    }
}

// Fills _currentAvatarId if a user is signed in and a home controller is registered. In other
// cases, or on an error, the id keeps its value and the feed carries on.
QCoro::Task<> ReelsFeedController::_loadCurrentUserAvatar() {
    if (SignedInUser::uid().isEmpty()) co_return;
    QPointer self(this);
    try {
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto reading = home->getCurrentAvatar(false);
            const std::optional<Json> avatar = co_await std::move(reading);
            if (!self || _isDisposed) co_return;
            if (avatar) {
                _currentAvatarId = json::scalarText(*avatar, "id");
                emit stateChanged();
            }
        }
    } catch (const std::exception &e) {
        feedLog(QStringLiteral("Error loading current user avatar: ") + QString::fromUtf8(e.what()));
    }
}

// The range is half-open and at most two players are warmed, however wide it is. With 6 videos, 4
// to 7 warms 4 and then 5; with 5 videos it warms 4 alone.
void ReelsFeedController::_preloadVideos(int from, int to) {
    // Exactly `from` and, a moment later, `from` + 1: the repository keeps only controllers near
    // the index it handed out last, so warming further ahead would drop the current one.
    const int count = int(_repository->videos().size());
    if (from < 0 || from >= count || from >= to) return;
    _repository->preloadController(from);
    if (from + 1 >= to || from + 1 >= count) return;
    QPointer self(this);
    // The list may have been replaced by a shorter one while the timer ran, so the bound is
    // checked again against the present list.
    platform::Clock::current().singleShot(SecondPreload, [self, next = from + 1] {
        if (self && !self->_isDisposed && next < int(self->_repository->videos().size())) self->_repository->preloadController(next);
    });
}

// The order matters: the old page's position is saved and its player paused while _currentIndex
// still names it, and _playVideo runs after the index has moved because it gives up on any index
// that is not current.
void ReelsFeedController::pageChanged(int index) {
    if (_isDisposed) return;
    _isAdvancing = false;
    // The pager names the page it already shows when it fills or is put at the start page: no
    // page change, so no second play and no view report (a fresh load reports none for its
    // first reel; the start has played and counted what it should).
    if (index == _currentIndex) return;
    if (auto p = _repository->getControllerSync(_currentIndex); ReelsRepository::isControllerUsable(p))
        _savedPositions.insert(_currentIndex, p->positionMs());
    _pauseVideoSync(_currentIndex);
    _currentIndex = index;
    // Numbers this landing, so a view wait begun on an earlier visit to the same page can tell
    // that the reel was left in between.
    ++_landing;
    _showPauseFlash = false;
    emit currentIndexChanged();
    emit stateChanged();
    std::optional<qint64> position;
    // A page visited before resumes where it was left. A new page passes no position, so
    // _playVideo does not seek, and 0 is stored as its remembered position.
    if (_savedPositions.contains(index)) position = _savedPositions.value(index);
    _repository->saveState(index, position.value_or(0));
    platform::fireAndForget(_playVideo(index, position), QStringLiteral("[ReelsFeed] play"));
    platform::fireAndForget(_trackVideoView(index), QStringLiteral("[ReelsFeed] view"));
    const int count = _model.count();
    // With 10 videos, page 7 still warms pages 8 and 9 but page 8 warms nothing, and from page 5
    // on each page change asks for more. The next batch is thus requested before the end is
    // reached.
    if (index < count - 2) _preloadVideos(index + 1, index + 4);
    if (index >= count - 5) platform::fireAndForget(_loadMoreVideos(), QStringLiteral("[ReelsFeed] more"));
}

// Pauses once when a scroll begins and reacts once when it settles. If it settles on another page,
// pageChanged starts that one; this method resumes only a scroll that came back to the same page.
// No position is passed, so that player carries on from where it stands.
void ReelsFeedController::scrollingChanged(bool scrolling, int nearestPage) {
    if (_isDisposed) return;
    if (scrolling && !_isScrolling) {
        _isScrolling = true;
        _pauseVideoSync(_currentIndex);
    } else if (!scrolling && _isScrolling) {
        _isScrolling = false;
        if (nearestPage == _currentIndex) platform::fireAndForget(_playVideo(_currentIndex), QStringLiteral("[ReelsFeed] play"));
    }
}

// Does nothing while a first load runs or when the repository has no more. Growth is judged
// against the model's count before the wait, so a request that brings nothing new leaves the model
// and a pending advance untouched.
QCoro::Task<> ReelsFeedController::_loadMoreVideos() {
    if (_isLoading || !_hasMore) co_return;
    QPointer self(this);
    const qsizetype before = _model.count();
    std::optional<int> anchor;
    // The anchor is the index of the last known item, 19 for 20 items; an empty feed sends none.
    if (before > 0) anchor = int(before - 1);
    auto loading = _repository->loadMore(anchor);
    co_await std::move(loading);
    if (!self || _isDisposed) co_return;
    if (_repository->videos().size() > before) {
        _syncFromRepository();
        _preloadVideos(int(before), int(_repository->videos().size()));
        // Completes the advance that _onVideoValue asked for at the end of the list: if the last
        // of 20 reels ended and the list is now 30 long, the pager is sent to page 20. Clearing
        // the flag first makes this happen once per request.
        if (_advanceAfterLoad && _advanceFromLength < _repository->videos().size()) {
            _advanceAfterLoad = false;
            emit scrollToPage(_currentIndex + 1, true);
        }
    }
}

// The sink is remembered even when the page has no player yet; _playVideo connects it once the
// player arrives. QML passes a plain QObject, and one that is not a video sink is ignored.
void ReelsFeedController::attachSink(int index, QObject *videoSink) {
    QVideoSink *sink = media::videoSinkOf(videoSink);
    if (!sink) return;
    _sinks.insert(index, videoSink);
    if (auto p = _repository->getControllerSync(index); p && !p->isDisposed()) p->setVideoSink(sink);
}

// Acts only if this sink is the one recorded for the page. A delegate destroyed late therefore
// cannot cut off the sink its replacement has already attached to the same index.
void ReelsFeedController::detachSink(int index, QObject *videoSink) {
    if (!media::videoSinkOf(videoSink) || _sinks.value(index) != videoSink) return;
    _sinks.remove(index);
    if (auto p = _repository->getControllerSync(index); p && !p->isDisposed()) p->setVideoSink(nullptr);
}

// Ends silently when the feed is inactive or the page is no longer the one wanted, so callers may
// fire it without checking. The old watch is dropped before the wait, so the previous player
// cannot trigger an advance while the new one is fetched.
QCoro::Task<> ReelsFeedController::_playVideo(int index, std::optional<qint64> seekToMs) {
    if (!_isActive || _isDisposed) co_return;
    QPointer self(this);
    _unwatch();
    auto getting = _repository->getController(index);
    ReelsRepository::Player player = co_await std::move(getting);
    // Fetching may take long enough for the user to page on, cover the feed or close it. Without
    // the index check, a slow player for page 2 would start sounding while page 3 is showing.
    if (!self || !_isActive || _isDisposed || index != _currentIndex || !ReelsRepository::isControllerUsable(player)) co_return;
    _activeController = player;
    if (QVideoSink *sink = media::videoSinkOf(_sinks.value(index))) player->setVideoSink(sink);
    emit videoReady(index);
    _watch(player);
    // Looping is off because _onVideoValue recognises the end by a player that has stopped at its
    // full duration; a looping one would not stop there, and the feed would not advance.
    player->setLooping(false);
    player->setVolume(1.0);
    if (seekToMs) player->seekTo(*seekToMs);
    if (!player->isPlaying()) player->play();
    emit playbackChanged();
}

// Pauses the page's player and stops watching it. _activeController is kept, so currentPlaying
// still has a player to ask.
void ReelsFeedController::_pauseVideoSync(int index) {
    _repository->pauseController(index);
    _unwatch();
    emit playbackChanged();
}

// Holds one connection at a time: dropping the old one first keeps a replayed page from reporting
// each change twice.
void ReelsFeedController::_watch(const std::shared_ptr<platform::VideoPlayerHandle> &player) {
    _unwatch();
    _activeWatch = player->onValueChanged(this, [this] { _onVideoValue(); });
}

void ReelsFeedController::_unwatch() {
    if (_activeWatch) QObject::disconnect(_activeWatch);
    _activeWatch = {};
}

// Relays player changes to the screen and moves on when a reel ends: to the next page if there is
// one, otherwise after loading more, otherwise not at all.
void ReelsFeedController::_onVideoValue() {
    if (_isDisposed || !_activeController) return;
    emit playbackChanged();
    // The repository may have dropped or replaced the player for this page; a player that is no
    // longer the current one must not advance the feed.
    if (_activeController != _repository->getControllerSync(_currentIndex)) {
        _unwatch();
        return;
    }
    const auto &p = _activeController;
    // A stopped player counts as ended only at its full length: 12000 of 12000 ms does, a pause at
    // 11900 does not. The duration must be above 0, or a player with no known length would look
    // finished at position 0.
    const bool ended = p->isInitialized() && !p->isPlaying() && p->durationMs() > 0 && p->positionMs() >= p->durationMs();
    if (!ended || _isAdvancing) return;
    // Several change signals can arrive for the same ending; this flag lets the first one through
    // and holds back the rest.
    _isAdvancing = true;
    const int count = _model.count();
    QPointer self(this);
    if (_currentIndex < count - 1) {
        emit scrollToPage(_currentIndex + 1, true);
        // pageChanged normally clears the flag. The timer covers a scroll request that leads to no
        // page change, which would otherwise block later advances.
        platform::Clock::current().singleShot(AdvanceClear, [self] {
            if (self) self->_isAdvancing = false;
        });
    } else if (_hasMore) {
        _advanceAfterLoad = true;
        _advanceFromLength = count;
        // The controller comes in as a parameter, not a capture: a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, which is gone when this
        // block ends.
        auto run = [](QPointer<ReelsFeedController> self) -> QCoro::Task<> {
            if (!self) co_return;
            auto loading = self->_loadMoreVideos();
            co_await std::move(loading);
            if (self) self->_isAdvancing = false;
        };
        platform::fireAndForget(run(self), QStringLiteral("[ReelsFeed] advance"));
    } else {
        _isAdvancing = false;
    }
}

void ReelsFeedController::_setShowPauseFlash(bool show) {
    if (_showPauseFlash == show) return;
    _showPauseFlash = show;
    emit stateChanged();
}

// Pausing shows the flash for a moment; playing goes through _playVideo, which sets up the sink
// and the watch again. Without a usable player for the current page, nothing changes.
void ReelsFeedController::togglePlay() {
    auto p = _repository->getControllerSync(_currentIndex);
    if (!ReelsRepository::isControllerUsable(p)) return;
    if (p->isPlaying()) {
        p->pause();
        _setShowPauseFlash(true);
        // Cancels the timer of an earlier pause, which could otherwise hide the new flash too
        // soon.
        _flashTimer.cancel();
        QPointer self(this);
        _flashTimer = platform::Clock::current().singleShot(PauseFlash, [self] {
            if (self && !self->_isDisposed) self->_setShowPauseFlash(false);
        });
    } else {
        _setShowPauseFlash(false);
        platform::fireAndForget(_playVideo(_currentIndex), QStringLiteral("[ReelsFeed] play"));
    }
    emit playbackChanged();
}

// The fraction is held between 0 and 1, so a drag past the edge stops at the end: on a 20000 ms
// reel, 0.25 seeks to 5000 and 1.3 to 20000. An unknown duration is refused.
void ReelsFeedController::seekToFraction(double fraction) {
    auto p = _repository->getControllerSync(_currentIndex);
    if (!ReelsRepository::isControllerUsable(p) || p->durationMs() <= 0) return;
    p->seekTo(qRound64(std::clamp(fraction, 0.0, 1.0) * double(p->durationMs())));
}

// Pauses the player directly and keeps the watch, so the same player can go on in dragEnded. That
// one does nothing if the feed was covered during the drag.
void ReelsFeedController::dragStarted() {
    if (auto p = _repository->getControllerSync(_currentIndex); ReelsRepository::isControllerUsable(p)) p->pause();
}

void ReelsFeedController::dragEnded() {
    if (!_isActive) return;
    if (auto p = _repository->getControllerSync(_currentIndex); ReelsRepository::isControllerUsable(p)) p->play();
}

// Reports a view once the reel has stayed current for ViewDwell. The id and duration are read
// before the wait, because the list may change during it.
QCoro::Task<> ReelsFeedController::_trackVideoView(int index) {
    if (index < 0 || index >= _repository->videos().size()) co_return;
    const QString id = json::string(_repository->videos()[index], "id");
    if (id.isEmpty()) co_return;
    // A missing duration is taken as 15 seconds; it affects only the percentage in the log.
    const double durationMs = double(json::truncatedInt(json::member(_repository->videos()[index], "duration_ms")).value_or(15000));
    QPointer self(this);
    const platform::Timestamp began = platform::now();
    const quint64 landing = _landing;
    co_await platform::sleep(ViewDwell);
    // Two seconds on end: a reel left and landed on again within them starts its own wait.
    if (!self || _isDisposed || _currentIndex != index || _landing != landing) co_return;
    // A feed post counts as seen once per account; when it is the video itself, that is the view.
    const QString feedPostId = json::text(_repository->videos().value(index), "feed_post_id");
    if (!feedPostId.isEmpty()) {
        FeedImpressions::instance().recordSeen(feedPostId);
        // For a post that is itself the video, the impression is the whole report. A video with a
        // different id also goes on to the view request below.
        if (feedPostId == id) co_return;
    }
    try {
        const QString path = QStringLiteral("/api/v1/content/videos/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral("!~*'()"))) + QStringLiteral("/view");
        auto posting = ApiClient::post(path, Json{{"userId", SignedInUser::uid().toStdString()}}, {},
                                       std::chrono::milliseconds(ViewTimeout));
        const ApiClient::Response response = co_await std::move(posting);
        if (!self || _isDisposed) co_return;
        if (response.status == 200) {
            // Parsed with exceptions off: a malformed body gives a discarded value instead of a
            // throw.
            const Json body = Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
            if (json::isTrue(body, "counted")) {
                // Looks the reel up by id, since its place may have shifted while the request ran.
                // The local count rises only if the server says it counted this view.
                const int at = int(std::find_if(_repository->videos().begin(), _repository->videos().end(),
                                                [&](const Json &v) { return json::string(v, "id") == id; }) -
                                   _repository->videos().begin());
                _repository->updateItem(at, [](Json &item) { setEngagement(item, "views", engagementOf(item, "views") + 1); });
            }
        }
        // Measured from the start of the dwell to the server's answer and capped at the whole
        // reel: 2100 ms of 15000 logs 14 %.
        const double watchedMs = double((platform::now().micros() - began.micros()) / 1000);
        const double share = durationMs > 0 ? std::clamp(watchedMs / durationMs, 0.0, 1.0) : 1.0;
        feedLog(QStringLiteral("View tracked: %1 (%2% watched)").arg(id).arg(qRound(share * 100)));
    } catch (const std::exception &e) {
        feedLog(QStringLiteral("Error tracking view: ") + QString::fromUtf8(e.what()));
    }
}

void ReelsFeedController::like(int index) { platform::fireAndForget(_onLike(index), QStringLiteral("[ReelsFeed] like")); }

// Shows the change at once and takes it back if saving fails. A reel with a feed post is saved
// through the journal feed, another one directly in the database. If neither route is open, as for
// a signed-out user on a plain video, the flip is undone straight away.
QCoro::Task<> ReelsFeedController::_onLike(int index) {
    if (_isDisposed || index < 0 || index >= _repository->videos().size()) co_return;
    const QString id = json::string(_repository->videos()[index], "id");
    if (id.isEmpty()) co_return;
    QPointer self(this);
    std::shared_ptr<ReelsRepository> repo = _repository;
    const bool wasLiked = json::isTrue(repo->videos()[index], "is_liked");
    // Read before the flip, because the batch below needs to know whether there was a like to take
    // away.
    const qint64 countBefore = engagementOf(repo->videos()[index], "likes");
    // Does nothing if the item already has the wanted state, so the counter moves only with the
    // flag. A like takes 4 to 5, and undoing it returns to 4; if a refresh has already reset the
    // flag, the count is left alone.
    auto flip = [&](bool liked) {
        repo->updateItem(index, [liked](Json &item) {
            const bool had = json::isTrue(item, "is_liked");
            if (had == liked) return;
            item["is_liked"] = liked;
            setEngagement(item, "likes", engagementOf(item, "likes") + (liked ? 1 : -1));
        });
    };
    flip(!wasLiked);
    bool ok = false;
    const QString uid = SignedInUser::uid();
    const QString postId = json::text(repo->videos()[index], "feed_post_id");
    if (!postId.isEmpty()) {
        // A reel that stands for a feed post likes the post, through the feed that shows it.
        if (auto feed = platform::Registry::instance().tryFind<JournalFeedController>()) {
            auto liking = feed->setLike(postId, !wasLiked);
            ok = co_await std::move(liking);
        }
    } else if (!uid.isEmpty() && AppCloud::db() && ReelsRepository::isDocumentId(id)) {
        try {
            // The like document and the counter change together or not at all.
            const cloud::DocumentReference loop = AppCloud::db()->collection(QStringLiteral("videos")).doc(id);
            const cloud::DocumentReference likeDoc = loop.collection(QStringLiteral("likes")).doc(uid);
            cloud::WriteBatch batch = AppCloud::db()->batch();
            // The like document is named after the user, so a user has at most one per video and a
            // repeated like overwrites it.
            if (wasLiked) batch.remove(likeDoc);
            else batch.set(likeDoc, cloud::CloudMap{{QStringLiteral("userId"), uid}, {QStringLiteral("likedAt"), cloud::CloudValue::serverTimestamp()}});
            // A count already at nothing stays there: the server never takes one below it.
            if (!wasLiked || countBefore > 0)
                batch.update(loop, cloud::CloudMap{{QStringLiteral("likeCount"), cloud::CloudValue::increment(std::int64_t(wasLiked ? -1 : 1))}});
            auto committing = batch.commit();
            co_await std::move(committing);
            ok = true;
            feedLog(QStringLiteral("[ReelsFeed] Like saved for ") + id);
        } catch (const std::exception &e) {
            feedLog(QStringLiteral("[ReelsFeed] Like failed for %1: %2").arg(id, QString::fromUtf8(e.what())));
        }
    }
    // Undoes the flip only if the same video is still at this index; after a reload the index may
    // name another reel, whose like must not be touched.
    if (!ok && self && !_isDisposed && index < repo->videos().size() && json::string(repo->videos()[index], "id") == id)
        flip(wasLiked);
}

// A reel with a feed post links to the post, another to the video. Only the host of the configured
// origin is used, lowercased and behind https, so a port or path in it is dropped. Ids are
// percent-encoded so that a slash in one cannot split the path. Empty means there is nothing to
// share.
QString ReelsFeedController::shareLink(int index) const {
    if (index < 0 || index >= _repository->videos().size()) return {};
    const QString id = json::string(_repository->videos()[index], "id");
    if (id.isEmpty()) return {};
    const QString postId = json::text(_repository->videos()[index], "feed_post_id");
    const auto encoded = [](const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s, QByteArrayLiteral("!~*'()"))); };
    const QString base = QStringLiteral("https://") + QUrl(EnvConfig::websiteOrigin()).host().toLower();
    return postId.isEmpty() ? base + QStringLiteral("/video/") + encoded(id) : base + QStringLiteral("/p/") + encoded(postId);
}

// Only feed posts keep a share count here. An index out of range reads as an empty item and ends
// at the same check.
void ReelsFeedController::_recordShare(int index) {
    const QString postId = json::text(_repository->videos().value(index), "feed_post_id");
    if (postId.isEmpty()) return;
    if (auto feed = platform::Registry::instance().tryFind<JournalFeedController>())
        platform::fireAndForget(feed->recordShare(postId), QStringLiteral("[ReelsFeed] share"));
}

// Returns the line to show the user, or an empty string if nothing was copied. The share is
// recorded after the clipboard has the link, so a failed copy is not counted.
QString ReelsFeedController::copyShareLink(int index) {
    const QString link = shareLink(index);
    if (link.isEmpty()) return {};
    feedLog(QStringLiteral("[ReelsFeed] Sharing loop ") + json::string(_repository->videos()[index], "id"));
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return {};
    clipboard->setText(link);
    _recordShare(index);
    return QStringLiteral("Loop link copied to clipboard");
}

// Follows the same contract as copyShareLink: empty on failure, and a share recorded only after
// the text was handed over.
QString ReelsFeedController::shareVia(int index) {
    const QString link = shareLink(index);
    if (link.isEmpty()) return {};
    feedLog(QStringLiteral("[ReelsFeed] Sharing loop ") + json::string(_repository->videos()[index], "id"));
    if (!platform::shareText(QStringLiteral("Check out this video on Quarnhold: ") + link, QStringLiteral("Quarnhold Loop"))) {
        feedLog(QStringLiteral("[ReelsFeed] Share failed: no clipboard"));
        return {};
    }
    _recordShare(index);
    return QStringLiteral("Copied to the clipboard, ready to paste");
}

// Covering has two sources, the pane set here and the page watched by observePage. They are kept
// apart so that uncovering one does not resume playback while the other still hides the feed.
void ReelsFeedController::setCovered(bool covered) {
    _paneCovered = covered;
    _applyCovered();
}

// Replaces any earlier watch, so one page is followed at a time; a negative id just stops
// watching. The events cover all pages, hence the id test in both handlers.
void ReelsFeedController::observePage(int pageId) {
    disconnect(_pageCoveredWatch);
    disconnect(_pageUncoveredWatch);
    _pageCovered = false;
    if (pageId < 0) return;
    platform::PageEvents &events = platform::PageEvents::of(platform::Navigator::instance());
    _pageCoveredWatch = connect(&events, &platform::PageEvents::pageCovered, this, [this, pageId](int id) {
        if (id != pageId) return;
        _pageCovered = true;
        _applyCovered();
    });
    _pageUncoveredWatch = connect(&events, &platform::PageEvents::pageUncovered, this, [this, pageId](int id) {
        if (id != pageId) return;
        _pageCovered = false;
        _applyCovered();
    });
}

// _isActive is the opposite of covered, and equal states return early. If the pane is covered
// first and the page second, the second call changes nothing; playback resumes when both are
// clear.
void ReelsFeedController::_applyCovered() {
    if (_isDisposed) return;
    const bool covered = _paneCovered || _pageCovered;
    if (covered == !_isActive) return;
    if (covered) {
        _isActive = false;
        _repository->pauseAllControllers();
        _unwatch();
    } else {
        _isActive = true;
        if (_currentIndex < _model.count()) platform::fireAndForget(_playVideo(_currentIndex), QStringLiteral("[ReelsFeed] resume"));
    }
    emit playbackChanged();
}

// Leaves _isActive alone, so a window shown again resumes the reel only if the feed is not
// covered.
void ReelsFeedController::setWindowShown(bool shown) {
    if (_isDisposed) return;
    if (!shown) {
        _repository->pauseAllControllers();
        _unwatch();
    } else if (_isActive && _currentIndex < _model.count()) {
        platform::fireAndForget(_playVideo(_currentIndex), QStringLiteral("[ReelsFeed] resume"));
    }
    emit playbackChanged();
}

bool ReelsFeedController::canComment() const { return !SignedInUser::uid().isEmpty(); }

// Playback stops before the navigation, since the feed may stay alive under the pushed page. An
// item without a route replaces this page with the journal on tab 1, while the others are pushed
// on top and can be left with back.
void ReelsFeedController::menuSelected(const QString &item) {
    pauseAll();
    const QString route = JournalViewState::menuRoute(item);
    const QVariantMap fade{{QStringLiteral("transition"), QStringLiteral("fade")}};
    if (route.isEmpty()) {
        platform::fireAndForget(platform::Navigator::instance().replace(QStringLiteral("/journal"), QVariantMap{{QStringLiteral("initialTab"), 1}}),
                                QStringLiteral("[ReelsFeed] menu"));
        return;
    }
    platform::fireAndForget(platform::Navigator::instance().push(route, fade), QStringLiteral("[ReelsFeed] menu"));
}

// Both ids must remain non-empty after trimming; with one missing there is no profile to open, and
// openCreator then does nothing.
std::optional<QVariantMap> ReelsFeedController::creatorProfileArguments(const Json &item) {
    const Json *creator = json::member(item, "creator");
    if (!creator || !creator->is_object()) return std::nullopt;
    const QString userId = json::scalarText(*creator, "id").trimmed();
    const QString avatarId = json::scalarText(*creator, "avatarId").trimmed();
    if (userId.isEmpty() || avatarId.isEmpty()) return std::nullopt;
    return QVariantMap{{QStringLiteral("avatarId"), avatarId},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("transition"), QStringLiteral("fade")}};
}

void ReelsFeedController::openCreator(int index) {
    const QList<Json> &videos = _repository->videos();
    if (index < 0 || index >= videos.size()) return;
    const std::optional<QVariantMap> arguments = creatorProfileArguments(videos[index]);
    if (!arguments) return;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), *arguments),
                            QStringLiteral("[ReelsFeed] profile"));
}

void ReelsFeedController::goBack() { platform::Navigator::instance().back(); }

void ReelsFeedController::pauseAll() {
    _repository->pauseAllControllers();
    _unwatch();
    emit playbackChanged();
}

// Builds a library track from a reel. The artist falls back from the audio's own to the creator's
// name and then to a fixed text. The track takes the reel's id as musicId, and counts as published
// only when the audio has a catalogue id.
MusicTrack ReelsFeedController::soundTrackOf(const Json &item) {
    MusicTrack track;
    const QString title = ReelText::decodeText(json::string(item, "audioTitle").isEmpty() ? QStringLiteral("Video Audio")
                                                                                           : json::string(item, "audioTitle"));
    QString artist = json::string(item, "audioArtist");
    if (artist.isEmpty()) {
        const Json *creator = json::member(item, "creator");
        if (creator && creator->is_object()) artist = json::string(*creator, "name");
    }
    if (artist.isEmpty()) artist = QStringLiteral("Unknown Artist");
    const QString catalogueId = json::string(item, "audioGlobalMusicId");
    track.name = title;
    track.title = title;
    track.url = json::string(item, "audioUrl");
    track.path = track.url;
    track.artworkUrl = ImageUtils::sanitizeGcsUrl(json::string(item, "thumbnail_url"));
    track.rawArtist = artist;
    track.musicId = json::string(item, "id");
    track.isPublished = !catalogueId.isEmpty();
    if (!catalogueId.isEmpty()) track.globalMusicId = catalogueId;
    return track;
}

// A reel without an audio address is left playing. Otherwise it is paused before the music starts,
// so the two do not sound together.
void ReelsFeedController::playSound(int index) {
    if (index < 0 || index >= _repository->videos().size()) return;
    const MusicTrack track = soundTrackOf(_repository->videos()[index]);
    if (track.url.isEmpty()) return;
    _pauseVideoSync(_currentIndex);
    QPointer self(this);
    // Controller and track are passed as parameters for the same reason as in _onVideoValue: they
    // must outlive this lambda.
    auto run = [](QPointer<ReelsFeedController> self, MusicTrack track) -> QCoro::Task<> {
        try {
            MusicLibraryController &music = MusicLibraryController::getOrCreate();
            // Not expanded by the play itself: the library opens with its player expanded.
            auto playing = music.play(track, false);
            co_await std::move(playing);
            music.setPlayerShown(true);
            music.expandPlayer();
            // The music keeps playing if the feed has gone by now; only opening the library page,
            // and the error message below, depend on it.
            if (!self) co_return;
            const QString library = QStringLiteral("/music-library");
            platform::Navigator &navigator = platform::Navigator::instance();
            // Thrown on purpose, so a missing page ends in the same message as a failed play.
            if (!navigator.resolve(library)) throw std::runtime_error("no page for " + library.toStdString());
            const QVariantMap fade{{QStringLiteral("transition"), QStringLiteral("fade")}};
            platform::fireAndForget(navigator.push(library, fade), QStringLiteral("[ReelsFeed] music library"));
        } catch (const std::exception &e) {
            feedLog(QStringLiteral("[ReelsFeed] Failed to play audio track: ") + QString::fromUtf8(e.what()));
            if (!self) co_return;
            platform::Message failed;
            failed.kind = QStringLiteral("snackbar");
            failed.title = QStringLiteral("Error");
            failed.text = QStringLiteral("Failed to play audio track");
            failed.style.insert(QStringLiteral("position"), QStringLiteral("bottom"));
            failed.style.insert(QStringLiteral("background"), QStringLiteral("#66F44336"));  // red at 40 %
            platform::Navigator::instance().snackbar().show(std::move(failed));
        }
    };
    platform::fireAndForget(run(self, track), QStringLiteral("[ReelsFeed] sound"));
}

void ReelsFeedController::pauseCurrent() { _pauseVideoSync(_currentIndex); }

// The index is checked against the model because an empty feed still has a current index of 0.
// _playVideo itself refuses while the feed is covered or closed.
void ReelsFeedController::resumeCurrent() {
    if (_currentIndex < _model.count()) platform::fireAndForget(_playVideo(_currentIndex), QStringLiteral("[ReelsFeed] resume"));
}

// Lets go of the players without destroying them, as the repository keeps them for the next
// screen. The flag goes up first so that waiting coroutines and late signals stop at their checks.
void ReelsFeedController::close() {
    if (_isDisposed) return;
    _isDisposed = true;
    _isActive = false;
    _unwatch();
    // The sinks belong to the screen that is going away, so players that outlive it must not keep
    // drawing into them.
    for (auto it = _sinks.begin(); it != _sinks.end(); ++it)
        if (auto p = _repository->getControllerSync(it.key()); p && !p->isDisposed()) p->setVideoSink(nullptr);
    _sinks.clear();
    _activeController.reset();
    QObject::disconnect(_feedVersionWatch);
    QObject::disconnect(_itemWatch);
    _repository->pauseAllControllers();
    // Saved last, once playback is paused, so that a later start without a page can return to this
    // reel and position. Without a usable player the position is stored as 0, which that start
    // treats as none.
    auto p = _repository->getControllerSync(_currentIndex);
    _repository->saveState(_currentIndex, ReelsRepository::isControllerUsable(p) ? p->positionMs() : 0);
}

} // namespace qh
