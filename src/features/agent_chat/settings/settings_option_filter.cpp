/*
 * Narrows a list of option maps to the rows that match the typed words, leaving the rows
 * themselves unchanged.
 */
#include "features/agent_chat/settings/settings_option_filter.h"

#include <QVariantMap>

namespace qh {

QVariantList SettingsOptionFilter::filtered(const QVariantList &options, const QString &query) {
    const QStringList words = query.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return options;
    QVariantList out;
    for (const QVariant &v : options) {
        const QVariantMap o = v.toMap();
        // The newlines keep a word from matching across two fields: title "ab" and subtitle "cd"
        // do not match "bc", as the query's words contain no whitespace.
        const QString haystack = o.value(QStringLiteral("title")).toString() + QLatin1Char('\n')
                                 + o.value(QStringLiteral("subtitle")).toString() + QLatin1Char('\n')
                                 + o.value(QStringLiteral("id")).toString();
        bool all = true;
        for (const QString &w : words)
            if (!haystack.contains(w, Qt::CaseInsensitive)) {
                all = false;
                break;
            }
        if (all) out << v;
    }
    return out;
}

} // namespace qh
