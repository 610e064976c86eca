/*
 * Folds text character by character into one representative per look-alike group, then builds a
 * comparison key by keeping the letters and digits of that folded form.
 */
#include "platform/text/look_alike.h"

namespace qh::platform::text {

QString LookAlike::fold(const QString &text) {
    // Letters of other scripts that look like Latin ones, beside the Latin ones they pass for.
    static const QString kLookAlike = QStringLiteral("аеорсухіѕјԁһтмкпνοαρτικυ");
    // Paired by index with the string above: a new letter goes at the same position in both, or
    // later pairs shift.
    static const QString kLatin = QStringLiteral("aeopcyxisjdhtmknvoaptiku");
    const QString plain = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(plain.size());
    for (QChar c : plain) {
        // KD has split "Ä" into "A" and a combining mark, so skipping the mark leaves the plain
        // letter.
        if (c.category() == QChar::Mark_NonSpacing) continue;
        c = c.toLower();
        switch (c.unicode()) {
        case '0': c = u'o'; break;
        case '1': case 'l': case '|': case '!': c = u'i'; break;
        case '3': c = u'e'; break;
        case '4': case '@': c = u'a'; break;
        case '5': case '$': c = u's'; break;
        case '7': case '+': c = u't'; break;
        case '8': c = u'b'; break;
        default:
            if (const qsizetype at = kLookAlike.indexOf(c); at >= 0) c = kLatin.at(at);
            break;
        }
        out += c;
    }
    return out;
}

QString LookAlike::nameKey(const QString &name) {
    QString key;
    // Folding comes before the filter so that signs standing for letters survive it: "$am_1" folds
    // to "sam_i" and gives "sami".
    for (const QChar c : fold(name))
        if (c.isLetterOrNumber()) key += c;
    return key;
}

} // namespace qh::platform::text
