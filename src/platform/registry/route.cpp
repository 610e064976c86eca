/*
 * Compares a path with the route's pattern one slash-separated segment at a time, collecting the
 * parameters on the way and giving up at the first mismatch.
 */
#include "platform/registry/route.h"

#include <QUrl>

namespace qh::platform {

std::optional<QVariantMap> Route::match(const QString &path) const {
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    QVariantMap params;
    for (qsizetype i = 0; i < std::max(want.size(), have.size()); ++i) {
        const QString segment = i < have.size() ? have[i] : QString();
        if (i >= want.size()) {
            if (!segment.isEmpty()) return std::nullopt;  // more path than pattern
            continue;
        }
        const QString &w = want[i];
        if (w.startsWith(u':')) {
            // Decoding after the split keeps an encoded slash inside its segment: ":id" against
            // "a%2Fb" gives id "a/b".
            params.insert(w.mid(1), QUrl::fromPercentEncoding(segment.toUtf8()));
        } else if (w != segment) {
            return std::nullopt;
        }
    }
    return params;
}

} // namespace qh::platform
