/*
 * Picks a toast's colours and icon by kind and brightness, and derives text, message and border
 * colours for an arbitrary background. The three derived colours all rest on isDark(), so they
 * switch together at one luminance.
 */
#include "kit/controls/toast_palette.h"

#include <cmath>
#include "common/color_math.h"

namespace qh {

namespace {
// Undoes the sRGB curve, since the luminance weights in isDark() hold for linear light only.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
} // namespace

ToastPalette ToastPalette::forKind(AppToastType type, bool light) {
    const auto c = [](quint32 v) { return ColorMath::argb(v); };
    switch (type) {
    case AppToastType::success:
        return light ? ToastPalette{c(0xFFE8F6EC), c(0xFF7BCF9D), c(0xFF1E7D46)}
                     : ToastPalette{c(0xFF11271C), c(0xFF2ECC71), c(0xFF7DFFB0)};
    case AppToastType::error:
        return light ? ToastPalette{c(0xFFFBEAEC), c(0xFFF19797), c(0xFFB84A55)}
                     : ToastPalette{c(0xFF2A1214), c(0xFFFF6B6B), c(0xFFFFA6A6)};
    case AppToastType::info:
        return light ? ToastPalette{c(0xFFEAF4FF), c(0xFF85BCE7), c(0xFF2C6A9E)}
                     : ToastPalette{c(0xFF101D2B), c(0xFF5DADE2), c(0xFF9ED0FF)};
    case AppToastType::warning:
        return light ? ToastPalette{c(0xFFFFF5E5), c(0xFFE8BE73), c(0xFFAA7A1D)}
                     : ToastPalette{c(0xFF2A2010), c(0xFFF5C26B), c(0xFFFFD88A)};
    }
    return {};
}

char32_t ToastPalette::iconCodePoint(AppToastType type) {
    switch (type) {
    case AppToastType::success: return 0xF058;
    case AppToastType::error: return 0xF057;
    case AppToastType::info: return 0xF05A;
    case AppToastType::warning: return 0xF071;
    }
    // A value none of the cases name shows the info icon.
    return 0xF05A;
}

bool ToastPalette::iconIsSolid(AppToastType type) {
    return type == AppToastType::info || type == AppToastType::warning;
}

QString ToastPalette::kindName(AppToastType type) {
    switch (type) {
    case AppToastType::success: return QStringLiteral("success");
    case AppToastType::error: return QStringLiteral("error");
    case AppToastType::info: return QStringLiteral("info");
    case AppToastType::warning: return QStringLiteral("warning");
    }
    return {};
}

bool ToastPalette::isDark(const QColor &background) {
    const double l = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF())
                     + 0.0722 * linear(background.blueF());
    // Dark means a luminance up to about 0.337, as the square root of 0.15 is 0.387. Grey 128 has
    // about 0.216 and gets white text; grey 160 has about 0.35 and gets dark text. Alpha is not
    // read, so a translucent background is judged as if opaque.
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

QColor ToastPalette::textColorForBackground(const QColor &background) {
    return isDark(background) ? ColorMath::argb(0xFFFFFFFF) : ColorMath::argb(0xFF18222E);
}

QColor ToastPalette::messageColorForBackground(const QColor &background) {
    // Slightly see-through white, so the message sits behind the fully white title colour and
    // takes on some of the background.
    return isDark(background) ? ColorMath::withOpacity(Qt::white, 0.88) : ColorMath::argb(0xFF405061);
}

QColor ToastPalette::borderColorForBackground(const QColor &background) {
    return isDark(background) ? ColorMath::withOpacity(Qt::white, 0.14) : ColorMath::withOpacity(Qt::black, 0.08);
}

bool ToastPalette::looksLikeError(const std::optional<QColor> &color) {
    if (!color) return false;
    const double r = color->red() / 255.0, g = color->green() / 255.0, b = color->blue() / 255.0;
    // Red must be strong and lead both others by more than 0.24. 0xFFFF6B6B passes (1.0 against
    // 0.42 + 0.24); the amber 0xFFF5C26B fails, its red of 0.961 being below 0.761 + 0.24. No
    // colour at all counts as no error.
    return r > 0.6 && r > g + 0.24 && r > b + 0.24;
}

} // namespace qh
