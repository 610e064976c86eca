/*
 * Keeps the open flag of the music overlay in one permanent registry object, which C++ and QML
 * both reach through instance(). Opening or closing twice sends no second signal.
 */
#include "shell/workspace/music/music_studio_popup.h"

#include <algorithm>
#include "shell/shell_controller.h"
#include "platform/registry/registry.h"

namespace qh {

MusicStudioPopup &MusicStudioPopup::instance() {
    return *platform::Registry::instance().obtain<MusicStudioPopup>(
        [] { return std::shared_ptr<MusicStudioPopup>(new MusicStudioPopup); }, {.permanent = true});
}

MusicStudioPopup *MusicStudioPopup::create(QQmlEngine *, QJSEngine *) { return &instance(); }

void MusicStudioPopup::open() {
    if (_isOpen) return;
    _isOpen = true;
    emit isOpenChanged();
}

void MusicStudioPopup::close() {
    if (!_isOpen) return;
    _isOpen = false;
    emit isOpenChanged();
}

void MusicStudioPopup::generationStarted() {
    close();
    DesktopShellController::ensureRegistered().go(ZqDest::music);
}

// A window 800 high gives 704; one 450 high gives 354, raised to 400.
double MusicStudioPopup::panelHeight(double windowHeight) { return std::clamp(windowHeight - 96, 400.0, 900.0); }

} // namespace qh
