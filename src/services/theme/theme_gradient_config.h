#pragma once
#include <QColor>
#include <QLinearGradient>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include "services/theme/app_theme_enums.h"

namespace qh {

// A glyph of the Material Icons fonts, drawn by code point in the named family.
struct MaterialIcon {
    QString name;          // "water_drop"
    QString fontFamily;    // "Material Icons" or "Material Icons Round"
    char32_t codePoint = 0;
    bool operator==(const MaterialIcon &) const = default;
};

// A colour theme's background gradient and how the theme is shown in the picker.
class ThemeGradientConfig {
    Q_GADGET
    QML_VALUE_TYPE(themeGradientConfig)
    Q_PROPERTY(QColor startColor MEMBER startColor CONSTANT)
    Q_PROPERTY(QColor middleColor MEMBER middleColor CONSTANT)
    Q_PROPERTY(QColor endColor MEMBER endColor CONSTANT)
    Q_PROPERTY(QString themeName MEMBER themeName CONSTANT)
    Q_PROPERTY(QString themeIconText READ themeIconText CONSTANT)
    Q_PROPERTY(QString themeIconFamily READ themeIconFamily CONSTANT)
public:
    QColor startColor;
    QColor middleColor;
    QColor endColor;
    QString themeName;
    MaterialIcon themeIcon;

    // Top-left to bottom-right of the painted box (object bounding mode) through the three
    // colours at 0, 0.5 and 1.
    QLinearGradient gradient() const;
    QString themeIconText() const { return QString::fromUcs4(&themeIcon.codePoint, 1); }
    QString themeIconFamily() const { return themeIcon.fontFamily; }

    // The dark-table entry of the theme (oceanBlue for an unknown value).
    static ThemeGradientConfig fromTheme(AppColorTheme theme);
    static ThemeGradientConfig darkEntry(AppColorTheme theme) { return fromTheme(theme); }
    static ThemeGradientConfig lightEntry(AppColorTheme theme);

    bool operator==(const ThemeGradientConfig &) const = default;
};

} // namespace qh
