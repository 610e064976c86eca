#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/auth/device_auth_loopback.h"

namespace qh {

// The whole browser sign-in: a device code from the server, the website's page for it in the
// person's default browser, then polling until the code is authorised, expires or times out.
class DesktopGoogleSignIn {
public:
    DesktopGoogleSignIn() = delete;

    using UrlOpener = std::function<bool(const QUrl &)>;

    // None when the server gave no code (no page is opened), the code expired, or 240 s passed.
    static QCoro::Task<std::optional<DesktopAuthTokens>> acquireTokens();

    // website origin + "/cli-auth?code=" + the code as an encoded query value, so that a code
    // holding "&", "#" or "+" cannot change the address's structure.
    static QUrl pageUrl(const QString &deviceCode);

    // How the page is opened; the system's default browser unless replaced (tests play the
    // browser). An empty opener puts the default back.
    static void setUrlOpenerForTesting(UrlOpener opener);
};

} // namespace qh
