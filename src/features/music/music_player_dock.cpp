/*
 * Relays the library controller's expanded state and change signal to a music page; the controller
 * is held weakly, so once it is destroyed the dock reads as not expanded and expanding does
 * nothing.
 */
#include "features/music/music_player_dock.h"

#include "features/music/music_library_controller.h"

namespace qh {

MusicPlayerDock::MusicPlayerDock(QObject *parent) : MusicPlayerDock(&MusicLibraryController::getOrCreate(), parent) {}

MusicPlayerDock::MusicPlayerDock(MusicLibraryController *controller, QObject *parent) : QObject(parent), _controller(controller) {
    connect(controller, &MusicLibraryController::changed, this, &MusicPlayerDock::changed);
}

bool MusicPlayerDock::expanded() const { return _controller && _controller->playerExpanded(); }

void MusicPlayerDock::expand() {
    if (_controller) _controller->expandPlayer();
}

} // namespace qh
