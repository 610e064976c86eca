/*
 * Copies the navigator's depth to the shell controller, once at construction and again after every
 * stack change.
 */
#include "shell/zq_nav_observer.h"

#include "shell/shell_controller.h"
#include "platform/registry/navigator.h"

namespace qh {

ZqNavObserver::ZqNavObserver(platform::Navigator &navigator, QObject *parent) : QObject(parent), _navigator(navigator) {
    connect(&navigator, &platform::Navigator::stackChanged, this, &ZqNavObserver::publish);
    publish();
}

void ZqNavObserver::publish() {
    _depth = _navigator.depth();
    // Without a registered shell only _depth is updated; an empty stack reaches the shell as 1.
    if (auto shell = platform::Registry::instance().tryFind<DesktopShellController>())
        shell->setRouteDepth(_depth > 0 ? _depth : 1);
}

} // namespace qh
