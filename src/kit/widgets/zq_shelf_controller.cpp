/*
 * Tracks hover and scroll position for a shelf's arrows, and computes where an arrow press scrolls
 * to.
 */
#include "kit/widgets/zq_shelf_controller.h"

#include <algorithm>

namespace qh {

void ZqShelfController::setHovering(bool hovering) {
    if (hovering == _hovering) return;
    _hovering = hovering;
    emit changed();
}

void ZqShelfController::onScroll(double pixels, double maxScrollExtent) {
    // Both flags hold when the list fits: an extent of 0 at position 0 hides both arrows.
    const bool atStart = pixels <= 4;
    const bool atEnd = pixels >= maxScrollExtent - 4;
    if (atStart == _atStart && atEnd == _atEnd) return;
    _atStart = atStart;
    _atEnd = atEnd;
    emit changed();
}

double ZqShelfController::nudgeStep(double viewportWidth, double itemWidth) {
    // Viewport 1000 and item 180 step 820; viewport 150 steps 180, one whole item.
    return std::min(std::max(viewportWidth - itemWidth, itemWidth), 2000.0);
}

double ZqShelfController::nudgeTarget(double pixels, double viewportWidth, double itemWidth, double maxScrollExtent,
                                      int direction) {
    const double target = pixels + nudgeStep(viewportWidth, itemWidth) * direction;
    // std::clamp needs its upper bound not below 0, hence the inner max.
    return std::clamp(target, 0.0, std::max(0.0, maxScrollExtent));
}

} // namespace qh
