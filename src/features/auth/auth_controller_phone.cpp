/*
 * Handles sign-in by phone number: asking for a code, timing that request out, taking the typed
 * code and preparing the user document. mobileLogin numbers each request with _phoneAttempt and
 * starts a watchdog; the codeSent answer and onPhoneTimedOut compare that number with the current
 * one, so an old request cannot disturb a newer one. They share the loading flag, _phoneTimedOut
 * and _verificationId. enterOTPforPhoneLogin ends in an error on this computer, because no code
 * can be checked here.
 */
#include "features/auth/auth_controller.h"
#include "features/auth/auth_controller_detail.h"

#include <QDebug>
#include <QHash>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include "kit/core/desktop_window_service.h"
#include "platform/os/share_sheet.h"

#include "base/cloud/app_cloud.h"
#include "features/auth/screens/phone_number_form.h"
#include "features/auth/kit/credential_check.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/async/error_text.h"
#include "platform/cloud/cloud_error.h"
#include "widgets/dialogs/custom_dialogs.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/auth/desktop_session_store.h"
#include "services/avatar/current_avatar_service.h"
#include "services/location/location_service.h"
#include "services/activity/user_activity_service.h"
#include "widgets/circle_loader.h"
#include "kit/controls/custom_toast.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

using namespace auth_detail;

// How long mobileLogin waits for codeSent before onPhoneTimedOut ends the loading state.
constexpr platform::Micros kPhoneWatchdog = std::chrono::seconds(60);

} // namespace

// Starts a request and returns without waiting for it. The outcome arrives later, through codeSent
// or through the watchdog.
void AuthController::mobileLogin() {
    setLoading(true);
    // Raising the number makes earlier requests stale. If request 1 is still open when this runs
    // again, the number becomes 2, and a late answer carrying 1 is ignored.
    const int attempt = ++_phoneAttempt;
    _phoneTimedOut = false;
    // The previous request's timer is stopped before the member is given the new one.
    _phoneWatchdog.cancel();
    QPointer self(this);
    _phoneWatchdog = platform::Clock::current().singleShot(kPhoneWatchdog, [self, attempt] {
        if (self) self->onPhoneTimedOut(attempt);
    });
    // Each answer belongs to this attempt; a later attempt makes it stale.
    const auto current = [self, attempt]() -> AuthController * {
        return self && self->_phoneAttempt == attempt ? self.data() : nullptr;
    };
    platform::cloud::PhoneVerificationCallbacks callbacks;
    callbacks.codeSent = [current](const QString &verificationId) {
        AuthController *c = current();
        if (!c) return;
        c->_phoneWatchdog.cancel();
        // A code that arrives after the timeout is ignored: the person has already been told that
        // the request failed, and must not be moved to the code screen.
        if (c->_phoneTimedOut) return;
        c->setLoading(false);
        // Stored before the code screen opens, so the id is there when that screen appears.
        c->_verificationId = verificationId;
        SignInRoutes::push(QString::fromLatin1(SignInRoutes::PhoneOtp));
    };
    // The lambda captures nothing and takes its arguments by value. The coroutine can outlive
    // mobileLogin, and with it this lambda object, so captures would dangle while the parameters
    // live on in the coroutine itself.
    const auto request = [](QString number, platform::cloud::PhoneVerificationCallbacks cbs) -> QCoro::Task<> {
        try {
            auto verifying = openAuth().verifyPhoneNumber(std::move(number), std::move(cbs));
            co_await std::move(verifying);
        } catch (const std::exception &e) {
            // This computer's authentication offers no phone verification: no answer comes, and
            // the watchdog tells the person.
            authLog(QStringLiteral("Phone verification request failed: ") + authCode(e).value_or(QStringLiteral("unknown")));
        }
    };
    platform::fireAndForget(request(_phoneNumber, std::move(callbacks)), QStringLiteral("[auth] phone verification"));
}

// Acts only for the latest attempt and only while it is still loading. Setting _phoneTimedOut
// makes codeSent discard a code that comes later for the same attempt.
void AuthController::onPhoneTimedOut(int attempt) {
    if (attempt != _phoneAttempt || !_loading) return;
    _phoneTimedOut = true;
    setLoading(false);
    showErrorToast(QStringLiteral("Verification timed out. Please check your number and try again."));
}

// Failures are thrown as cloud errors, so that one handler logs them and picks the toast. A blank
// entry such as two spaces is trimmed to nothing and gives "OTP cannot be empty."
QCoro::Task<> AuthController::enterOTPforPhoneLogin(QString verificationId) {
    QPointer self(this);
    setLoading(true);
    try {
        const QString code = _otp.trimmed();
        if (code.isEmpty())
            throw platform::cloud::CloudException(platform::cloud::CloudService::Auth, QStringLiteral("empty-otp"),
                                                  QStringLiteral("OTP cannot be empty."));
        // This computer's authentication has no phone credential: the code cannot be checked.
        Q_UNUSED(verificationId);
        // Reached by any non-empty code. The handler has no text for this code, so it shows "An
        // error occurred: " followed by the message given here.
        throw platform::cloud::CloudException(platform::cloud::CloudService::Auth, QStringLiteral("operation-not-allowed"),
                                              QStringLiteral("Phone sign-in is not available on this computer."));
    } catch (const std::exception &e) {
        if (const auto *cloud = asAuthError(e)) {
            authLog(QStringLiteral("Code sign-in failed: ") + cloud->code());
            if (cloud->code() == QStringLiteral("invalid-verification-code")) showErrorToast(QStringLiteral("Please enter a valid OTP"));
            else if (cloud->code() == QStringLiteral("empty-otp")) showErrorToast(QStringLiteral("OTP cannot be empty."));
            else showErrorToast(QStringLiteral("An error occurred: ") + cloud->message());
        } else {
            authLog(QStringLiteral("Unexpected error: ") + authErrorText(e));
            showErrorToast(QStringLiteral("An unexpected error occurred."));
        }
    }
    // Stands after the handler, so loading ends whichever error was shown.
    if (self) self->setLoading(false);
    // The body has no co_await, so this statement is what makes the function a coroutine.
    co_return;
}

// Makes sure that the user document exists and has onboardingComplete. The first read stands
// outside the try blocks, so its failure reaches the caller, while failed writes are only logged.
QCoro::Task<> AuthController::storeDataInMobileLogin(QString phoneNumber, QString uid) {
    const auto ref = userDoc(uid);
    auto reading = ref.get();
    const platform::cloud::DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists()) {
        try {
            // No account object is at hand here, so one is built with just the two fields known,
            // for initialUserDocument to work from.
            platform::cloud::CloudUser user;
            user.uid = uid;
            user.phoneNumber = phoneNumber;
            auto writing = ref.set(initialUserDocument(Method::Phone, false, user), {.merge = true});
            co_await std::move(writing);
        } catch (const std::exception &e) {
            authLog(QStringLiteral("Error storing user data: ") + authErrorText(e));
        }
        authLog(QStringLiteral("First time user - created new document"));
        co_return;
    }
    // The test is for the field's presence, not its value. A document that already holds true
    // keeps it, and onboarding is not reset.
    if (!snapshot.data().contains(QStringLiteral("onboardingComplete"))) {
        try {
            auto updating = ref.update(CloudMap{{QStringLiteral("onboardingComplete"), false}});
            co_await std::move(updating);
            authLog(QStringLiteral("Added missing onboardingComplete field to existing user"));
        } catch (const std::exception &e) {
            authLog(QStringLiteral("Error updating user data with onboardingComplete: ") + authErrorText(e));
        }
    }
    authLog(QStringLiteral("User data already exists. Updated if needed."));
}

} // namespace qh
