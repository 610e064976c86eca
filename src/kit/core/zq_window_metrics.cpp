/*
 * Filters window sizes through a remembered last good size, so that a collapsed window does not
 * reach the layout.
 */
#include "kit/core/zq_window_metrics.h"

#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct LastGoodWindowSize {
    QSizeF size = ZqWindowMetrics::InitialGoodSize;
};
} // namespace

bool ZqWindowMetrics::isDegenerate(const QSizeF &size) {
    return size.width() < DegenerateBelow || size.height() < DegenerateBelow;
}

QSizeF ZqWindowMetrics::resolve(const QSizeF &size) {
    QSizeF &lastGood = platform::processInstance<LastGoodWindowSize>().size;
    if (isDegenerate(size)) return lastGood;
    // Sizes in between are passed on but not remembered: 300x200 is returned as it is, yet a later
    // 10x10 gives the earlier good size.
    if (size.width() >= GoodAtLeast.width() && size.height() >= GoodAtLeast.height()) lastGood = size;
    return size;
}

bool ZqWindowMetrics::rebuildFactor(const QSizeF &oldSize, const QSizeF &newSize) {
    if (isDegenerate(newSize)) return false;
    return oldSize != newSize;
}

} // namespace qh
