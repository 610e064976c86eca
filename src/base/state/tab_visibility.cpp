/*
 * Stores a tab's visibility flag and finds the marker that governs an item.
 */
#include "base/state/tab_visibility.h"

namespace qh {

void TabVisibility::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    emit activeChanged();
}

// The nearest marker decides, even under an inactive outer one; a null item gives true.
bool TabVisibility::isActive(const QQuickItem *item) {
    for (const QQuickItem *it = item; it; it = it->parentItem()) {
        if (auto marker = qobject_cast<const TabVisibility *>(it)) return marker->active();
    }
    return true;
}

} // namespace qh
