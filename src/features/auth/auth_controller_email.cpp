/*
 * Runs the controller's e-mail and password flows: signing in, creating an account, sending a
 * verification mail and asking for a reset link. CloudAuth::deliversMail() shapes them. Where mail
 * goes out, an unconfirmed password account is signed out again until its owner has followed the
 * link; where it does not, such an account may go on, and a reset link is refused. A sign-in that
 * may go on reads the user document and hands it to complete(). The methods are coroutines that
 * suspend at each co_await, so the controller may be destroyed while one of them waits.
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

} // namespace

// Signs in, applies the confirmation gate, then reads the user document and passes it to
// complete(). The arguments are taken by value because the coroutine still needs them after it
// suspends; a reference could outlive the caller's string.
QCoro::Task<> AuthController::loginUser(QString email, QString password) {
    // A QPointer turns null when the controller is destroyed, so a test of self after a wait tells
    // whether members may still be used.
    QPointer self(this);
    showProgress();
    try {
        platform::cloud::CloudAuth &auth = openAuth();
        auto signingIn = auth.signInWithEmailAndPassword(email, password);
        const platform::cloud::SignInResult result = co_await std::move(signingIn);
        const platform::cloud::CloudUser &user = result.user;
        // Three conditions must hold together to refuse: the account has a password, its address
        // is unconfirmed, and mail can be delivered. Without the last one, a person who can
        // receive no link would be locked out for good.
        if (user.hasProvider(QStringLiteral("password")) && !user.emailVerified && platform::cloud::CloudAuth::deliversMail()) {
            if (self) self->closeProgress();
            authLog(QStringLiteral("E-mail sign-in refused: address not confirmed"));
            auto asking = CustomDialogs::showVerificationDialog(
                nullptr, QStringLiteral("Email Verification Required"),
                QStringLiteral("Please verify your email address before logging in. Check your inbox for a verification link."),
                QStringLiteral("Resend Verification"), QStringLiteral("Cancel"));
            const QVariant answer = co_await std::move(asking);
            if (answer.toBool()) {
                try {
                    // The call takes no address, so it depends on the session just opened. It
                    // therefore has to come before the sign-out below.
                    auto sending = auth.sendEmailVerification();
                    co_await std::move(sending);
                    if (self)
                        showSuccessToast(QStringLiteral("Verification email sent to ") + email +
                                         QStringLiteral(". Open the link, then sign in again."));
                } catch (const std::exception &e) {
                    authLog(QStringLiteral("Resending the verification email failed: ") + authCode(e).value_or(QStringLiteral("unknown")));
                    // An error without a cloud code compares unequal to "too-many-requests" and so
                    // gets the general text.
                    if (self)
                        showErrorToast(authCode(e) == QStringLiteral("too-many-requests")
                                           ? QStringLiteral("We just sent one. Check your inbox (and spam), then try again in a few minutes.")
                                           : QStringLiteral("Could not send the email. Try again in a moment."));
                }
            }
            // The sign-in itself had succeeded by now. Signing out, whatever the answer was and
            // even if the resend failed, keeps an unconfirmed account from staying signed in.
            auto signingOut = auth.signOut();
            co_await std::move(signingOut);
            co_return;
        }

        const QString uid = user.uid;
        auto firstRead = userDoc(uid).get();
        const platform::cloud::DocumentSnapshot first = co_await std::move(firstRead);
        // Everything from here on uses members, so a controller destroyed during the read ends the
        // flow here.
        if (!self) co_return;
        closeProgress();
        closeSnackbar();
        // No document leaves _userData empty, which differs from a document without fields: that
        // one gives an empty map.
        _userData = first.exists() ? std::optional<CloudMap>(first.data()) : std::nullopt;
        authLog(QStringLiteral("E-mail sign-in: user document fields: ") + (_userData ? keysOf(*_userData) : QStringLiteral("(none)")));
        // The document is read again, and complete() gets this second state, while _userData keeps
        // the first. A missing document is passed on as nullopt.
        auto secondRead = userDoc(uid).get();
        const platform::cloud::DocumentSnapshot second = co_await std::move(secondRead);
        if (!self) co_return;
        auto completing = complete(Method::Email, uid, second.exists() ? std::optional<CloudMap>(second.data()) : std::nullopt);
        co_await std::move(completing);
    } catch (const std::exception &e) {
        // With the controller gone, the error is dropped without a log line or a toast.
        if (!self) co_return;
        closeProgress();
        closeSnackbar();
        const std::optional<QString> code = authCode(e);
        // An empty optional never equals a string, so an error that is no authentication failure
        // skips both comparisons and the plain test of code, and ends in the last branch.
        if (code == QStringLiteral("user-not-found")) {
            const QString text = QStringLiteral("No user found for that email.");
            authLog(text);
            showInfoToast(text);
        } else if (code == QStringLiteral("wrong-password")) {
            const QString text = QStringLiteral("Wrong password provided for that user.");
            authLog(text);
            showInfoToast(text);
        } else if (code) {
            authLog(QStringLiteral("E-mail sign-in failed: ") + *code);
        } else {
            // Not the sign-in itself (the user document could not be read): say so, and let
            // the person try again.
            authLog(QStringLiteral("E-mail sign-in could not finish: ") + authErrorText(e));
            showErrorToast(QStringLiteral("Could not finish signing in. Please try again."));
        }
    }
}

// Failures end here in the log, with the cloud code if there is one and the error text if not. A
// caller that awaits this gets no exception and cannot tell whether the mail went out.
QCoro::Task<> AuthController::sendVerificationEmail() {
    try {
        auto sending = openAuth().sendEmailVerification();
        co_await std::move(sending);
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Failed to send verification email : ") + authCode(e).value_or(authErrorText(e)));
    }
}

// Creates the account, writes its first user document and then splits. With mail, the person is
// asked to confirm and is signed out; without it, the new account goes straight on to complete().
QCoro::Task<> AuthController::registerAccount(QString email, QString password) {
    QPointer self(this);
    showProgress();
    try {
        platform::cloud::CloudAuth &auth = openAuth();
        auto creating = auth.createUserWithEmailAndPassword(email, password);
        const platform::cloud::SignInResult result = co_await std::move(creating);
        const bool confirmByMail = platform::cloud::CloudAuth::deliversMail();
        if (confirmByMail) {
            // A failed mail does not throw out of this call, so the user document below is still
            // written for the account that now exists.
            auto verifying = sendVerificationEmail();
            co_await std::move(verifying);
        }
        // The write comes before the dialog, so the document does not depend on how, or whether,
        // the dialog is answered.
        auto writing = userDoc(result.user.uid).set(initialUserDocument(Method::Email, false, result.user), {.merge = true});
        co_await std::move(writing);
        authLog(QStringLiteral("E-mail account created"));
        if (!confirmByMail) {
            // No mail could confirm the address, so the new account goes on signed in, like a
            // confirmed one signing in.
            const QString uid = result.user.uid;
            // Reading the document back gives complete() the stored state, in the same form as
            // loginUser passes it.
            auto reading = userDoc(uid).get();
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (!self) co_return;
            closeProgress();
            auto completing = complete(Method::Email, uid, doc.exists() ? std::optional<CloudMap>(doc.data()) : std::nullopt);
            co_await std::move(completing);
            co_return;
        }
        if (self) self->closeProgress();

        auto asking = CustomDialogs::showVerificationDialog(
            nullptr, QStringLiteral("Verify Your Email"),
            QStringLiteral("A verification link has been sent to ") + email +
                QStringLiteral(". Please check your inbox and click the link to verify your account before logging in."),
            QStringLiteral("OK"), QStringLiteral("Resend Email"));
        const QVariant answer = co_await std::move(asking);
        // The answer has three states. True is the first button, here "OK", and goes back; false
        // is the second, "Resend Email"; a null answer chose neither and does nothing. Since
        // toBool() is false for null as well, isNull() has to separate the last two. In loginUser
        // the resend is the first button, so there true means resend.
        if (answer.toBool()) {
            platform::Navigator::instance().back();
        } else if (!answer.isNull()) {
            // The inner try keeps a failed resend from reaching the outer handler, which would
            // report it as a failed registration and skip the sign-out.
            try {
                auto resending = auth.sendEmailVerification();
                co_await std::move(resending);
                showSuccessToast(QStringLiteral("Verification email resent!"));
            } catch (const std::exception &e) {
                showErrorToast(QStringLiteral("Failed to resend email: ") + authErrorText(e));
            }
        }
        // Creating the account also opened a session. All three answers end it, so the person
        // comes back through loginUser and its confirmation check.
        auto signingOut = auth.signOut();
        co_await std::move(signingOut);
    } catch (const std::exception &e) {
        if (self) self->closeProgress();
        if (const auto *cloud = asAuthError(e)) {
            authLog(QStringLiteral("Creating the account failed: ") + cloud->code());
            if (cloud->code() == QStringLiteral("weak-password")) showErrorToast(QStringLiteral("The password provided is too weak."));
            else if (cloud->code() == QStringLiteral("email-already-in-use")) showErrorToast(QStringLiteral("This email is already in use"));
            else showErrorToast(cloud->message().isEmpty() ? QStringLiteral("An error occurred") : cloud->message());
        } else {
            authLog(QStringLiteral("Creating the account failed: ") + authErrorText(e));
            showErrorToast(QStringLiteral("An unexpected error occurred"));
        }
    }
}

QCoro::Task<> AuthController::sendPasswordResetLink(QString email) {
    QPointer self(this);
    // This test comes before showProgress(), so the early return has no progress view to close.
    if (!platform::cloud::CloudAuth::deliversMail()) {
        closeSnackbar();
        showInfoToast(QStringLiteral("No mail is sent from this computer, so a password cannot be reset by a link."));
        co_return;
    }
    showProgress();
    try {
        auto sending = openAuth().sendPasswordResetEmail(email);
        co_await std::move(sending);
        if (self) self->closeProgress();
        closeSnackbar();
        showInfoToast(QStringLiteral("Password reset link is sent to your email"));
    } catch (const std::exception &e) {
        // The code goes to the log only; the person sees the same general text for every failure.
        authLog(QStringLiteral("Password reset failed: ") + authCode(e).value_or(QStringLiteral("unknown")));
        if (self) self->closeProgress();
        closeSnackbar();
        showInfoToast(QStringLiteral("Something went wrong"));
    }
}

} // namespace qh
