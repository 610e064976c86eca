/*
 * Gives location issues a name and a prompt text, and shows a prompt once per occurrence. check
 * reports no issue here, so maybePromptOnce ends by clearing the stored mark; its later steps run
 * only for a check that finds an issue.
 */
#include "services/location/location_health.h"

#include <QDebug>
#include <QGuiApplication>
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

namespace qh {

// maybePromptOnce stores these names in the preferences. The switch has no default, so a compiler
// that checks enum switches can point out an issue without a case.
QString LocationHealth::nameOf(LocationIssue issue) {
    switch (issue) {
    case LocationIssue::none: return QStringLiteral("none");
    case LocationIssue::servicesOff: return QStringLiteral("servicesOff");
    case LocationIssue::denied: return QStringLiteral("denied");
    case LocationIssue::imprecise: return QStringLiteral("imprecise");
    case LocationIssue::notAlways: return QStringLiteral("notAlways");
    }
    return {};
}

QString LocationHealth::promptText(LocationIssue issue) {
    switch (issue) {
    case LocationIssue::none: return {};
    case LocationIssue::servicesOff: return QStringLiteral("Location is off on this phone. Your companion supports you best with it on.");
    case LocationIssue::denied: return QStringLiteral("Quarnhold can't use your location. Your companion supports you best with it on.");
    case LocationIssue::imprecise:
        return QStringLiteral("Precise location is off. Your companion supports you best with \"Use precise location\" kept on.");
    case LocationIssue::notAlways:
        return QStringLiteral("Your companion supports you best with location set to \"Allow all the time\", with precise location on.");
    }
    return {};
}

QCoro::Task<LocationIssue> LocationHealth::check() { co_return LocationIssue::none; }

QCoro::Task<bool> LocationHealth::openSettings(LocationIssue) {
    qDebug().noquote() << "[location] this computer has no location settings page for the app";
    co_return false;
}

QCoro::Task<> LocationHealth::maybePromptOnce() {
    try {
        QCoro::Task<LocationIssue> checking = check();
        const LocationIssue issue = co_await std::move(checking);
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        const QString key = QString::fromLatin1(PromptKey);
        if (issue == LocationIssue::none) {
            // Clearing the mark is what lets a later issue prompt again.
            if (prefs.containsKey(key)) prefs.remove(key);
            co_return;
        }
        // One prompt per occurrence, until a check finds it solved.
        if (prefs.containsKey(key)) co_return;
        // Tested before the mark is stored: an app in the background leaves no mark, so a later
        // check can still prompt.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) co_return;
        // Only the key's presence is tested above, not its value: after "denied" is stored,
        // "imprecise" shows no prompt until a check has answered none.
        prefs.setString(key, nameOf(issue));
        platform::Message m;
        m.kind = QStringLiteral("info");
        m.text = promptText(issue);
        m.duration = std::chrono::seconds(8);
        m.actionLabel = QStringLiteral("Open Settings");
        // Holds the issue by value, since the person may press the button after this coroutine has
        // ended.
        m.action = [issue] { platform::fireAndForget(openSettings(issue), QStringLiteral("[location] settings")); };
        platform::Navigator::instance().snackbar().show(std::move(m));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[location] prompt skipped: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
