/*
 * Evaluates the fade's easing: t = 0.5 gives 0.875 forward, 0.125 in reverse.
 */
#include "widgets/zq_page_route.h"

namespace qh {

double ZqPageRoute::opacityAt(double t, bool reverse) {
    return QEasingCurve(reverse ? reverseCurve() : forwardCurve()).valueForProgress(t);
}

} // namespace qh
