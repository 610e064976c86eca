/*
 * Decides what the shell's chords do from the present state of the palette, the studio popup, the
 * player, the context rail, the dock and the focused item. hasLayer and dismissTopLayer test the
 * same conditions, one to report and one to act, so a layer added to one belongs in the other too.
 * The text field test feeds the Space test, which in turn gates play and pause. No state is kept
 * here between calls.
 */
#include "shell/desktop_shortcuts.h"

#include <QQuickItem>
#include "kit/agent/agent_dock_controller.h"
#include "kit/core/desktop_window_service.h"
#include "kit/player/now_playing_controller.h"
#include "shell/workspace/music/music_studio_popup.h"
#include "kit/voice/desktop_voice_service.h"
#include "shell/desktop_entry.h"
#include "shell/command_palette.h"
#include "shell/shell_controller.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

DesktopShortcuts::DesktopShortcuts(QObject *parent) : QObject(parent) {}

bool DesktopShortcuts::keyboardIsInATextField(QQuickItem *focused) {
    // Climbs from the focused item through its parents; the nearest text item decides, so a
    // read-only one ends the search with false.
    for (QQuickItem *item = focused; item; item = item->parentItem()) {
        // Matched by class name, since these Qt Quick classes have no public header; controls
        // derived from them, such as TextField and TextArea, match as well.
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            // A read-only text is not a place to type in.
            return !item->property("readOnly").toBool();
        }
    }
    return false;
}

namespace {
bool windowInDock() {
    const DesktopWindowService *window = DesktopWindowService::registered();
    return window && window->mode() == ZqWindowMode::dock;
}
} // namespace

bool DesktopShortcuts::hasLayer() {
    const NowPlayingController *player = NowPlayingController::registered();
    return ZqCommandPalette::instance().isOpen() || MusicStudioPopup::instance().isOpen() ||
           (player && (player->fullScreen() || player->fullPlayerOpen())) ||
           DesktopShellController::ensureRegistered().contextRailChild() != nullptr || windowInDock();
}

// Each branch closes one layer and returns: with the palette and the full player both open, the
// first press closes the palette and the next one the player.
bool DesktopShortcuts::dismissTopLayer() {
    auto &palette = ZqCommandPalette::instance();
    if (palette.isOpen()) {
        palette.close();
        return true;
    }
    if (MusicStudioPopup::instance().isOpen()) {
        MusicStudioPopup::instance().close();
        return true;
    }
    if (NowPlayingController *player = NowPlayingController::registered()) {
        // Full screen is left first; a full player still open after that takes another press.
        if (player->fullScreen()) {
            player->exitFullScreen();
            return true;
        }
        if (player->fullPlayerOpen()) {
            player->collapseFullPlayer();
            return true;
        }
    }
    auto &shell = DesktopShellController::ensureRegistered();
    if (shell.contextRailChild()) {
        if (NowPlayingController *player = NowPlayingController::registered()) player->clearPanels();
        shell.hideContextRail();
        return true;
    }
    if (windowInDock()) {
        platform::fireAndForget(AgentDockController::instance().collapse(), QStringLiteral("[shortcuts] dock"));
        return true;
    }
    return false;
}

void DesktopShortcuts::toggleAgentDock() {
    // The dock's open shows the agent destination (wired by the desktop entry).
    DesktopEntry::ensureShellController();
    // The mode at the moment of the key press picks the direction; neither call is waited for.
    if (windowInDock()) {
        platform::fireAndForget(AgentDockController::instance().collapse(), QStringLiteral("[shortcuts] agent dock"));
        return;
    }
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[shortcuts] agent dock"));
}

void DesktopShortcuts::dictate() { DesktopVoiceService::instance().pushToTalk(); }

bool DesktopShortcuts::spaceBelongsToFocus(QQuickItem *focused) {
    // An item that Tab can reach keeps Space for itself. Without focus both halves are false, so
    // Space is free.
    return keyboardIsInATextField(focused) || (focused && focused->activeFocusOnTab());
}

bool DesktopShortcuts::canPlayPause(QQuickItem *focused) {
    const NowPlayingController *player = NowPlayingController::registered();
    return !spaceBelongsToFocus(focused) && player && player->hasCurrentTrack();
}

} // namespace qh
