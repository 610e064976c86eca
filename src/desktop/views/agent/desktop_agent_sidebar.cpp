/*
 * Keeps whether the agent sidebar is visible and lets the history button toggle it; QML and C++
 * share one instance, which is never deleted here and so must stay out of the QML engine's
 * ownership.
 */
#include "desktop/views/agent/desktop_agent_sidebar.h"

#include <QJSEngine>

namespace qh {

DesktopAgentSidebar *DesktopAgentSidebar::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

DesktopAgentSidebar &DesktopAgentSidebar::instance() {
    static auto *sidebar = new DesktopAgentSidebar;
    return *sidebar;
}

void DesktopAgentSidebar::setVisible(bool visible) {
    if (visible == _visible) return;
    _visible = visible;
    emit visibleChanged();
}

bool DesktopAgentSidebar::handleHistoryButton(bool windowInDock) {
    // True means the sidebar was left alone; false means it has already been toggled.
    if (windowInDock) return true;
    toggle();
    return false;
}

} // namespace qh
