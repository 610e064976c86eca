/*
 * Holds a fixed table of colour themes and builds gradient configs from it. fromTheme and
 * lightEntry pick a row by enum value, then make() fills a config from the dark or the light
 * triple.
 */
#include "services/theme/theme_gradient_config.h"

#include "common/color_math.h"

namespace qh {

namespace {

struct Row {
    quint32 dark[3];
    quint32 light[3];
    const char *name;
    MaterialIcon icon;
};

// Rows are found by position, so their order must follow the numeric values of AppColorTheme. Any
// other value falls back to row 0, for example 7; an added row also needs the bound of 3 raised.
const Row &row(AppColorTheme theme) {
    static const Row rows[] = {
        {{0xFF08111D, 0xFF0F1D2D, 0xFF08111D}, {0xFFEEF4FB, 0xFFDDEAF7, 0xFFEEF4FB}, "Ocean Blue",
         {QStringLiteral("water_drop"), QStringLiteral("Material Icons"), 0xE798}},
        {{0xFF170C12, 0xFF22121B, 0xFF170C12}, {0xFFFBF0F4, 0xFFF5DFEA, 0xFFFBF0F4}, "Duzi Pink",
         {QStringLiteral("favorite_rounded"), QStringLiteral("Material Icons Round"), 0xE87D}},
        {{0xFF151008, 0xFF1E180F, 0xFF151008}, {0xFFFBF5EE, 0xFFF3E8D8, 0xFFFBF5EE}, "Warm Amber",
         {QStringLiteral("wb_sunny_rounded"), QStringLiteral("Material Icons Round"), 0xE430}},
    };
    const int i = int(theme);
    return rows[(i >= 0 && i < 3) ? i : 0];
}

ThemeGradientConfig make(const Row &r, const quint32 (&colors)[3]) {
    ThemeGradientConfig c;
    c.startColor = ColorMath::argb(colors[0]);
    c.middleColor = ColorMath::argb(colors[1]);
    c.endColor = ColorMath::argb(colors[2]);
    c.themeName = QString::fromUtf8(r.name);
    c.themeIcon = r.icon;
    return c;
}

} // namespace

QLinearGradient ThemeGradientConfig::gradient() const {
    QLinearGradient g(QPointF(0, 0), QPointF(1, 1));
    // Without ObjectMode the line from (0,0) to (1,1) would span about one pixel instead of the
    // whole box.
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0.0, startColor);
    g.setColorAt(0.5, middleColor);
    g.setColorAt(1.0, endColor);
    return g;
}

ThemeGradientConfig ThemeGradientConfig::fromTheme(AppColorTheme theme) {
    const Row &r = row(theme);
    return make(r, r.dark);
}

ThemeGradientConfig ThemeGradientConfig::lightEntry(AppColorTheme theme) {
    const Row &r = row(theme);
    return make(r, r.light);
}

} // namespace qh
