/*
 * Finds the PageEvents among a navigator's direct children, or creates it on first request, so
 * callers share one.
 */
#include "platform/registry/page_events.h"

#include "platform/registry/navigator.h"

namespace qh::platform {

PageEvents &PageEvents::of(Navigator &navigator) {
    if (auto *events = navigator.findChild<PageEvents *>(QString(), Qt::FindDirectChildrenOnly)) return *events;
    return *new PageEvents(&navigator);
}

} // namespace qh::platform
