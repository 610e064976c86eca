/*
 * Turns a millisecond count from QML into duration text, treating NaN, infinite and negative input
 * as zero.
 */
#include "desktop/widgets/zq_duration.h"

#include <cmath>
#include "desktop/widgets/zq_media_grid_delegate.h"

namespace qh {

QString ZqDuration::format(double milliseconds) const {
    if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
    return zqFormatDuration(std::chrono::microseconds(static_cast<long long>(milliseconds * 1000)));
}

} // namespace qh
