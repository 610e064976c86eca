/*
 * Adds an e-mail and password to an account that is already signed in, and follows that address
 * until it is confirmed. linkEmailToAccount links it, sends the mail and stores the address as
 * unconfirmed; checkLinkedEmailVerification later reloads the account and turns the stored flag to
 * true; resendLinkVerification sends the mail again in between. Both the link and the check copy
 * the address into the person's enrolments through _updateEnrollmentEmails. These methods work on
 * the current session, so they first test that there is one.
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

// Returns true only when the link, the mail and the update of the user document have all gone
// through. Otherwise it returns false and leaves the reason in the link-email error, if the
// controller still exists.
QCoro::Task<bool> AuthController::linkEmailToAccount(QString email, QString password) {
    QPointer self(this);
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        // This return comes before the busy flag is set, so only the error text changes.
        setLinkEmailError(QStringLiteral("No user signed in"));
        co_return false;
    }
    setLinkingEmail(true);
    setLinkEmailError(QString());
    // Declared outside the try because the handler fills it and the code after the handler shows
    // it.
    QString failure;
    try {
        auto linking = auth->linkWithEmailCredential(email, password);
        const platform::cloud::SignInResult result = co_await std::move(linking);
        // The steps run in order and a throw skips the rest, so the user document gets the address
        // only after the link and the mail request have succeeded.
        auto sending = auth->sendEmailVerification();
        co_await std::move(sending);
        const QString uid = result.user.uid;
        // emailVerified starts as false here, and checkLinkedEmailVerification sets it to true
        // once the link was followed. The time is filled in by the server, so it does not depend
        // on this computer's clock.
        auto updating = userDoc(uid).update(CloudMap{{QStringLiteral("email"), email},
                                                     {QStringLiteral("emailVerified"), false},
                                                     {QStringLiteral("emailLinkedAt"), CloudValue::serverTimestamp()}});
        co_await std::move(updating);
        // This step catches its own errors, so enrolments that could not be updated do not turn a
        // finished link into a failure.
        auto enrolments = _updateEnrollmentEmails(uid, email);
        co_await std::move(enrolments);
        authLog(QStringLiteral("E-mail linked to the account"));
        showSuccessToast(QStringLiteral("Verification email sent to ") + email);
        if (self) self->setLinkingEmail(false);
        co_return true;
    } catch (const std::exception &e) {
        if (const auto *cloud = asAuthError(e)) {
            static const QHash<QString, QString> texts{
                {QStringLiteral("email-already-in-use"), QStringLiteral("This email is already linked to another account")},
                {QStringLiteral("invalid-email"), QStringLiteral("Please enter a valid email address")},
                {QStringLiteral("weak-password"), QStringLiteral("Password must be at least 6 characters")},
                {QStringLiteral("requires-recent-login"), QStringLiteral("Please sign out and sign in again, then retry")},
            };
            // The text is chosen in three steps: the table, then the service's message, then a
            // general line. "weak-password" takes the table's text even if the service sent its
            // own; an unlisted code with an empty message gives "Failed to link email".
            failure = texts.value(cloud->code(), cloud->message().isEmpty() ? QStringLiteral("Failed to link email") : cloud->message());
            authLog(QStringLiteral("Linking an e-mail failed: ") + cloud->code());
        } else {
            failure = QStringLiteral("Something went wrong. Please try again.");
            authLog(QStringLiteral("Linking an e-mail failed: ") + authErrorText(e));
        }
    }
    // Only the failure path arrives here, since success has returned above. The error is set
    // before the busy flag drops, so the reason is in place when the wait ends.
    if (self) {
        self->setLinkEmailError(failure);
        self->setLinkingEmail(false);
    }
    co_return false;
}

// Returns false both when the address is still unconfirmed, which is silent, and when a step
// fails, which is logged.
QCoro::Task<bool> AuthController::checkLinkedEmailVerification() {
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser()) co_return false;
        // The person confirms outside this program, so the account held here has to be reloaded
        // before its emailVerified can show it.
        auto reloading = auth->reload();
        co_await std::move(reloading);
        // The user is tested again because the session may have ended during the reload.
        if (!auth->currentUser() || !auth->currentUser()->emailVerified) co_return false;
        // A copy, so the uid and the address stay the same over the waits below even if the
        // current user changes.
        const platform::cloud::CloudUser user = *auth->currentUser();
        auto updating = userDoc(user.uid).update(CloudMap{{QStringLiteral("emailVerified"), true}});
        co_await std::move(updating);
        if (user.email && !user.email->isEmpty()) {
            auto enrolments = _updateEnrollmentEmails(user.uid, *user.email);
            co_await std::move(enrolments);
        }
        showSuccessToast(QStringLiteral("Email verified successfully!"));
        co_return true;
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Checking the linked e-mail failed: ") + authCode(e).value_or(QStringLiteral("unknown")));
    }
    co_return false;
}

QCoro::Task<> AuthController::resendLinkVerification() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // Does nothing, and shows nothing, without a session or without an address to send to.
    if (!auth || !auth->currentUser() || !auth->currentUser()->email || auth->currentUser()->email->isEmpty()) co_return;
    try {
        auto sending = auth->sendEmailVerification();
        co_await std::move(sending);
        showSuccessToast(QStringLiteral("Verification email resent"));
    } catch (const std::exception &) {
        showErrorToast(QStringLiteral("Failed to resend email"));
    }
}

// Sets userEmail in each course_enrollments document whose userId is the given uid. It catches its
// errors and logs them, so callers go on as if it had succeeded.
QCoro::Task<> AuthController::_updateEnrollmentEmails(QString uid, QString email) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown to reach the handler below, so a closed database is logged like a failed query.
        if (!db) throw std::runtime_error("the cloud database is not open");
        auto querying = db->collection(QStringLiteral("course_enrollments")).where(QStringLiteral("userId"), QStringLiteral("=="), uid).get();
        const platform::cloud::QuerySnapshot found = co_await std::move(querying);
        // Without enrolments there is nothing to write, so no batch is committed.
        if (found.empty()) co_return;
        platform::cloud::WriteBatch batch = db->batch();
        for (const platform::cloud::DocumentSnapshot &doc : found.docs())
            batch.update(doc.reference(), CloudMap{{QStringLiteral("userEmail"), email}});
        // The loop above only collects the changes; this single commit sends them.
        auto committing = batch.commit();
        co_await std::move(committing);
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Failed to update enrollment emails: ") + authErrorText(e));
    }
}

} // namespace qh
