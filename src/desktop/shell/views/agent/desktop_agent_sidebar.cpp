/*
 * Keeps one process-wide flag for the agent page's sidebar and tells listeners only when its value
 * really changes.
 */
#include "desktop/shell/views/agent/desktop_agent_sidebar.h"

#include "platform/registry/registry.h"

#include <QJSEngine>

namespace qh {

DesktopAgentSidebar *DesktopAgentSidebar::create(QQmlEngine *, QJSEngine *) {
    return &instance();
}

DesktopAgentSidebar &DesktopAgentSidebar::instance() {
    // The lambda calls the private constructor, which obtain() could not reach by itself.
    return *platform::Registry::instance().obtain<DesktopAgentSidebar>(
        [] { return std::shared_ptr<DesktopAgentSidebar>(new DesktopAgentSidebar); }, {.permanent = true});
}

void DesktopAgentSidebar::setVisible(bool visible) {
    if (visible == _visible) return;
    _visible = visible;
    emit visibleChanged();
}

bool DesktopAgentSidebar::handleHistoryButton(bool windowInDock) {
    if (windowInDock) return true;
    toggle();
    return false;
}

} // namespace qh
