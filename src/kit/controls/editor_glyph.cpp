/*
 * Maps an editor surface key to its glyph: the key is normalised, looked up among fixed shape
 * fragments, and the fragment is wrapped into a whole SVG document. An unknown key gives an empty
 * optional at both levels, so callers can test for it instead of receiving an empty drawing.
 */
#include "kit/controls/editor_glyph.h"

#include "kit/controls/glyph_svg.h"

namespace qh {

// " Board " becomes "board"; the lookup compares with lower-case literals, so new keys must be
// written in lower case.
QString EditorGlyph::normalizeKey(const QString &key) { return key.trimmed().toLower(); }

std::optional<QString> EditorGlyph::innerElements(const QString &key) {
    const QString k = normalizeKey(key);
    // Held once because two keys, video and studio, share it.
    static const QString film = QStringLiteral(
        R"(<rect width="18" height="18" x="3" y="3" rx="2"/><path d="M7 3v18"/><path d="M3 7.5h4"/><path d="M3 12h18"/><path d="M3 16.5h4"/><path d="M17 3v18"/><path d="M17 7.5h4"/><path d="M17 16.5h4"/>)");
    if (k == u"board")
        return QStringLiteral(
            R"(<rect x="2" y="3.2" width="20" height="13.2" rx="2.6"/><path d="M6.3 12.4 9.1 7.9 11.3 11.6 13.5 7.9 15.6 11.6 17.8 9"/><path d="M9.9 16.4v1.5a1.2 1.2 0 0 0 1.2 1.2h1.8a1.2 1.2 0 0 0 1.2-1.2v-1.5"/>)");
    if (k == u"video" || k == u"studio") return film;
    if (k == u"music")
        return QStringLiteral(R"(<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/>)");
    if (k == u"image")
        return QStringLiteral(
            R"(<rect width="18" height="18" x="3" y="3" rx="2"/><circle cx="9" cy="9" r="2"/><path d="m21 15-3.1-3.1a2 2 0 0 0-2.8 0L6 21"/>)");
    return std::nullopt;
}

std::optional<QString> EditorGlyph::svgFor(const QString &key) {
    const auto inner = innerElements(key);
    if (!inner) return std::nullopt;
    return GlyphSvg::currentColorDocument(*inner, QStringLiteral("2.6"));
}

} // namespace qh
