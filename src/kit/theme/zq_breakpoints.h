#pragma once
#include <QSizeF>

namespace qh {

class ZqBreakpoints {
public:
    // The design size handed to the screen-size scaler: the window size itself on the
    // desktop (so every design unit is a logical pixel), 375 × 825 for a window not laid out.
    static QSizeF designSizeFor(qreal width, qreal height) {
        if (width <= 0 || height <= 0) return QSizeF(375, 825);
        return QSizeF(width, height);
    }
};

} // namespace qh
