#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// A one-time browser sign-in handoff: the code goes into the opened URL's fragment, the nonce
// is planted as a short-lived cookie under the given name.
// Still lacks: the cookie name test, the cookie parameters and setting the cookie in a browser.
struct BrowserHandoff {
    QString code;
    QString nonce;
    QString cookie;

    // Null unless the value is an object whose trimmed "code" is not empty.
    static std::optional<BrowserHandoff> fromResponse(const Json &value);
};

} // namespace qh
