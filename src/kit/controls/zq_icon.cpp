/*
 * Chooses a stroke width by icon size and wraps the caller's outline, inserted as it is, in a
 * white-stroked SVG document on a 24-unit grid, so the outline must already be valid SVG markup.
 */
#include "kit/controls/zq_icon.h"

#include "kit/controls/glyph_svg.h"

namespace qh {

double ZqIcon::strokeWidthFor(double size) {
    if (size <= 15) return 1.9;
    if (size < 28) return 1.75;
    return 1.6;
}

QString ZqIcon::svgFor(const QString &outline, double size) {
    return QStringLiteral("<svg xmlns=\"") + GlyphSvg::svgNamespace()
           + QStringLiteral("\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"")
           + GlyphSvg::decimal(strokeWidthFor(size)) + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">")
           + outline + QStringLiteral("</svg>");
}

} // namespace qh
