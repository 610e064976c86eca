#include "services/auth/desktop_google_sign_in.h"

#include <QDesktopServices>

#include "base/config/env_config.h"

namespace qh {

namespace {

DesktopGoogleSignIn::UrlOpener &signInUrlOpener() {
    static DesktopGoogleSignIn::UrlOpener opener;
    return opener;
}

} // namespace

QUrl DesktopGoogleSignIn::pageUrl(const QString &deviceCode) {
    QUrl url(EnvConfig::websiteOrigin() + QStringLiteral("/cli-auth"));
    // Encoded by hand: QUrlQuery leaves "+" alone, which a server reads back as a space.
    url.setQuery(QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(deviceCode)), QUrl::StrictMode);
    return url;
}

void DesktopGoogleSignIn::setUrlOpenerForTesting(UrlOpener opener) { signInUrlOpener() = std::move(opener); }

QCoro::Task<std::optional<DesktopAuthTokens>> DesktopGoogleSignIn::acquireTokens(Watch watch) {
    auto starting = DeviceAuthLoopback::start();
    const std::optional<QString> code = co_await std::move(starting);
    if (!code || platform::isCancelled(watch.cancel)) co_return std::nullopt;
    const QUrl page = pageUrl(*code);
    if (!page.isValid()) throw std::runtime_error("the sign-in page address is not valid");
    if (watch.onPage) watch.onPage(page);
    // Whether a browser came up is not known: without one the poll runs to its deadline.
    if (const UrlOpener &opener = signInUrlOpener()) opener(page);
    else QDesktopServices::openUrl(page);
    auto polling = DeviceAuthLoopback::pollUntilAuthorized(*code, watch.cancel, watch.onTimedOut);
    co_return co_await std::move(polling);
}

} // namespace qh
