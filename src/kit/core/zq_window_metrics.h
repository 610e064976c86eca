#pragma once
#include <QSizeF>

namespace qh {

// Keeps a momentarily tiny window from collapsing the layout: degenerate sizes are replaced
// by the last good one, kept for the process in the registry (the screen scaler pins the
// layout at it, ZqPinnedMetrics a parked window's). UI thread only.
class ZqWindowMetrics {
public:
    ZqWindowMetrics() = delete;

    static constexpr double DegenerateBelow = 32;
    static constexpr QSizeF InitialGoodSize{1440, 920};
    static constexpr QSizeF GoodAtLeast{320, 400};

    static bool isDegenerate(const QSizeF &size);
    // A degenerate size gives the last good size; a size of at least 320 × 400 becomes the
    // last good size; others pass unchanged.
    static QSizeF resolve(const QSizeF &size);
    // False when the new size is degenerate, else whether the size changed.
    static bool rebuildFactor(const QSizeF &oldSize, const QSizeF &newSize);
};

} // namespace qh
