/*
 * Keeps the width the user chose apart from the width that fits, and derives the second from the
 * first on each read.
 */
#include "kit/widgets/zq_split_pane_controller.h"

#include <algorithm>

namespace qh {

void ZqSplitPaneController::setInitialLeftWidth(double w) {
    _initial = w;
    // Only the first value counts: the width is the pane's own from then on.
    if (!_initialSet) _leftWidth = w;
    _initialSet = true;
    emit changed();
}

void ZqSplitPaneController::setMinLeftWidth(double w) { _min = w; emit changed(); }
void ZqSplitPaneController::setMaxLeftWidth(double w) { _max = w; emit changed(); }
void ZqSplitPaneController::setAvailableWidth(double w) { _available = w; emit changed(); }

double ZqSplitPaneController::maxLeftFor(double available, double minLeft, double maxLeft) {
    const double roomy = available - kRightMinimum;
    // The left minimum wins when both do not fit; returning here also keeps std::clamp's bounds in
    // order. With limits 340 and 560, 600 available gives 340 and 800 gives 480.
    if (roomy < minLeft) return minLeft;
    return std::clamp(maxLeft, minLeft, roomy);
}

double ZqSplitPaneController::shownLeftWidth() const { return std::clamp(_leftWidth, _min, maxLeft()); }

void ZqSplitPaneController::dragStart() {
    _dragging = true;
    emit changed();
}

void ZqSplitPaneController::dragUpdate(double dx) {
    // Starts from the shown width, so the handle moves at once even when the stored width is
    // larger. dx is the movement since the last call.
    _leftWidth = std::clamp(shownLeftWidth() + dx, _min, maxLeft());
    emit changed();
}

void ZqSplitPaneController::dragEnd() {
    _dragging = false;
    emit changed();
}

} // namespace qh
