/*
 * Holds the view flags of the desktop player and turns its buttons into calls on the audio player
 * and the window. The audio player's signals arrive at onPlayerChanged, which updates the song and
 * playing flags, emits changed and restarts the timer behind applyRestingSurface. Commands go the
 * other way through player() and do not set those two flags themselves; they follow once the audio
 * player reports back. The window is looked up when needed and may be absent, in which case just
 * the flags change. Full screen is tracked both here and on the window, with followWindow tying
 * the two.
 */
#include "kit/player/now_playing_controller.h"

#include <QDebug>
#include <QPointer>
#include "kit/core/desktop_window_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "services/music/background_music_service.h"

namespace qh {

NowPlayingController::NowPlayingController(QObject *parent) : QObject(parent) {}
NowPlayingController::~NowPlayingController() {
    _restingTimer.cancel();
    for (const QMetaObject::Connection &c : _playerConnections) disconnect(c);
}

void NowPlayingController::attachPlayer(BackgroundMusicService *player) {
    for (const QMetaObject::Connection &c : _playerConnections) disconnect(c);
    _playerConnections.clear();
    _player = player;
    // Null sends commands to the app's own player, but none of its signals are followed.
    if (!player) return;
    const auto follow = [this] { onPlayerChanged(this->player().hasCurrentTrack(), this->player().isPlaying()); };
    _playerConnections << connect(player, &BackgroundMusicService::currentTrackChanged, this, follow);
    _playerConnections << connect(player, &BackgroundMusicService::isPlayingChanged, this, follow);
    // A song playing at registration counts at once; a restored, paused one does not.
    if (player->isPlaying()) follow();
}

BackgroundMusicService &NowPlayingController::player() const {
    return _player ? *_player : BackgroundMusicService::instance();
}

NowPlayingController &NowPlayingController::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    if (!registry.isRegistered<NowPlayingController>()) {
        auto controller = std::make_shared<NowPlayingController>(nullptr);
        // Attached before it is published, so whoever finds it in the registry gets one that
        // already follows the player.
        controller->attachPlayer(&BackgroundMusicService::instance());
        registry.put(controller, {.permanent = true});
    }
    return *registry.find<NowPlayingController>();
}

NowPlayingController *NowPlayingController::registered() {
    return platform::Registry::instance().tryFind<NowPlayingController>().get();
}

void NowPlayingController::onPlayerChanged(bool hasCurrentTrack, bool playing) {
    // One step of playback can raise both player signals; a second call with the same pair must
    // not push the timer back.
    if (hasCurrentTrack == _hasTrack && playing == _playing) return;
    _hasTrack = hasCurrentTrack;
    _playing = playing;
    // Stays set through pause and stop; forgetPerson clears it.
    if (playing) _playedSinceCreated = true;
    emit changed();
    _restingTimer.cancel();
    // Changes at 0, 100 and 300 ms cancel the timer before them and give one decision at 700 ms.
    _restingTimer = platform::Clock::current().singleShot(RestingDelay, [this] { applyRestingSurface(); });
}

// Pausing changes nothing: a paused song is still active audio.
void NowPlayingController::applyRestingSurface() {
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) return;
    // Strip and bubble are the two modes exchanged here; a window in any other mode stays as it
    // is.
    if (window->mode() == ZqWindowMode::strip && !hasActiveAudio()) window->enterBubbleMode();
    else if (window->mode() == ZqWindowMode::bubble && hasActiveAudio()) window->enterStripMode();
}

void NowPlayingController::openNowPlaying() {
    if (!_hasTrack) return;
    openFullPlayer();
    DesktopWindowService *window = DesktopWindowService::registered();
    if (window && window->mode() == ZqWindowMode::hidden) window->enterStripMode();
}

void NowPlayingController::toggleFullPlayer() {
    if (!_hasTrack) return;
    if (_fullPlayerOpen) collapseFullPlayer();
    else openFullPlayer();
}

void NowPlayingController::setPlayerTab(ZqPlayerTab tab) {
    if (tab == _playerTab) return;
    _playerTab = tab;
    emit changed();
}

void NowPlayingController::setPlayerTabIndex(int tab) {
    // Accepts 0 to 2. The upper bound relies on video staying the last tab in the enum.
    if (tab < 0 || tab > static_cast<int>(ZqPlayerTab::video)) return;
    setPlayerTab(static_cast<ZqPlayerTab>(tab));
}

void NowPlayingController::setVolume(double volume) {
    // A slider moved to 0 during a mute leaves the mute on.
    if (_muted && volume > 0) {
        _muted = false;
        emit changed();
    }
    player().setVolume(volume);
}

void NowPlayingController::togglePlayPause() {
    platform::fireAndForget(player().togglePlayPause(), QStringLiteral("[NowPlaying] play/pause"));
}

void NowPlayingController::toggleMute() {
    if (_muted) {
        _muted = false;
        emit changed();
        // A mute taken at (near) silence comes back audible.
        player().setVolume(_volumeBeforeMute <= 0.01 ? 0.6 : _volumeBeforeMute);
        return;
    }
    // Read before the player is silenced. Muting at 0.8 stores 0.8 and restores it later; muting
    // at 0.005 comes back at 0.6.
    _volumeBeforeMute = player().volume();
    _muted = true;
    emit changed();
    player().setVolume(0);
}

void NowPlayingController::closeDockedPlayer() {
    const bool wasOpen = _fullPlayerOpen || _queuePanelOpen || _lyricsPanelOpen;
    _fullPlayerOpen = _queuePanelOpen = _lyricsPanelOpen = false;
    if (wasOpen) emit changed();
    exitFullScreen();
    platform::fireAndForget(player().stopAndClear(), QStringLiteral("[player]"));
}

void NowPlayingController::closePillAndStop() {
    // The coroutine receives the object as a parameter, not a capture: a parameter is copied into
    // the coroutine's frame, while captures live in the temporary lambda, which is gone when a
    // suspended coroutine resumes.
    platform::fireAndForget(
        [](NowPlayingController *self) -> QCoro::Task<> {
            co_await self->player().stopAndClear();
            self->clearPanels();
            if (DesktopWindowService *window = DesktopWindowService::registered()) window->enterBubbleMode();
        }(this),
        QStringLiteral("[player]"));
}

QCoro::Task<> NowPlayingController::forgetPerson() {
    QPointer self(this);
    _fullPlayerOpen = _queuePanelOpen = _lyricsPanelOpen = false;
    exitFullScreen();
    co_await player().stopAndClear();
    if (!self) co_return;
    // Cleared after the stop, since a playing report arriving during it would set it again. The
    // changed below also announces the panels closed at the top.
    _playedSinceCreated = false;
    emit changed();
}

void NowPlayingController::collapseToPill() {
    if (DesktopWindowService *window = DesktopWindowService::registered()) window->enterStripMode();
}

void NowPlayingController::expandFromPill() {
    if (DesktopWindowService *window = DesktopWindowService::registered()) window->showFromAnywhere();
}

void NowPlayingController::toggleQueuePanel() {
    _lyricsPanelOpen = false;
    _queuePanelOpen = !_queuePanelOpen;
    emit changed();
}

void NowPlayingController::toggleLyricsPanel() {
    _queuePanelOpen = false;
    _lyricsPanelOpen = !_lyricsPanelOpen;
    emit changed();
}

ZqWindowMode NowPlayingController::restingMode() const {
    return hasActiveAudio() ? ZqWindowMode::strip : ZqWindowMode::bubble;
}

void NowPlayingController::handleWindowCloseRequest() {
    if (DesktopWindowService *window = DesktopWindowService::registered()) window->morphToIndex(static_cast<int>(restingMode()));
}

void NowPlayingController::openFullPlayer() {
    if (_fullPlayerOpen) return;
    _fullPlayerOpen = true;
    emit changed();
}

void NowPlayingController::collapseFullPlayer() {
    // Full screen shows the full player, so it ends first and listeners see no full screen without
    // a full player here.
    if (_fullScreen) exitFullScreen();
    if (!_fullPlayerOpen) return;
    _fullPlayerOpen = false;
    emit changed();
}

void NowPlayingController::toggleFullScreen() {
    if (_fullScreen) exitFullScreen();
    else enterFullScreen();
}

// The window leaving full screen by any means (the system's own controls too) ends the
// player's full screen; the full player stays open.
void NowPlayingController::followWindow(DesktopWindowService *window) {
    // Connecting to the same window again would run the handler twice for each change.
    if (_followedWindow == window) return;
    if (_followedWindow) disconnect(_followedWindow, nullptr, this, nullptr);
    _followedWindow = window;
    connect(window, &DesktopWindowService::windowStateChanged, this, [this, window] {
        if (window->isFullScreen()) return;
        _windowWasFullScreen = false;
        // exitFullScreen clears the flag before it changes the window, so its own request ends
        // here without a second changed.
        if (!_fullScreen) return;
        _fullScreen = false;
        emit changed();
    });
}

void NowPlayingController::enterFullScreen() {
    if (_fullScreen) return;
    _fullScreen = true;
    _fullPlayerOpen = true;
    emit changed();
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) return;
    followWindow(window);
    _windowWasFullScreen = window->isFullScreen();
    if (_windowWasFullScreen) return;
    try {
        window->setWindowFullScreen(true);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[player] setFullScreen failed: ") + QString::fromUtf8(e.what());
    }
}

void NowPlayingController::exitFullScreen() {
    if (!_fullScreen) return;
    _fullScreen = false;
    emit changed();
    // If the window was full screen before the player was, it stays so. The exchange also resets
    // the note for the next time.
    if (std::exchange(_windowWasFullScreen, false)) return;
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) return;
    try {
        window->setWindowFullScreen(false);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[player] exit full screen failed: ") + QString::fromUtf8(e.what());
    }
}

void NowPlayingController::clearPanels() {
    if (!_queuePanelOpen && !_lyricsPanelOpen) return;
    _queuePanelOpen = _lyricsPanelOpen = false;
    emit changed();
}

} // namespace qh
