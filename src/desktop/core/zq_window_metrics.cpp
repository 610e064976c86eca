/*
 * Filters window sizes so that layout never works from a collapsed one, using a remembered last
 * good size.
 */
#include "desktop/core/zq_window_metrics.h"

namespace qh {

bool ZqWindowMetrics::isDegenerate(const QSizeF &size) {
    return size.width() < DegenerateBelow || size.height() < DegenerateBelow;
}

QSizeF ZqWindowMetrics::resolve(const QSizeF &size) {
    if (isDegenerate(size)) return _lastGood;
    // Small but usable sizes are returned without being remembered; both sides must reach
    // GoodAtLeast to replace the fallback.
    if (size.width() >= GoodAtLeast.width() && size.height() >= GoodAtLeast.height()) _lastGood = size;
    return size;
}

bool ZqWindowMetrics::rebuildFactor(const QSizeF &oldSize, const QSizeF &newSize) {
    if (isDegenerate(newSize)) return false;
    return oldSize != newSize;
}

void ZqWindowMetrics::resetForTesting() { _lastGood = InitialGoodSize; }

} // namespace qh
