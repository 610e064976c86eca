/*
 * Keeps the person's wish and the hold a narrow page puts on it as two flags, and sends every
 * change through update, which signals only when the resulting visibility flips.
 */
#include "features/agent_chat/page/desktop_agent_sidebar.h"

#include "platform/registry/registry.h"

#include <QJSEngine>

namespace qh {

DesktopAgentSidebar *DesktopAgentSidebar::create(QQmlEngine *, QJSEngine *) {
    return &instance();
}

DesktopAgentSidebar &DesktopAgentSidebar::instance() {
    return *platform::Registry::instance().obtain<DesktopAgentSidebar>(
        [] { return std::shared_ptr<DesktopAgentSidebar>(new DesktopAgentSidebar); }, {.permanent = true});
}

void DesktopAgentSidebar::setVisible(bool visible) { update(visible, false); }

void DesktopAgentSidebar::fitWidth(double width) {
    if (!(width > 0)) return;  // not laid out yet
    const bool narrow = width < NarrowBelow;
    // Only crossing 700 acts: a list opened by hand at 650 stays open when the page shrinks to
    // 600.
    if (narrow == _narrow) return;
    _narrow = narrow;
    // Widening lifts the hold but leaves the wish, so a list closed by hand stays closed.
    update(_wanted, narrow && _wanted);
}

void DesktopAgentSidebar::update(bool wanted, bool held) {
    const bool was = visible();
    _wanted = wanted;
    _held = held;
    if (visible() != was) emit visibleChanged();
}

bool DesktopAgentSidebar::handleHistoryButton(bool windowInDock) {
    if (windowInDock) return true;
    toggle();
    return false;
}

} // namespace qh
