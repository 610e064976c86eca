/*
 * Turns a sign-in handoff answer into trimmed fields, and those into the parameters that plant its
 * nonce as a browser cookie. A handoff with a code alone is still valid; bindsBrowser tells
 * whether its nonce and cookie name can be used as well. handoffCookieParams tests the name again,
 * so it does not rely on the caller having asked first.
 */
#include "services/device/browser/browser_handoff_cookie.h"
#include <QRegularExpression>
#include <QUrl>
#include "platform/json_fields.h"

namespace qh {

std::optional<BrowserHandoff> BrowserHandoff::fromResponse(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    const auto textOf = [&](std::string_view key) { return json::text(value, key).trimmed(); };
    BrowserHandoff handoff{textOf("code"), textOf("nonce"), textOf("cookie")};
    if (handoff.code.isEmpty()) return std::nullopt;
    return handoff;
}

bool BrowserHandoff::bindsBrowser() const { return !nonce.isEmpty() && isHandoffCookieName(cookie); }

bool isHandoffCookieName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^__Host-zq_hb_[0-9a-f]{8,32}$"));
    // "$" of PCRE also matches before a final newline; the name must end where the digits do.
    return !name.endsWith(QLatin1Char('\n')) && pattern.match(name).hasMatch();
}

std::optional<Json> handoffCookieParams(const QString &browserContextId, const QString &name, const QString &value,
                                        qint64 nowSeconds, const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")) ||
        parsed.host().isEmpty() || value.isEmpty() || !isHandoffCookieName(name))
        return std::nullopt;
    // Only scheme, host and port survive, so a code carried in the URL's fragment does not get
    // into the cookie request; the root slash is added below.
    const QString origin =
        parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    // Secure also on http: the cookie's "__Host-" prefix demands it, and loopback counts as secure.
    Json cookie{{"name", toStd(name)},     {"value", toStd(value)}, {"url", toStd(origin + QLatin1Char('/'))},
                {"path", "/"},             {"httpOnly", true},      {"secure", true},
                {"sameSite", "Strict"},    {"expires", nowSeconds + 120}};
    Json params{{"cookies", Json::array({cookie})}};
    // An empty id leaves the key out altogether instead of sending an empty string.
    if (!browserContextId.isEmpty()) params["browserContextId"] = toStd(browserContextId);
    return params;
}

} // namespace qh
