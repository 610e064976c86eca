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
    if (alpha == 0) return bg;
    const int inv = 255 - alpha;
    int backAlpha = bg.alpha();
    if (backAlpha == 255) {
        return QColor((alpha * fg.red() + inv * bg.red()) / 255, (alpha * fg.green() + inv * bg.green()) / 255,
                      (alpha * fg.blue() + inv * bg.blue()) / 255, 255);
    }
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

} // namespace qh
