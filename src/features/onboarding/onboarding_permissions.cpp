/*
 * Runs the permission step's two exits, Allow and Not now, and lets an instance enter the app at
 * most once. Allow awaits the location turn-on, then the notification ask, and only logs how they
 * ended: a refusal or a std::exception still leads on to the home screen. Both exits check _busy
 * and _leaving, and neither flag is set back to false, so an instance serves one pass through the
 * step.
 */
#include "features/onboarding/onboarding_permissions.h"

#include <QDebug>
#include <QPointer>

#include "base/cloud/app_cloud.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/prefs/prefs.h"
#include "services/activity/context_signals_service.h"
#include "services/life_track/location_sharing.h"

namespace qh {

namespace {

QString resultName(LocationSharingResult result) {
    switch (result) {
    case LocationSharingResult::on: return QStringLiteral("on");
    case LocationSharingResult::denied: return QStringLiteral("denied");
    case LocationSharingResult::blocked: return QStringLiteral("blocked");
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator; a value without a case reads as "failed".
    case LocationSharingResult::failed: break;
    }
    return QStringLiteral("failed");
}

// This computer has no background-location prompt, so nothing is disclosed first.
QCoro::Task<QString> turnOnSharing() {
    auto turningOn = LocationSharing::turnOn();
    co_return resultName(co_await std::move(turningOn));
}

} // namespace

OnboardingPermissions::OnboardingPermissions(QObject *parent) : QObject(parent), _turnOnLocation(turnOnSharing) {}

void OnboardingPermissions::log(const QString &message) {
    qDebug().noquote() << QStringLiteral("[onboarding-permissions] ") + message;
}

void OnboardingPermissions::markShown() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    markShownFor(auth && auth->currentUser() ? auth->currentUser()->uid : QString());
}

void OnboardingPermissions::markShownFor(const QString &uid) {
    // With nobody signed in, neither mark is stored. For uid "u1" the first key is
    // "onboarding_permissions_shown_u1"; the second key carries no uid, so accounts share it.
    if (uid.isEmpty()) return;
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        prefs.setBool(ShownKeyPrefix + uid, true);
        prefs.setBool(NotificationsAskedKey, true);
    } catch (const std::exception &e) {
        log(QStringLiteral("could not record that the step was shown: ") + QString::fromUtf8(e.what()));
    }
}

void OnboardingPermissions::allow() {
    if (_busy || _leaving) return;
    platform::fireAndForget(allowTask(), QStringLiteral("[onboarding-permissions] allow"));
}

QCoro::Task<> OnboardingPermissions::allowTask() {
    // Checked again because allowTask is public and can be awaited without allow(). A QCoro task
    // runs at once up to its first suspension, so _busy is already true when a second tap arrives.
    if (_busy || _leaving) co_return;
    QPointer self(this);
    _busy = true;
    emit stateChanged();
    try {
        auto turningOn = _turnOnLocation();
        const QString result = co_await std::move(turningOn);
        log(QStringLiteral("location: ") + result);
        ContextSignalsService::noteMotionAskHandled();
        auto asking = askForNotifications();
        const QString answer = co_await std::move(asking);
        log(QStringLiteral("notifications: ") + answer);
    } catch (const std::exception &e) {
        log(QStringLiteral("allow: ") + QString::fromUtf8(e.what()));
    }
    // Null when this object was destroyed during an await; the navigation is then skipped.
    if (self) self->enterApp();
}

// The desktop asks nothing here: notification permission is the notification service's.
QCoro::Task<QString> OnboardingPermissions::askForNotifications() { co_return NotAPhone; }

void OnboardingPermissions::notNow() {
    if (_busy || _leaving) return;
    log(QStringLiteral("not now"));
    ContextSignalsService::noteMotionAskHandled();
    ContextSignalsService::noteHealthAskHandled();
    enterApp();
}

void OnboardingPermissions::enterApp() {
    if (_leaving) return;
    _leaving = true;
    emit stateChanged();
    SignInRoutes::replaceAll(SignInRoutes::appHome());
}

} // namespace qh
