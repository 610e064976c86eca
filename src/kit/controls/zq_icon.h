#pragma once
#include <QString>

namespace qh {

// An inline stroke icon whose outline the caller supplies; the stroke thins as it grows.
class ZqIcon {
public:
    // 1.9 up to 15, 1.75 above 15 and below 28, 1.6 from 28.
    static double strokeWidthFor(double size);
    static QString svgFor(const QString &outline, double size);
};

} // namespace qh
