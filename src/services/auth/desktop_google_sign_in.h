#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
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

    // What the person waiting sees of the sign-in: the page's address once it is known (to copy
    // or open again when no browser came up), and their cancel.
    struct Watch {
        std::function<void(const QUrl &page)> onPage;
        // The page waited its whole time without an answer.
        std::function<void()> onTimedOut;
        std::shared_ptr<platform::CancelSignal> cancel;
    };

    // None when the server gave no code (no page is opened), the code expired, 240 s passed,
    // or the watch was cancelled.
    static QCoro::Task<std::optional<DesktopAuthTokens>> acquireTokens(Watch watch = {});

    // website origin + "/cli-auth?code=" + the code as an encoded query value, so that a code
    // holding "&", "#" or "+" cannot change the address's structure.
    static QUrl pageUrl(const QString &deviceCode);

    // How the page is opened; the system's default browser unless replaced (tests play the
    // browser). An empty opener puts the default back.
    static void setUrlOpenerForTesting(UrlOpener opener);
};

} // namespace qh
