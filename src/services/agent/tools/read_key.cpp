/*
 * Boils the arguments of a read down to one text, so that two reads of the same place and range
 * get equal keys.
 */
#include "services/agent/tools/read_key.h"
#include "platform/json_fields.h"

#include "services/agent/loop/transcript_text.h"

namespace qh {

QString readKey(const Json &arguments) {
    using T = TranscriptText;
    const QString where = T::trim(json::text(json::present(arguments, "path", "url")).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
    auto numberOr0 = [&](const char *key) {
        const Json *v = json::present(arguments, key);
        return v ? json::text(v) : QStringLiteral("0");
    };
    // Path "C:\Docs\A.txt" with offset 5 and no max_lines gives "c:/docs/a.txt|5|0".
    return where + QLatin1Char('|') + numberOr0("offset") + QLatin1Char('|') + numberOr0("max_lines");
}

} // namespace qh
