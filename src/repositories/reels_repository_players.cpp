/*
 * Keeps a pool of video players keyed by their position in _videos, plus a one-place handover for
 * a player that is given back to the repository. A request reuses a stored player, waits for one
 * still being prepared, or makes a new one, and a successful preparation then trims the pool to
 * the neighbours of that index. The coroutines copy _alive before they suspend and check it before
 * touching members again, because the repository may be gone by then. Disposal runs through this
 * code too, except for players that are moved out to a caller.
 */
#include "repositories/reels_repository.h"
#include "repositories/reels_repository_detail.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/media/video_player_handle.h"
#include "services/videos/video_cache_service.h"

namespace qh {

using namespace reels_detail;

// --- players ---

bool ReelsRepository::isControllerUsable(const Player &player) { return player && player->isInitialized(); }

// The result can be empty, and it can also be a player that is not initialized: a failed wait or a
// poll that runs out of time still returns the stored one. isControllerUsable tells these apart.
QCoro::Task<ReelsRepository::Player> ReelsRepository::getController(int index) {
    if (index < 0 || index >= _videos.size()) co_return Player{};
    std::shared_ptr<bool> alive = _alive;
    if (Player stored = _controllers.value(index)) {
        if (stored->isInitialized()) co_return stored;
        // Someone else is already preparing this player, so share that outcome instead of starting
        // a second preparation.
        if (auto pending = _pendingInits.value(index)) {
            const bool ok = co_await pending->wait();
            if (!*alive) co_return Player{};
            // The index may have received another player during the wait, so the entry is removed
            // only if it still holds the one waited for.
            if (!ok && _controllers.value(index) == stored) {
                _controllers.remove(index);
                _pendingInits.remove(index);
            }
            co_return stored;
        }
        // With no slot to wait on, poll until the player is ready, disposed, or PollLimit is
        // reached.
        if (!stored->isDisposed()) {
            std::chrono::milliseconds waited{0};
            while (!stored->isInitialized() && !stored->isDisposed() && waited < PollLimit) {
                co_await platform::sleep(PollStep);
                if (!*alive) co_return Player{};
                waited += PollStep;
            }
            if (!stored->isDisposed()) co_return stored;
        }
        repoLog(QStringLiteral("Controller at index %1 was disposed, recreating").arg(index));
        _controllers.remove(index);
        _pendingInits.remove(index);
    }
    auto creating = _createController(index);
    Player made = co_await std::move(creating);
    co_return made;
}

// The player and its slot are stored before the first suspension, so a getController call for the
// same index made meanwhile finds both.
QCoro::Task<ReelsRepository::Player> ReelsRepository::_createController(int index) {
    const QString url = json::string(_videos[index], "video_url");
    if (url.isEmpty()) co_return Player{};
    std::shared_ptr<bool> alive = _alive;
    try {
        Player player;
        // A fresh cached file is played from disk. Otherwise the player opens the URL at once
        // while prefetch is asked to fetch the same video.
        if (const std::optional<QString> file = cache().pathIfFresh(url)) {
            player = platform::VideoPlayerHandle::create(false, *file);
        } else {
            player = platform::VideoPlayerHandle::create(true, url);
            cache().prefetch(url);
        }
        if (!player) throw std::runtime_error("no player could be made");
        _controllers.insert(index, player);
        auto slot = std::make_shared<platform::ResultSlot<bool>>();
        _pendingInits.insert(index, slot);
        auto preparing = player->prepare();
        const bool ok = co_await std::move(preparing);
        // Set before the _alive check, so that waiters are resumed even if the repository has
        // gone.
        slot->setValue(ok);
        if (!*alive) co_return Player{};
        if (!ok) throw std::runtime_error("the video could not be prepared");
        player->setLooping(false);
        _cleanupControllers(index);
        co_return player;
    } catch (const std::exception &e) {
        if (!*alive) co_return Player{};
        repoLog(QStringLiteral("Error creating controller: ") + errorOf(e));
        _controllers.remove(index);
    }
    co_return Player{};
}

// keys() returns a separate list, so entries can be taken out during the loop. If PoolRadius were
// 1, index 5 would keep 4, 5 and 6.
void ReelsRepository::_cleanupControllers(int index) {
    for (const int stored : _controllers.keys()) {
        if (stored >= index - PoolRadius && stored <= index + PoolRadius) continue;
        if (Player p = _controllers.take(stored)) {
            p->pause();
            p->dispose();
        }
        _pendingInits.remove(stored);
    }
}

void ReelsRepository::preloadController(int index) {
    if (index < 0 || index >= _videos.size()) return;
    platform::fireAndForget(_preload(index), QStringLiteral("[ReelsRepository] preload"));
}

// Downloads before asking for the player, so that _createController can find the file in the
// cache.
QCoro::Task<> ReelsRepository::_preload(int index) {
    std::shared_ptr<bool> alive = _alive;
    if (index < 0 || index >= _videos.size()) co_return;
    const QString url = json::string(_videos[index], "video_url");
    if (url.isEmpty()) co_return;
    auto downloading = cache().download(url);
    co_await std::move(downloading);
    // The list may have changed during the download; go on only if this index still shows the same
    // video.
    if (!*alive || index >= _videos.size() || json::string(_videos[index], "video_url") != url) co_return;
    auto getting = getController(index);
    co_await std::move(getting);
}

void ReelsRepository::prewarmControllers() {
    if (_videos.isEmpty()) return;
    preloadController(0);
    if (_videos.size() >= 2) {
        // The timer may fire after the repository is destroyed, and the QPointer is null by then.
        QPointer self(this);
        platform::Clock::current().singleShot(PrewarmSecondDelay, [self] {
            if (self) self->preloadController(1);
        });
    }
}

void ReelsRepository::pauseController(int index) {
    if (Player p = _controllers.value(index); p && p->isPlaying()) p->pause();
}

void ReelsRepository::pauseAllControllers() {
    for (const Player &p : std::as_const(_controllers))
        if (p && p->isPlaying()) p->pause();
}

void ReelsRepository::disposeAllControllers() {
    repoLog(QStringLiteral("Disposing all %1 controllers").arg(_controllers.size() + qsizetype(_extraDisposers.size())));
    for (const Player &p : std::as_const(_controllers))
        if (p) p->dispose();
    _controllers.clear();
    _pendingInits.clear();
    for (auto &dispose : _extraDisposers) {
        // An exception from one disposer must not keep the others from running.
        try {
            if (dispose) dispose();
        } catch (...) {
        }
    }
    _extraDisposers.clear();
}

// Holds one player at a time: a different one still waiting is disposed first, while handing back
// the same one only updates its URL and position.
void ReelsRepository::handBackController(Player player, const QString &videoUrl, qint64 positionMs) {
    if (returnedController && returnedController != player) {
        repoLog(QStringLiteral("Disposing the unclaimed returned controller for ") + returnedVideoUrl);
        returnedController->pause();
        returnedController->dispose();
    }
    returnedController = std::move(player);
    returnedVideoUrl = videoUrl;
    returnedPositionMs = positionMs;
}

// A URL that does not match leaves the held player in place for a later claim.
ReelsRepository::Returned ReelsRepository::takeReturnedController(const QString &videoUrl) {
    if (!returnedController || videoUrl.isEmpty() || returnedVideoUrl != videoUrl) return {};
    Returned out{std::move(returnedController), returnedPositionMs};
    // False, because the player now belongs to the result and must stay alive.
    clearReturnedController(false);
    return out;
}

void ReelsRepository::clearReturnedController(bool dispose) {
    Player held = std::move(returnedController);
    returnedController.reset();
    returnedVideoUrl.clear();
    returnedPositionMs = 0;
    if (dispose && held) {
        held->pause();
        held->dispose();
    }
}

// Takes the first player out without disposing it. Pool trimming and disposeAllControllers no
// longer reach it, so the caller has to dispose of it.
ReelsRepository::Player ReelsRepository::extractController() {
    _pendingInits.remove(0);
    return _controllers.take(0);
}

} // namespace qh
