#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include <QStringList>

namespace qh {

// The browser that posts to the social platforms for the person. One per process (a permanent
// registry entry); every job
// that drives its pages runs on one chain, one at a time, in call order. UI thread only.
// Still to come: the BrowserOS backend and its profiles, lanes and tabs, signed routines,
// posting and its ledger.
class SocialPostBrowser {
public:
    // Tabs that a stuck run left open so that the agent can finish the step by hand: the lane's
    // avatar, its avatar id, and the tabs that were open before that run (kept open afterwards).
    struct LeftOpen {
        QString avatar;
        QString avatarId;
        std::set<qint64> tabIdsBefore;
    };

    // Closes the lane's tabs that are not in the given set; gives how many were closed.
    using CloseTabs = std::function<QCoro::Task<int>(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId)>;

    static SocialPostBrowser &instance();

    // The lane key of an avatar: "post" for the person's own, "post:" + avatar otherwise.
    static QString _laneOf(const QString &avatar);

    const std::optional<LeftOpen> &leftOpen() const { return _leftOpen; }
    void setLeftOpen(std::optional<LeftOpen> leftOpen) { _leftOpen = std::move(leftOpen); }
    // The lane the stuck run left open, or none.
    std::optional<QString> leftOpenLane() const;

    QCoro::Task<int> closeTabsOpenedSince(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId);
    // nullptr puts back the default, which closes nothing.
    void setCloseTabsOpenedSince(CloseTabs closeTabs);

    // Closes what a stuck run left open, after every job already on the chain; finishes at once
    // when nothing is left open.
    QCoro::Task<> closeLeftOpen();
    // Forgets the left-open lane and closes its tabs; a failure to close is logged, not passed on.
    QCoro::Task<> _closeLeftOpenNow();

    // Opens the platforms' sign-in pages in the posting browser (the app's own Chromium-family
    // window here): {"ok": true}, or {"ok": false, "error"}.
    QCoro::Task<Json> openSignInPages(QString avatar);
    static const QStringList &signInPages();

    // The chain of page jobs (posts, routine runs, clean-ups).
    platform::SerialChain &_serial() { return _chain; }

private:
    SocialPostBrowser() = default;

    platform::SerialChain _chain;
    std::optional<LeftOpen> _leftOpen;
    CloseTabs _closeTabs;
};

} // namespace qh
