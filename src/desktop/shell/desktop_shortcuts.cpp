/*
 * Tells whether typing goes into a text field and whether a layer lies over the page, closes the
 * top layer and opens the agent dock. The layers are the command palette and the context rail,
 * whose state is read from their own objects at each call.
 */
#include "desktop/shell/desktop_shortcuts.h"

#include <QQuickItem>
#include "desktop/agent/agent_dock_controller.h"
#include "desktop/desktop_entry.h"
#include "desktop/shell/command_palette.h"
#include "desktop/shell/shell_controller.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

DesktopShortcuts::DesktopShortcuts(QObject *parent) : QObject(parent) {}

// Walks up from the focused item, so a focused child of a text control counts as well. No focus
// gives false.
bool DesktopShortcuts::keyboardIsInATextField(QQuickItem *focused) {
    for (QQuickItem *item = focused; item; item = item->parentItem()) {
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            // A read-only text is not a place to type in.
            return !item->property("readOnly").toBool();
        }
    }
    return false;
}

bool DesktopShortcuts::hasLayer() {
    if (ZqCommandPalette::instance().isOpen()) return true;
    return DesktopShellController::ensureRegistered().contextRailChild() != nullptr;
}

// Closes one layer per call, the palette before the rail; false means there was nothing to close.
bool DesktopShortcuts::dismissTopLayer() {
    auto &palette = ZqCommandPalette::instance();
    if (palette.isOpen()) {
        palette.close();
        return true;
    }
    auto &shell = DesktopShellController::ensureRegistered();
    if (shell.contextRailChild()) {
        shell.hideContextRail();
        return true;
    }
    return false;
}

void DesktopShortcuts::toggleAgentDock() {
    // The dock's open shows the agent destination (wired by the desktop entry).
    DesktopEntry::ensureShellController();
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[shortcuts] agent dock"));
}

} // namespace qh
