#pragma once
#include <QColor>

namespace qh {

// The colour arithmetic the colour tables are written in: 8-bit channels, the same rounding
// everywhere, so a derived colour comes out as the exact ARGB value the tables give.
class ColorMath {
public:
    // The colour with its alpha replaced by round(255 × opacity) (halves away from zero).
    static QColor withOpacity(const QColor &color, double opacity);
    // foreground composited over background (source-over), integer channels truncated.
    static QColor blend(const QColor &foreground, const QColor &background);
    // The colour t of the way from a to b, each channel truncated and held within 0..255.
    static QColor lerp(const QColor &a, const QColor &b, double t);
    // Shorthand for QColor::fromRgba, so tables can be written as 0xAARRGGBB.
    static QColor argb(quint32 value) { return QColor::fromRgba(value); }
    // WCAG 2.x relative luminance and contrast ratio of opaque sRGB colours.
    static double relativeLuminance(const QColor &color);
    static double contrastRatio(const QColor &a, const QColor &b);
    // The fill, darkened toward black just enough that `text` on it reaches `ratio`.
    static QColor deepenedFor(const QColor &fill, const QColor &text, double ratio);
    static QColor white() { return argb(0xFFFFFFFF); }
    static QColor black() { return argb(0xFF000000); }
};

} // namespace qh
