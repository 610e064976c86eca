#pragma once
#include <QString>
#include <optional>

namespace qh {

// Navigation glyphs drawn from the application's own outlines ("lotus").
class ZqNavGlyph {
public:
    // Keys are taken as they are (no trimming or case folding).
    static std::optional<QString> innerElements(const QString &key);
    static std::optional<QString> svgFor(const QString &key, double strokeWidth);
};

} // namespace qh
