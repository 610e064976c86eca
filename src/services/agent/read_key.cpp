/*
 * Turns a read's arguments into one comparable text, so that spellings of the same target and
 * range differing in slashes, letter case or outer spaces give the same key.
 */
#include "services/agent/read_key.h"

#include "services/agent/transcript_text.h"

namespace qh {

QString readKey(const Json &arguments) {
    using T = TranscriptText;
    const Json *path = T::member(arguments, "path");
    if (!path || path->is_null()) path = T::member(arguments, "url");
    const QString where = T::trim(T::textForm(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
    auto numberOr0 = [&](const char *key) {
        const Json *v = T::member(arguments, key);
        return (!v || v->is_null()) ? QStringLiteral("0") : T::textForm(v);
    };
    // With path "Src\A.txt" and no range, the key is "src/a.txt|0|0".
    return where + QLatin1Char('|') + numberOr0("offset") + QLatin1Char('|') + numberOr0("max_lines");
}

} // namespace qh
