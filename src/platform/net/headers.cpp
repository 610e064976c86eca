/*
 * Looks up header fields and masks secret values, ignoring case in names throughout.
 */
#include "platform/net/headers.h"

namespace qh::platform::net {

QByteArray headerValue(const Headers &headers, QByteArrayView name) {
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool isSecretHeader(QByteArrayView name) {
    // Lower-casing once lets the plain comparisons below match any spelling: "X-Api-Key" is caught
    // by "api-key".
    const QByteArray n = name.toByteArray().toLower();
    return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "set-cookie"
        || n.endsWith("-auth") || n.endsWith("-token") || n.contains("api-key") || n.contains("secret");
}

Headers redacted(const Headers &headers) {
    // Changes go to this copy; the caller's list keeps its real values.
    Headers out = headers;
    for (auto &[n, v] : out)
        if (isSecretHeader(n)) v = QByteArrayLiteral("<redacted>");
    return out;
}

} // namespace qh::platform::net
