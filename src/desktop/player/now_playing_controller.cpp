/*
 * Holds the desktop player's view state and announces it through one shared signal. Calls that
 * would change nothing return early, so bindings are not woken for nothing. Playback reports also
 * decide where a closed window comes to rest.
 */
#include "desktop/player/now_playing_controller.h"

#include "desktop/core/desktop_window_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

NowPlayingController::NowPlayingController(QObject *parent) : QObject(parent) {}
NowPlayingController::~NowPlayingController() = default;

NowPlayingController &NowPlayingController::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    if (!registry.isRegistered<NowPlayingController>())
        registry.put(std::make_shared<NowPlayingController>(nullptr), {.permanent = true});
    return *registry.find<NowPlayingController>();
}

NowPlayingController *NowPlayingController::registered() {
    // The returned pointer does not own the controller; the registry's entry keeps it alive.
    return platform::Registry::instance().tryFind<NowPlayingController>().get();
}

void NowPlayingController::onPlayerChanged(bool hasCurrentTrack, bool playing) {
    if (hasCurrentTrack == _hasTrack && playing == _playing) return;
    _hasTrack = hasCurrentTrack;
    _playing = playing;
    // This flag is never cleared here, so pausing keeps the audio active. A track that was only
    // loaded gives the bubble; after play and then pause it gives the strip.
    if (playing) _playedSinceCreated = true;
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
    // Full screen goes first so that it does not outlast the full player. From full screen,
    // listeners get two signals, the first with the player still open.
    if (_fullScreen) exitFullScreen();
    if (!_fullPlayerOpen) return;
    _fullPlayerOpen = false;
    emit changed();
}

void NowPlayingController::toggleFullScreen() {
    if (_fullScreen) {
        exitFullScreen();
        return;
    }
    _fullScreen = true;
    // Full screen needs the full player, and leaving it later keeps that player open.
    _fullPlayerOpen = true;
    emit changed();
}

void NowPlayingController::exitFullScreen() {
    if (!_fullScreen) return;
    _fullScreen = false;
    emit changed();
}

void NowPlayingController::clearPanels() {
    if (!_queuePanelOpen && !_lyricsPanelOpen) return;
    _queuePanelOpen = _lyricsPanelOpen = false;
    emit changed();
}

} // namespace qh
