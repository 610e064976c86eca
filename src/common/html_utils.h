#pragma once
#include <QString>

namespace qh {

// Repairs display text that arrives with HTML entities or as UTF-8 read through a
// single-byte code page.
class HtmlUtils {
public:
    // Entities decoded, mojibake repaired, the known mis-decoded punctuation replaced, then
    // U+FFFD, "Â" and the C1 controls removed.
    static QString normalizeDisplayText(const QString &text);
    // A text with an entity is parsed as an HTML document and its body's text returned (so
    // tags go too); a text without one comes back as it is.
    static QString decodeHtmlEntities(const QString &text);
    static QString _repairUtf8Mojibake(const QString &text);
};

} // namespace qh
