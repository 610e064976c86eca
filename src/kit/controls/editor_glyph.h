#pragma once
#include <QString>
#include <optional>

namespace qh {

// The stroke glyph of an editor surface (board, video, studio, music, image).
class EditorGlyph {
public:
    // A missing key counts as empty; keys are trimmed and lower-cased.
    static QString normalizeKey(const QString &key);
    static bool isEditorSurface(const QString &key) { return innerElements(key).has_value(); }
    static std::optional<QString> innerElements(const QString &key);
    // The whole SVG document, or none for a key outside the table (an empty box is drawn).
    static std::optional<QString> svgFor(const QString &key);
};

} // namespace qh
