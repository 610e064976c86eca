/*
 * Splits an icon identifier into font family and ligature by its suffix.
 */
#include "common/widgets/material_glyph.h"

namespace qh {

namespace {
const QString kRounded = QStringLiteral("_rounded");
const QString kOutlined = QStringLiteral("_outlined");
}

QString MaterialGlyph::family(const QString &identifier) {
    return identifier.endsWith(kRounded) ? QStringLiteral("Material Icons Round") : QStringLiteral("Material Icons");
}

QString MaterialGlyph::ligature(const QString &identifier) {
    // "search_rounded" loses its last 8 characters and gives "search"; an identifier with neither
    // suffix comes back unchanged.
    if (identifier.endsWith(kRounded)) return identifier.chopped(kRounded.size());
    if (identifier.endsWith(kOutlined)) return identifier.chopped(kOutlined.size());
    return identifier;
}

} // namespace qh
