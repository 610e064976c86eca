/*
 * Sets up the shared posting browser and handles work around a post: cleaning up tabs that a stuck
 * run left open and opening the sign-in pages for the person. The left-open record ties the
 * clean-up together: closeLeftOpen queues a job on the page chain, the job empties the record, and
 * its remembered tab ids go to closeTabsOpenedSince as the tabs to spare. openSignInPages picks a
 * browser, makes sure BrowserOS is running if that is the one, and only then opens the pages.
 */
#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/account_sessions.h"
#include <QDebug>
#include <exception>
#include "platform/async/error_text.h"
#include "platform/registry/registry.h"
#include "platform/browser/devtools.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_setup.h"

namespace qh {

SocialPostBrowser &SocialPostBrowser::instance() {
    return *platform::Registry::instance().obtain<SocialPostBrowser>(
        [] {
            // The constructor is private, so std::make_shared could not call it; plain new works
            // because this lambda sits inside a member function.
            std::shared_ptr<SocialPostBrowser> made(new SocialPostBrowser);
            // The browser's own sign-ins live in the account sessions' encrypted store.
            made->sessions.store = [](QString key, Json cookies) {
                return AccountSessions::instance()._store(std::move(key), std::move(cookies));
            };
            made->sessions.load = [](QString key) { return AccountSessions::instance()._load(std::move(key)); };
            made->accountPages.open = [](QString platform, QString account) {
                return AccountSessions::instance().openPage(std::move(platform), std::move(account));
            };
            made->accountPages.save = [](QString platform, QString account) {
                return AccountSessions::instance().save(std::move(platform), std::move(account));
            };
            return made;
        },
        platform::PutOptions{.permanent = true});
}

QString SocialPostBrowser::_laneOf(const QString &avatar) {
    return avatar.isEmpty() ? QStringLiteral("post") : QStringLiteral("post:") + avatar;
}

std::optional<QString> SocialPostBrowser::leftOpenLane() const {
    if (!_leftOpen) return std::nullopt;
    // Only the avatar names the lane; the avatar id plays no part.
    return _laneOf(_leftOpen->avatar);
}

QCoro::Task<int> SocialPostBrowser::closeTabsOpenedSince(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId) {
    if (!_closeTabs) {
        auto closing = _closeTabsNow(std::move(tabIdsBefore), std::move(avatar), std::move(avatarId));
        co_return co_await std::move(closing);
    }
    // A copy: the hook may be replaced while it runs.
    const CloseTabs closeTabs = _closeTabs;
    co_return co_await closeTabs(std::move(tabIdsBefore), std::move(avatar), std::move(avatarId));
}

void SocialPostBrowser::setCloseTabsOpenedSinceForTesting(CloseTabs closeTabs) { _closeTabs = std::move(closeTabs); }

QCoro::Task<> SocialPostBrowser::closeLeftOpen() {
    // Looked at here first to avoid waiting behind other jobs for nothing. The queued job looks
    // again, because one ahead of it may have emptied the record: of two quick calls, the second
    // can find nothing left to close.
    if (!_leftOpen) co_return;
    auto job = [this] { return _closeLeftOpenNow(); };
    co_await _chain.run(job);
}

QCoro::Task<> SocialPostBrowser::_closeLeftOpenNow() {
    // Taken out before the first await, so a record set while the tabs are closing is not wiped
    // afterwards.
    const std::optional<LeftOpen> left = std::exchange(_leftOpen, std::nullopt);
    if (!left) co_return;
    // The lane is forgotten even when its tabs cannot be closed.
    try {
        co_await closeTabsOpenedSince(left->tabIdsBefore, left->avatar, left->avatarId);
    } catch (...) {
        qDebug().noquote() << "[SocialPostBrowser] closing the left-open tabs failed:"
                           << platform::errorText(std::current_exception());
    }
}

const QStringList &SocialPostBrowser::signInPages() {
    // Built on the first call and kept, in the order of platformKeys.
    static const QStringList pages = [] {
        QStringList all;
        for (const QString &platform : platformKeys()) all << _signInAddress(platform);
        return all;
    }();
    return pages;
}

QCoro::Task<Json> SocialPostBrowser::openSignInPages(QString avatar) {
    auto choosing = _backend();
    const std::optional<Backend> backend = co_await std::move(choosing);
    if (!backend)
        co_return Json{{"ok", false},
                       {"error", BrowserOsSetup::isInstalled()
                                     ? "BrowserOS is turned off for Quarnhold. Press \"Turn on BrowserOS\" first."
                                     : "No browser found. Get BrowserOS, or install Google Chrome or Microsoft Edge."}};
    // BrowserOS is brought up before opening so that its failure gets its own message. The agent
    // browser is not checked at this point; its reason is asked for once opening has failed.
    if (backend->onBrowserOs()) {
        auto checking = BrowserOsSetup::ensureRunning();
        if (!co_await std::move(checking))
            co_return Json{{"ok", false}, {"browser", toStd(backend->label)},
                           {"error", "BrowserOS did not open. Open it yourself, then try again."}};
    }
    auto opening = _openForPerson(*backend, signInPages(), avatar.trimmed(), /*front=*/true);
    const bool opened = co_await std::move(opening);
    Json answer{{"ok", opened}, {"browser", toStd(backend->label)}};
    if (!opened) {
        // The agent's own browser says why it did not start; BrowserOS was checked above.
        const QString why = backend->onBrowserOs() ? QString() : AgentChrome::shared()->startProblem();
        // Gives "Could not open", the browser's label and a full stop; a reason follows only when
        // there is one, so for BrowserOS the sentence stands alone.
        answer["error"] = toStd(QStringLiteral("Could not open ") + backend->label + QStringLiteral(".") +
                                (why.isEmpty() ? QString() : QLatin1Char(' ') + why));
    }
    co_return answer;
}

} // namespace qh
