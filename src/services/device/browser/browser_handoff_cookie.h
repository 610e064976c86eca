#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// A one-time browser sign-in handoff: the code goes into the opened URL's fragment, the nonce
// is planted as a short-lived cookie under the given name (AgentChrome::_setHandoffCookie).
struct BrowserHandoff {
    QString code;
    QString nonce;
    QString cookie;

    // Null unless the value is an object whose trimmed "code" is not empty.
    static std::optional<BrowserHandoff> fromResponse(const Json &value);
    // Whether the cookie can be planted: a nonce and a handoff cookie name.
    bool bindsBrowser() const;
};

// "__Host-zq_hb_" followed by 8 to 32 lowercase hexadecimal digits, nothing else.
bool isHandoffCookieName(const QString &name);

// The params of "Storage.setCookies" for the URL's origin, expiring 120 s after nowSeconds
// (seconds since the epoch); none for a non-web URL, an empty value or a foreign name.
std::optional<Json> handoffCookieParams(const QString &browserContextId, const QString &name, const QString &value,
                                        qint64 nowSeconds, const QString &url);

} // namespace qh
