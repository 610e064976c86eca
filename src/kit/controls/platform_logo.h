#pragma once
#include <QColor>
#include <QString>
#include <optional>
#include "services/theme/app_theme_enums.h"

namespace qh {

// The logo of a social platform in its brand colour: a Font Awesome glyph, or for the
// product's own feed its logo image.
class PlatformLogo {
public:
    struct Icon {
        char32_t codePoint = 0;
        QString fontFamily;  // "Font Awesome 6 Brands" or "Font Awesome 6 Free" (solid, weight 900)
        int weight = 400;
        bool operator==(const Icon &) const = default;
    };

    static QString normalize(const QString &platform) { return platform.trimmed().toLower(); }
    // None only for the product's own platform, which shows logoAsset().
    static std::optional<Icon> iconFor(const QString &platform);
    static QColor colorFor(const QString &platform, Brightness brightness, AppColorTheme theme);
    // The same, reading brightness and colour theme from the registry's theme service.
    static QColor colorFor(const QString &platform);
    static QString logoAsset() { return QStringLiteral("assets/images/logo.png"); }

    static constexpr double iconScale = 0.92;      // the glyph's size within the box
    static constexpr double fallbackScale = 0.7;   // the circle drawn when the logo image is missing
    static double opacity(bool dimmed) { return dimmed ? 0.4 : 1.0; }
};

} // namespace qh
