/*
 * Holds the current track id and the player's shown and expanded flags. The setters share one
 * changed() signal and send it only when a value really differs, so writing the same value back
 * from a binding starts no loop.
 */
#include "features/main/view/music/music_library_controller.h"

namespace qh {

MusicLibraryController::MusicLibraryController(QObject *parent) : QObject(parent) {}
MusicLibraryController::~MusicLibraryController() = default;

void MusicLibraryController::setCurrentTrackId(const QString &id) {
    if (_currentTrackId == id) return;
    _currentTrackId = id;
    emit changed();
}

void MusicLibraryController::setPlayerShown(bool shown) {
    if (_playerShown == shown) return;
    _playerShown = shown;
    emit changed();
}

void MusicLibraryController::setPlayerExpanded(bool expanded) {
    if (_playerExpanded == expanded) return;
    _playerExpanded = expanded;
    emit changed();
}

} // namespace qh
