/*
 * Forwards QML's calls to the glyph and logo tables and turns their answers into values QML can
 * hold: a missing SVG becomes "", a missing icon an empty map, a found icon a map with its
 * character as text. It keeps no state, so each call looks its key up afresh.
 */
#include "kit/controls/glyph_catalog.h"

#include <QFile>
#include "kit/controls/editor_glyph.h"
#include "kit/controls/platform_logo.h"
#include "kit/controls/zq_nav_glyph.h"

namespace qh {

QString GlyphCatalog::editorSvg(const QString &surface) const { return EditorGlyph::svgFor(surface).value_or(QString()); }

bool GlyphCatalog::isEditorSurface(const QString &surface) const { return EditorGlyph::isEditorSurface(surface); }

QString GlyphCatalog::navSvg(const QString &glyph, double strokeWidth) const {
    return ZqNavGlyph::svgFor(glyph, strokeWidth).value_or(QString());
}

QVariantMap GlyphCatalog::platformIcon(const QString &platform) const {
    const auto icon = PlatformLogo::iconFor(platform);
    if (!icon) return {};
    const char32_t cp = icon->codePoint;
    return {{QStringLiteral("text"), QString::fromUcs4(&cp, 1)},
            {QStringLiteral("family"), icon->fontFamily},
            {QStringLiteral("weight"), icon->weight}};
}

QColor GlyphCatalog::platformColor(const QString &platform, bool light, int colorTheme) const {
    // QML passes the theme as a plain int, so the range is checked before the cast: -1 or 3 gives
    // oceanBlue.
    const auto theme = colorTheme >= 0 && colorTheme <= 2 ? AppColorTheme(colorTheme) : AppColorTheme::oceanBlue;
    return PlatformLogo::colorFor(platform, light ? Brightness::light : Brightness::dark, theme);
}

double GlyphCatalog::platformOpacity(bool dimmed) const { return PlatformLogo::opacity(dimmed); }

QString GlyphCatalog::logoSource() const {
    // QFile wants the ":/" form of a resource path and QML the "qrc:/" form, hence the prefix
    // added once the file is found.
    const QString path = QStringLiteral(":/Quarnhold/") + PlatformLogo::logoAsset();
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

} // namespace qh
