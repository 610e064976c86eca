/*
 * Backs the settings card that tells which browser posting uses and lets the person get BrowserOS,
 * turn it on or sign in. load() runs _load(), which connects an installed BrowserOS, asks which
 * browser posts and stores the answer for sentenceOf() to word. While BrowserOS is not installed,
 * a timer polls for it and a successful poll loads again, so the card updates by itself. The
 * coroutines share _busyKey and check a QPointer after each wait, because the card can be
 * destroyed while they are suspended.
 */
#include "features/main/view/search_agent/settings/posting_browser_card_state.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_setup.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

// The outside calls are held in replaceable function members, and the other methods reach the
// install check, the page opener and the sign-in pages through them. The timer is only configured
// here; it starts from _watchForChanges().
PostingBrowserCardState::PostingBrowserCardState(QObject *parent) : QObject(parent) {
    // Installed is what the posting side reads: BrowserOS's own configuration file.
    isInstalled = [] { return BrowserOsSetup::isInstalled(); };
    openPage = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    openSignInPages = [](QString avatar) { return SocialPostBrowser::instance().openSignInPages(std::move(avatar)); };
    _watchTimer.setInterval(std::chrono::seconds(4));
    connect(&_watchTimer, &QTimer::timeout, this, &PostingBrowserCardState::_watchTick);
}

QString PostingBrowserCardState::downloadPage() { return QStringLiteral("https://www.browseros.com/download"); }

void PostingBrowserCardState::_watchForChanges() {
    // Stopping first matters when BrowserOS has been found: the timer then stays off. _installed
    // is the value from the last _load(), not a fresh check, so _load() must set it before calling
    // this.
    _watchTimer.stop();
    if (!_installed) _watchTimer.start();
}

void PostingBrowserCardState::_watchTick() {
    // A poll that finds nothing leaves the timer running, so the next check comes four seconds
    // later. Once installed, the timer stops before load(), and _load() decides anew whether
    // watching is needed.
    if (!isInstalled || !isInstalled()) return;
    _watchTimer.stop();
    _waitingForInstall = false;
    emit changed();
    load();
}

void PostingBrowserCardState::signIn() {
    // A second click while the general sign-in is still opening is dropped, so the pages are not
    // opened twice.
    if (_busyKey != QLatin1String("signin")) platform::fireAndForget(_signIn({}), QStringLiteral("[posting-browser]"));
}

QCoro::Task<> PostingBrowserCardState::_signIn(QString avatar) {
    QPointer<PostingBrowserCardState> self(this);
    // The key tells the view which button is busy: an empty avatar gives "signin", while avatar
    // "a1" gives "signin:a1".
    _busyKey = avatar.isEmpty() ? QStringLiteral("signin") : QStringLiteral("signin:") + avatar;
    emit changed();
    auto opening = openSignInPages(avatar);
    const Json answer = co_await std::move(opening);
    // The object may have died during the wait. From here on members are reached through self, and
    // nothing may be touched when it is null.
    if (!self) co_return;
    self->_busyKey.clear();
    emit self->changed();
    if (!json::isTrue(answer, "ok")) {
        const QString error = json::text(answer, "error");
        emit self->message(error.isEmpty() ? QStringLiteral("Could not open the browser.") : error);
    }
}

void PostingBrowserCardState::getBrowserOs() {
    _waitingForInstall = true;
    emit changed();
    const QUrl url(downloadPage(), QUrl::StrictMode);
    // An invalid address, an empty opener and a refused open all end in the same message, which
    // spells out the address so it can be opened by hand. Watching starts in either case, since
    // the install may still happen.
    if (!url.isValid() || !openPage || !openPage(url))
        emit message(QStringLiteral("Open ") + downloadPage() + QStringLiteral(" to get BrowserOS."));
    _watchForChanges();
}

QString PostingBrowserCardState::labelOfProgram(const QString &program) {
    // Only the file name counts, in lower case: "/usr/bin/google-chrome-stable" becomes
    // "google-chrome-stable" and yields "Google Chrome". A path ending in a slash has no file name
    // and yields an empty label; a name that matches no prefix falls through to "Chromium".
    const QString name = QFileInfo(program).fileName().toLower();
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1String("google-chrome"))) return QStringLiteral("Google Chrome");
    if (name.startsWith(QLatin1String("microsoft-edge"))) return QStringLiteral("Microsoft Edge");
    if (name.startsWith(QLatin1String("brave"))) return QStringLiteral("Brave");
    return QStringLiteral("Chromium");
}

QString PostingBrowserCardState::sentenceOf(bool loaded, const std::optional<Browser> &browser, bool waitingForInstall) {
    if (!loaded) return QStringLiteral("Checking...");
    if (browser && browser->kind == QLatin1String("browseros")) return QStringLiteral("Posting and the agent use BrowserOS (stays signed in).");
    if (browser && browser->kind == QLatin1String("browseros-off")) return QStringLiteral("BrowserOS is installed but turned off for Quarnhold.");
    // Reached when BrowserOS is neither in use nor turned off, including when no browser was
    // reported. For kind "chrome" a second sentence names the fallback: label "Google Chrome" is
    // shortened to "Chrome", other labels such as "Brave" are used as they are.
    QString text = waitingForInstall ? QStringLiteral("Install BrowserOS, then come back here: Quarnhold connects it by itself.")
                                     : QStringLiteral("Posting and the agent use BrowserOS. Get it and install it, and Quarnhold connects it by itself.");
    if (browser && browser->kind == QLatin1String("chrome")) {
        const QString name = browser->label == QLatin1String("Google Chrome") ? QStringLiteral("Chrome") : browser->label;
        text += QStringLiteral(" Until then, posting uses Quarnhold's own ") + name + QStringLiteral(" window.");
    }
    return text;
}

void PostingBrowserCardState::load() { platform::fireAndForget(_load(), QStringLiteral("[posting-browser]")); }

QCoro::Task<> PostingBrowserCardState::_load() {
    QPointer<PostingBrowserCardState> self(this);
    // An installed BrowserOS is registered as an MCP app by itself ("connects it by itself").
    QCoro::Task<QString> connecting = BrowserOsSetup::ensureConnected();
    // Connecting is awaited before postingBrowser() is asked, so the answer is taken after the
    // attempt to register BrowserOS and not before it.
    co_await std::move(connecting);
    if (!self) co_return;
    QCoro::Task<std::optional<SocialPostBrowser::PostingBrowser>> telling = SocialPostBrowser::instance().postingBrowser();
    const std::optional<SocialPostBrowser::PostingBrowser> posting = co_await std::move(telling);
    if (!self) co_return;
    std::optional<Browser> browser;
    if (posting) browser = Browser{posting->kind, posting->label};
    // The three fields are set together before changed(), so the view never reads a new browser
    // with the old loaded flag. _watchForChanges() comes last because it reads _installed.
    self->_installed = self->isInstalled && self->isInstalled();
    self->_browser = browser;
    self->_loaded = true;
    emit self->changed();
    self->_watchForChanges();
}

void PostingBrowserCardState::turnOn() {
    if (_busyKey != QLatin1String("turnon")) platform::fireAndForget(_turnOn(), QStringLiteral("[posting-browser]"));
}

QCoro::Task<> PostingBrowserCardState::_turnOn() {
    QPointer<PostingBrowserCardState> self(this);
    _busyKey = QStringLiteral("turnon");
    emit changed();
    try {
        QCoro::Task<> turning = BrowserOsSetup::turnOn();
        co_await std::move(turning);
    } catch (const std::exception &e) {
        // The failure is reported, then the method goes on: the busy key is still cleared and the
        // card still reloads, so it shows the real state after a failed attempt too.
        if (self) emit self->message(QStringLiteral("BrowserOS could not be turned on: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // No signal is sent here; the changed() at the end of _load() announces the cleared key along
    // with the fresh browser.
    self->_busyKey.clear();
    co_await self->_load();
}

} // namespace qh
