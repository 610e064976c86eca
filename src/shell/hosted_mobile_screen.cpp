/*
 * Replaces an infinite or NaN side with 0: infinity by 600 becomes 0 by 600.
 */
#include "shell/hosted_mobile_screen.h"

#include <cmath>

namespace qh {

QSizeF HostedMobileScreenMetrics::screenSizeFor(double maxWidth, double maxHeight) {
    const auto bounded = [](double v) { return std::isfinite(v) ? v : 0.0; };
    return QSizeF(bounded(maxWidth), bounded(maxHeight));
}

} // namespace qh
