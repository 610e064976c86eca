#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/account_sessions.h"
#include <QDebug>
#include <exception>
#include "platform/async/error_text.h"
#include "platform/registry/registry.h"
#include "platform/browser/devtools.h"
#include "services/device/browser/agent_chrome.h"

namespace qh {

SocialPostBrowser &SocialPostBrowser::instance() {
    return *platform::Registry::instance().obtain<SocialPostBrowser>(
        [] {
            std::shared_ptr<SocialPostBrowser> made(new SocialPostBrowser);
            // The browser's own sign-ins live in the account sessions' encrypted store.
            made->sessions.store = [](QString key, Json cookies) {
                return AccountSessions::instance()._store(std::move(key), std::move(cookies));
            };
            made->sessions.load = [](QString key) { return AccountSessions::instance()._load(std::move(key)); };
            return made;
        },
        platform::PutOptions{.permanent = true});
}

QString SocialPostBrowser::_laneOf(const QString &avatar) {
    return avatar.isEmpty() ? QStringLiteral("post") : QStringLiteral("post:") + avatar;
}

std::optional<QString> SocialPostBrowser::leftOpenLane() const {
    if (!_leftOpen) return std::nullopt;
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

void SocialPostBrowser::setCloseTabsOpenedSince(CloseTabs closeTabs) { _closeTabs = std::move(closeTabs); }

QCoro::Task<> SocialPostBrowser::closeLeftOpen() {
    if (!_leftOpen) co_return;
    auto job = [this] { return _closeLeftOpenNow(); };
    co_await _chain.run(job);
}

QCoro::Task<> SocialPostBrowser::_closeLeftOpenNow() {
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
    static const QStringList pages = [] {
        QStringList all;
        for (const QString &platform : platformKeys()) all << _signInAddress(platform);
        return all;
    }();
    return pages;
}

QCoro::Task<Json> SocialPostBrowser::openSignInPages(QString) {
    const std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
    auto starting = chrome->ensureRunning();
    const bool running = (co_await std::move(starting)).has_value();
    if (!running) co_return Json{{"ok", false}, {"error", "Could not open the browser."}};
    platform::browser::DevTools devtools(chrome->port());
    int opened = 0;
    for (const QString &page : signInPages()) {
        auto opening = devtools.newPage(page);
        const std::optional<platform::browser::DevToolsTarget> target = co_await std::move(opening);
        if (target) ++opened;
    }
    if (opened == 0) co_return Json{{"ok", false}, {"error", "Could not open the browser."}};
    co_return Json{{"ok", true}};
}

} // namespace qh
