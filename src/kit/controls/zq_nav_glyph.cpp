/*
 * Looks up a glyph's inner SVG elements by exact key and wraps them in a document with the given
 * stroke width; an unknown key gives nullopt from both methods, so callers must handle a missing
 * glyph.
 */
#include "kit/controls/zq_nav_glyph.h"

#include "kit/controls/glyph_svg.h"

namespace qh {

std::optional<QString> ZqNavGlyph::innerElements(const QString &key) {
    if (key == u"lotus")
        return QStringLiteral(
            R"(<circle cx="12" cy="4.9" r="2.5"/><path d="M12 10c-3 0-5.6 1.7-6.9 4.2-.45.85.07 1.85 1.02 2.05 1.83.39 3.82.6 5.88.6s4.05-.21 5.88-.6c.95-.2 1.47-1.2 1.02-2.05C17.6 11.7 15 10 12 10z"/><path d="M6.3 19.6c1.75.45 3.68.7 5.7.7s3.95-.25 5.7-.7"/>)");
    return std::nullopt;
}

std::optional<QString> ZqNavGlyph::svgFor(const QString &key, double strokeWidth) {
    const auto inner = innerElements(key);
    if (!inner) return std::nullopt;
    return GlyphSvg::currentColorDocument(*inner, GlyphSvg::decimal(strokeWidth));
}

} // namespace qh
