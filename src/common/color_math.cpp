/*
 * Computes derived colours and measures their contrast, without keeping any state. Inputs are
 * converted to RGB first, so colours given in another model such as HSV work too. deepenedFor
 * builds on the others, mixing with lerp and testing each mix with contrastRatio.
 */
#include "common/color_math.h"

#include <algorithm>
#include <cmath>

namespace qh {

QColor ColorMath::withOpacity(const QColor &color, double opacity) {
    const int alpha = int(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0)));
    QColor c = color.toRgb();
    c.setAlpha(alpha);
    return c;
}

QColor ColorMath::blend(const QColor &foreground, const QColor &background) {
    const QColor fg = foreground.toRgb();
    const QColor bg = background.toRgb();
    const int alpha = fg.alpha();
    // Also keeps outAlpha below above zero, so the divisions are defined.
    if (alpha == 0) return bg;
    const int inv = 255 - alpha;
    int backAlpha = bg.alpha();
    if (backAlpha == 255) {
        return QColor((alpha * fg.red() + inv * bg.red()) / 255, (alpha * fg.green() + inv * bg.green()) / 255,
                      (alpha * fg.blue() + inv * bg.blue()) / 255, 255);
    }
    // The background counts only where the foreground lets it through: alpha 128 over alpha 128
    // leaves 128 × 127 / 255 = 63, and 191 in all.
    backAlpha = (backAlpha * inv) / 255;
    const int outAlpha = alpha + backAlpha;
    return QColor((fg.red() * alpha + bg.red() * backAlpha) / outAlpha,
                  (fg.green() * alpha + bg.green() * backAlpha) / outAlpha,
                  (fg.blue() * alpha + bg.blue() * backAlpha) / outAlpha, outAlpha);
}

QColor ColorMath::lerp(const QColor &a, const QColor &b, double t) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    auto channel = [t](int p, int q) { return std::clamp(int(p + (q - p) * t), 0, 255); };
    return QColor(channel(x.red(), y.red()), channel(x.green(), y.green()), channel(x.blue(), y.blue()),
                  channel(x.alpha(), y.alpha()));
}

double ColorMath::relativeLuminance(const QColor &color) {
    const QColor c = color.toRgb();
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double ColorMath::contrastRatio(const QColor &a, const QColor &b) {
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero; black on white gives 1.05 / 0.05 = 21.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor ColorMath::deepenedFor(const QColor &fill, const QColor &text, double ratio) {
    QColor out = fill.toRgb();
    const QColor opaque = out;
    // Each step mixes from the original fill, so truncation does not add up. When no step reaches
    // the ratio, the result is black.
    for (int step = 1; step <= 100 && contrastRatio(out, text) < ratio; ++step) out = lerp(opaque, black(), step / 100.0);
    // Mixing toward opaque black also moves the alpha, so the fill's own is put back.
    out.setAlpha(opaque.alpha());
    return out;
}

} // namespace qh
