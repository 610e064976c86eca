/*
 * Signs people in and picks the screen that follows. The submit methods check the typed fields and
 * pass on to coroutines that run on their own; the browser sign-in waits for tokens, trades them
 * for a cloud sign-in, reads the person's document and hands it to complete(). That method sends
 * an account that owns an avatar to the app's home and others to the first-time flow. One dialog
 * id, _progressId, serves both the loader and the browser wait, so one must be closed before the
 * other is shown. _browserAttempt and _browserCancel keep an outdated browser answer from touching
 * a newer attempt.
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

namespace auth_detail {

void authLog(const QString &line) { qDebug().noquote() << line; }

QString authErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Personal data stays out of the log: only which fields a document holds.
QString keysOf(const CloudMap &data) { return data.keys().join(QStringLiteral(", ")); }

// The code of a cloud-authentication failure, none for any other error.
std::optional<QString> authCode(const std::exception &e) {
    // The service is compared as well as the type, so a database failure does not pass for a
    // sign-in failure.
    const auto *cloud = dynamic_cast<const platform::cloud::CloudException *>(&e);
    if (!cloud || cloud->service() != platform::cloud::CloudService::Auth) return std::nullopt;
    return cloud->code();
}

// The result points into the exception passed in, so it must not be kept beyond the catch block
// that holds it.
const platform::cloud::CloudException *asAuthError(const std::exception &e) {
    const auto *cloud = dynamic_cast<const platform::cloud::CloudException *>(&e);
    return cloud && cloud->service() == platform::cloud::CloudService::Auth ? cloud : nullptr;
}

// Throws where AppCloud::auth() gives null, so callers get a usable reference or land in their
// error handling.
platform::cloud::CloudAuth &openAuth() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth) throw std::runtime_error("the cloud authentication is not open");
    return *auth;
}

void closeSnackbar() { platform::Navigator::instance().snackbar().dismiss(); }

// Throws when the database is not open, so the call belongs inside a try or in a coroutine whose
// caller handles the failure.
platform::cloud::DocumentReference userDoc(const QString &uid) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");
    return db->doc(QStringLiteral("users/") + uid);
}

} // namespace auth_detail

namespace {

using namespace auth_detail;

// The type is tested first: a stored 1 or the text "true" does not count as true.
bool isTrue(const CloudValue &value) { return value.type() == CloudValue::Type::Bool && value.toBool(); }

// Tests for presence: the id's type and content are not looked at, just that it is there and not
// null.
bool hasCurrentAvatarId(const std::optional<CloudMap> &data) {
    if (!data) return false;
    const CloudValue current = data->value(QStringLiteral("currentAvatar"));
    if (!current.isMap()) return false;
    const CloudValue *id = current.toMap().find(QStringLiteral("id"));
    return id && !id->isNull();
}

} // namespace

AuthController::AuthController(QObject *parent) : QObject(parent) {}

// The browser wait dialog holds a pointer to this controller, so it is closed before the object
// goes.
AuthController::~AuthController() { closeProgress(); }

void AuthController::onInit() {
    platform::fireAndForget(startupChecks(), QStringLiteral("[auth] start-up checks"));
}

// An unchanged value returns before the signal, which keeps a field bound in both directions from
// echoing. The setters below follow the same pattern.
void AuthController::setEmail(const QString &email) {
    if (_email == email) return;
    _email = email;
    emit emailChanged();
}

void AuthController::setPassword(const QString &password) {
    if (_password == password) return;
    _password = password;
    emit passwordChanged();
}

void AuthController::setPasswordVisible(bool visible) {
    if (_passwordVisible == visible) return;
    _passwordVisible = visible;
    emit passwordVisibleChanged();
}

void AuthController::setPhone(const QString &phone) {
    if (_phone == phone) return;
    _phone = phone;
    emit phoneChanged();
}

void AuthController::setOtp(const QString &otp) {
    if (_otp == otp) return;
    _otp = otp;
    emit otpChanged();
}

// This flag also guards the start methods: while it is set, a second press on a sign-in button
// starts nothing.
void AuthController::setSigningIn(bool on) {
    if (_signingIn == on) return;
    _signingIn = on;
    emit signingInChanged();
}

// The id is read straight after the dialog opens, while it is still the top one. Call
// closeProgress() first if another dialog is being tracked, or its id is overwritten and nothing
// here can close it.
void AuthController::showProgress() {
    CircleLoader::showLoaderDialog();
    _progressId = platform::Navigator::instance().modals().topId();
    setSigningIn(true);
}

// Closed by its own id: whatever else opened meanwhile stays.
void AuthController::closeProgress() {
    // -1 stands for no dialog, so a repeated call, such as an error path after a normal close,
    // closes nothing.
    if (_progressId >= 0) platform::Navigator::instance().modals().close(_progressId);
    _progressId = -1;
    setSigningIn(false);
}

// Persistence is settled before the current user is looked at. The first step keeps its failures
// to itself, so the second runs regardless.
QCoro::Task<> AuthController::startupChecks() {
    auto persistence = _safelySetAuthPersistence();
    co_await std::move(persistence);
    auto verification = _checkCurrentUserVerification();
    co_await std::move(verification);
}

// A failure is just logged: sign-in goes on with whatever persistence is in force.
QCoro::Task<> AuthController::_safelySetAuthPersistence() {
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth) throw std::runtime_error("the cloud authentication is not open");
        auto setting = auth->setPersistence(platform::cloud::CloudAuth::Persistence::Local);
        co_await std::move(setting);
        authLog(QStringLiteral("Firebase Auth persistence set successfully"));
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Could not set Firebase Auth persistence: ") + authErrorText(e));
    }
}

// Signs out a password account whose address is still unconfirmed and records the confirmation for
// one that has it. The early returns leave other accounts as they are.
QCoro::Task<> AuthController::_checkCurrentUserVerification() {
    QPointer self(this);
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser() || !auth->currentUser()->hasProvider(QStringLiteral("password"))) co_return;
        // No link can confirm an address when no mail leaves this computer.
        if (!platform::cloud::CloudAuth::deliversMail()) co_return;
        // A browser session keeps its refresh token here. Such a person may have linked an
        // e-mail that is not confirmed yet: that is not an unverified password account, and
        // signing them out would loop (the token signs them in again at the next start).
        auto reading = DesktopSessionStore::read();
        const std::optional<QString> browserSession = co_await std::move(reading);
        if (browserSession && !browserSession->isEmpty()) co_return;
        // The address may have been confirmed elsewhere since the last start, so the user is
        // refreshed before the flag is read. The user can be gone after the wait, hence the second
        // null check.
        auto reloading = auth->reload();
        co_await std::move(reloading);
        if (!auth->currentUser()) co_return;
        if (!auth->currentUser()->emailVerified) {
            authLog(QStringLiteral("User email not verified, signing out"));
            auto signingOut = auth->signOut();
            // Signing out needs no controller, but the update below is a member call, so self is
            // checked for that branch.
            co_await std::move(signingOut);
        } else if (self) {
            auto updating = self->updateEmailVerificationStatus(auth->currentUser()->uid);
            co_await std::move(updating);
        }
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Error checking user verification: ") + authErrorText(e));
        UserActivityService::trackError(QStringLiteral("checkUserVerification"), QStringLiteral("user_verification_error"));
    }
}

// The uid is taken by value because the coroutine can outlive the caller's string. A failed write
// is logged and does not disturb the start-up.
QCoro::Task<> AuthController::updateEmailVerificationStatus(QString uid) {
    try {
        auto updating = userDoc(uid).update(CloudMap{{QStringLiteral("emailVerified"), true}});
        co_await std::move(updating);
        authLog(QStringLiteral("Email verification status updated in Firestore"));
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Error updating email verification status: ") + authErrorText(e));
    }
}

void AuthController::startBrowserSignIn() {
    if (_signingIn) return;
    platform::fireAndForget(signInWithGoogle(), QStringLiteral("[desktop-auth]"));
}

// The dialog cannot be dismissed by a click outside, which would leave the wait for tokens running
// unseen; cancelBrowserSignIn() ends both together.
void AuthController::showBrowserWait() {
    platform::Modal options;
    options.dismissible = false;
    options.style = {{QStringLiteral("barrierColor"), QStringLiteral("#8a000000")}};
    auto shown = platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/auth/screens/BrowserSignInWait.qml")),
        {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}}, options);
    // Kept in the same field as the loader's id, so closeProgress() closes whichever of the two is
    // open.
    _progressId = platform::Navigator::instance().modals().topId();
    setSigningIn(true);
}

void AuthController::setSignInAddress(const QString &address) {
    if (_signInAddress == address) return;
    _signInAddress = address;
    emit signInAddressChanged();
}

// Works while the browser's answer is awaited; signInWithGoogle() drops the token once the answer
// is in, and the call then does nothing. The coroutine has its own hold on the token, so it still
// sees the cancellation after the reset here and leaves without a second message.
void AuthController::cancelBrowserSignIn() {
    if (!_browserCancel) return;
    _browserCancel->cancel();
    _browserCancel.reset();
    setSignInAddress({});
    closeProgress();
    showErrorToast(SignInCancelledText);
}

void AuthController::copySignInAddress() {
    if (_signInAddress.isEmpty()) return;
    // The message appears just when the share call reports success.
    if (platform::shareText(_signInAddress)) showInfoToast(AddressCopiedText);
}

void AuthController::openSignInAddress() {
    if (_signInAddress.isEmpty()) return;
    // The address was stored fully encoded, so strict parsing suffices and no repair of the text
    // is attempted.
    QDesktopServices::openUrl(QUrl(_signInAddress, QUrl::StrictMode));
}

// Uses the window service if one is registered. Otherwise the first visible Quick window is
// brought forward, and other top-level windows are passed over.
void AuthController::raiseWindow() {
    if (DesktopWindowService *service = DesktopWindowService::registered()) {
        service->showFromAnywhere();
        return;
    }
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!qobject_cast<QQuickWindow *>(window) || !window->isVisible()) continue;
        // Clears the minimized bit alone, so a window that was both minimized and maximized comes
        // back maximized.
        if (window->windowStates() & Qt::WindowMinimized) window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
        return;
    }
}

// Runs the whole browser sign-in: wait dialog, tokens, cloud sign-in, session storage, document,
// next screen. The wait can last long, so after it the coroutine checks that the controller still
// exists, that nobody cancelled and that no newer attempt has begun.
QCoro::Task<std::optional<platform::cloud::SignInResult>> AuthController::signInWithGoogle() {
    QPointer self(this);
    // Each call takes the next number. If attempt 1 is still waiting when attempt 2 starts, 1
    // wakes to find the counter at 2 and leaves the address, the dialog and the token to it.
    const quint64 attempt = ++_browserAttempt;
    auto cancel = platform::CancellationToken::create();
    _browserCancel = cancel;
    setSignInAddress({});
    showBrowserWait();
    try {
        // Shared with the callback, so the flag stays valid even if the callback is still held
        // after this coroutine has ended.
        auto timedOut = std::make_shared<bool>(false);
        DesktopGoogleSignIn::Watch watch;
        watch.cancel = cancel;
        watch.onTimedOut = [timedOut] { *timedOut = true; };
        watch.onPage = [self, attempt](const QUrl &page) {
            // A page reported late by an older attempt must not replace the address of the current
            // one.
            if (self && self->_browserAttempt == attempt) self->setSignInAddress(page.toString(QUrl::FullyEncoded));
        };
        auto acquiring = DesktopGoogleSignIn::acquireTokens(std::move(watch));
        const std::optional<DesktopAuthTokens> tokens = co_await std::move(acquiring);
        // Cancelled (the dialog is gone and said so), or a newer sign-in took over.
        if (!self || cancel->isCancelled() || self->_browserAttempt != attempt) co_return std::nullopt;
        // From here on the sign-in can no longer be cancelled: without the token,
        // cancelBrowserSignIn() returns at once.
        self->_browserCancel.reset();
        self->setSignInAddress({});
        const bool hasCustom = tokens && !tokens->customToken.isEmpty();
        // Logs whether the tokens came and for which uid, not the tokens' text.
        authLog(QStringLiteral("[desktop-auth] acquireTokens -> tokens=%1 customToken=%2 uid=%3")
                    .arg(tokens ? "true" : "false", hasCustom ? "true" : "false",
                         tokens && tokens->uid ? *tokens->uid : QStringLiteral("null")));
        // The browser wait must close before showProgress() below stores the loader's id in the
        // same field.
        closeProgress();
        if (!hasCustom) {
            // Without an answer from the browser the page ran out of time: say so.
            showErrorToast(*timedOut ? SignInTimedOutText : SignInCancelledText);
            co_return std::nullopt;
        }
        // Allowed in the browser: the window comes back in front of it for the rest.
        raiseWindow();
        showProgress();

        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth) throw std::runtime_error("the cloud authentication is not open");
        platform::cloud::SignInResult result;
        // The inner try just names the failing step in the log; the rethrow leaves the clean-up
        // and the message to the outer handler.
        try {
            auto signingIn = auth->signInWithCustomToken(tokens->customToken);
            result = co_await std::move(signingIn);
            authLog(QStringLiteral("[desktop-auth] signInWithCustomToken OK uid=") + result.user.uid);
        } catch (const std::exception &e) {
            authLog(QStringLiteral("[desktop-auth] signInWithCustomToken FAILED: ") + authErrorText(e));
            throw;
        }
        // Stored once the cloud has accepted the sign-in, and before self is checked, so the
        // session is kept even if the controller is gone. _checkCurrentUserVerification() reads it
        // at a later start to recognise a browser session.
        if (tokens->refreshToken && !tokens->refreshToken->isEmpty()) {
            auto saving = DesktopSessionStore::save(*tokens->refreshToken);
            co_await std::move(saving);
        }
        if (!self) co_return result;

        // The loader stays open on this path; _completeNewBrowserAccount() closes it after its
        // first read, or on failure.
        if (result.isNewUser) {
            // The credential is the method's answer; the new account's completion goes on alone.
            platform::fireAndForget(self->_completeNewBrowserAccount(result.user.uid),
                                    QStringLiteral("[desktop-auth] new account"));
            co_return result;
        }

        const auto ref = userDoc(result.user.uid);
        std::optional<platform::cloud::DocumentSnapshot> snapshot;
        // The server is asked first, so that an outdated local copy does not decide where the
        // person goes.
        try {
            auto reading = ref.get(platform::cloud::Source::Server);
            snapshot = co_await std::move(reading);
        } catch (const std::exception &e) {
            authLog(QStringLiteral("Server read failed, falling back to default: ") + authErrorText(e));
        }
        // The second read stands outside the handler because C++ does not allow co_await inside a
        // catch block; the empty snapshot carries the failure here. If this read throws too, the
        // outer handler takes over.
        if (!snapshot) {
            auto reading = ref.get(platform::cloud::Source::Default);
            snapshot = co_await std::move(reading);
        }
        if (!self) co_return result;
        closeProgress();
        // Stays empty when there is no document, which makes complete() write a new one.
        std::optional<CloudMap> data;
        if (snapshot->exists()) data = snapshot->data();
        auto completing = self->complete(Method::Browser, result.user.uid, std::move(data));
        co_await std::move(completing);
        co_return result;
    } catch (const std::exception &e) {
        // An older attempt that fails late must not close the dialog or drop the token of a newer
        // one.
        if (self && self->_browserAttempt == attempt) {
            self->_browserCancel.reset();
            self->setSignInAddress({});
            self->closeProgress();
        }
        showInfoToast(authErrorText(e));
    }
    // Also reached when a step after the cloud sign-in failed, so an empty result does not prove
    // that nobody is signed in.
    co_return std::nullopt;
}

// Writes the starting document, keeps the first read in _userData, and goes on to complete() if a
// second read still finds the document. On an exception the loader is closed and the error shown.
QCoro::Task<> AuthController::_completeNewBrowserAccount(QString uid) {
    QPointer self(this);
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser()) throw std::runtime_error("nobody is signed in");
        const auto ref = userDoc(uid);
        // Merging keeps stored fields that the map does not name; those it does name are
        // overwritten.
        auto writing = ref.set(initialUserDocument(Method::BrowserNew, false, *auth->currentUser()), {.merge = true});
        co_await std::move(writing);
        auto firstRead = ref.get();
        const platform::cloud::DocumentSnapshot first = co_await std::move(firstRead);
        if (!self) co_return;
        closeProgress();
        _userData = first.exists() ? std::optional<CloudMap>(first.data()) : std::nullopt;
        authLog(QStringLiteral("[desktop-auth] new account document fields: ") + (_userData ? keysOf(*_userData) : QString()));
        auto secondRead = ref.get();
        const platform::cloud::DocumentSnapshot second = co_await std::move(secondRead);
        if (!self || !second.exists()) co_return;
        auto completing = complete(Method::BrowserNew, uid, second.data());
        co_await std::move(completing);
    } catch (const std::exception &e) {
        // The person stays on the sign-in screen and can try again.
        if (self) self->closeProgress();
        authLog(QStringLiteral("[desktop-auth] new account setup failed: ") + authErrorText(e));
        showInfoToast(authErrorText(e));
    }
}

// Builds the starting fields, which differ by method. Recreated and phone documents get
// onboardingComplete false, a fresh e-mail sign-up gets payment and emailVerified, and phone gets
// payment as well. A new browser account gets the common fields alone.
CloudMap AuthController::initialUserDocument(Method method, bool recreated, const platform::cloud::CloudUser &user) {
    const bool phone = method == Method::Phone;
    // Stays a default value for a browser account without an address; phone, and e-mail without an
    // address, get empty text instead.
    CloudValue email;
    if (phone) email = QString();
    else if (user.email) email = *user.email;
    else if (method == Method::Email) email = QString();
    CloudMap doc{
        {QStringLiteral("mobileNo"), phone ? user.phoneNumber.value_or(QString()) : QString()},
        {QStringLiteral("email"), email},
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("profile"), CloudMap{{QStringLiteral("profile_image"), QString()},
                                             {QStringLiteral("full_name"), QString()},
                                             {QStringLiteral("description"), QString()}}},
        {QStringLiteral("entries"), platform::cloud::CloudArray{}},
        {QStringLiteral("chats"), platform::cloud::CloudArray{}},
        {QStringLiteral("session"), 1},
        {QStringLiteral("Stage"), 1},
        {QStringLiteral("prompts"), 0},
        {QStringLiteral("prefs"), platform::cloud::CloudArray{}},
        {QStringLiteral("uid"), user.uid},
    };
    // A recreated e-mail account is not a sign-up: its document leaves out payment and
    // emailVerified, so the merge does not reset them.
    const bool signUp = method == Method::Email && !recreated;
    if (recreated || phone) doc.insert(QStringLiteral("onboardingComplete"), false);
    if (signUp || phone) doc.insert(QStringLiteral("payment"), 0);
    if (signUp) doc.insert(QStringLiteral("emailVerified"), false);
    return doc;
}

// Answers whether the person goes home. A finished onboarding with a current avatar id settles it
// from the document alone; otherwise the avatar service decides.
QCoro::Task<bool> AuthController::resolveExistingUser(QString uid, std::optional<CloudMap> data) {
    const bool onboarded = data && isTrue(data->value(QStringLiteral("onboardingComplete")));
    if (onboarded && hasCurrentAvatarId(data)) co_return true;
    try {
        auto healing = CurrentAvatarService::hasAvatarHealingPointer(uid, data);
        co_return co_await std::move(healing);
    } catch (const std::exception &e) {
        authLog(QStringLiteral("resolveExistingUser: avatar lookup failed: ") + authErrorText(e));
    }
    // Reached when the lookup threw. A looser test then stands in: finished onboarding plus a
    // currentAvatar key, even one without an id, sends the person home, while an empty document
    // does not.
    co_return onboarded && data && data->contains(QStringLiteral("currentAvatar"));
}

QCoro::Task<> AuthController::_setShowcaseFlag(QString method) {
    // Once the journal input has been showcased, the first-login flag is left alone. A missing
    // entry counts as not showcased.
    if (platform::prefs::KvBox::instance().getBool(QStringLiteral("journal_input_showcased"), false)) co_return;
    platform::prefs::Prefs::instance().setBool(QStringLiteral("firstLoginAfterOnboarding"), true);
    authLog(QStringLiteral("firstLoginAfterOnboarding set for ") + method);
}

// Last step of a sign-in: reports the activity, makes up for a missing document and opens the next
// screen. Exceptions from the document write pass to the caller, while a failed avatar lookup is
// absorbed by resolveExistingUser().
QCoro::Task<> AuthController::complete(Method method, QString uid, std::optional<CloudMap> data) {
    // The push-token record stores nothing on the desktop, and attribution never starts here
    // (it has no native end), so a completed sign-in reports its location and its activity.
    const auto reachOut = [](const QString &activity = {}) {
        LocationService::updateUserLocation();
        if (!activity.isEmpty()) UserActivityService::trackUserAuthenticated(activity);
    };

    // A new account skips the avatar lookup and goes straight to the first-time flow, whatever
    // data holds.
    if (method == Method::BrowserNew) {
        reachOut(QStringLiteral("google_new"));
        UserActivityService::trackFirstTimeLogin(QStringLiteral("google"), QStringLiteral("new"));
        navigateToFirstTimeUserFlow();
        co_return;
    }

    // Phone is left out: it goes on below with empty data, and no document is written for it in
    // this method.
    if (!data && method != Method::Phone) {
        authLog(method == Method::Browser
                    ? QStringLiteral("User doc doesn't exist (account was deleted) — recreating and starting first-time flow")
                    : QStringLiteral("Document with ID ") + uid + QStringLiteral(" does not exist — recreating and starting first-time flow"));
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        platform::cloud::CloudUser user;
        if (auth && auth->currentUser()) user = *auth->currentUser();
        // Set after the copy, so the document carries the given uid even when no current user is
        // available.
        user.uid = uid;
        const CloudMap written = initialUserDocument(method, true, user);
        auto writing = userDoc(uid).set(written, {.merge = true});
        co_await std::move(writing);
        // For e-mail the activity is empty, so just the location is reported.
        reachOut(method == Method::Browser ? QStringLiteral("google_deleted_relogin") : QString());
        // The document just built has onboardingComplete false and no currentAvatar, so the quick
        // test cannot succeed and the avatar service decides. If that lookup throws, the answer is
        // false and the first-time flow opens.
        auto resolving = resolveExistingUser(uid, written);
        if (co_await std::move(resolving)) {
            authLog(method == Method::Browser ? QStringLiteral("Google account had no user doc but owns avatars — restored, going home")
                                              : QStringLiteral("Email account had no user doc but owns avatars — restored, going home"));
            goToAppHome();
        } else {
            navigateToFirstTimeUserFlow();
        }
        co_return;
    }

    // E-mail reports its activity before the lookup. Browser and phone name theirs by its outcome,
    // so phone gives just the location here and browser waits for the switch.
    if (method == Method::Email) reachOut(QStringLiteral("email_password"));
    else if (method == Method::Phone) reachOut();
    auto resolving = resolveExistingUser(uid, data);
    const bool returning = co_await std::move(resolving);
    switch (method) {
    case Method::Browser:
        // The browser's activity names whether the account was complete.
        reachOut(returning ? QStringLiteral("google_existing") : QStringLiteral("google_existing_incomplete"));
        if (returning) {
            auto flag = _setShowcaseFlag(QStringLiteral("google"));
            co_await std::move(flag);
            goToAppHome();
        } else {
            authLog(QStringLiteral("Google account owns no avatar — starting first-time flow"));
            navigateToFirstTimeUserFlow();
        }
        break;
    case Method::Email:
        if (returning) {
            auto flag = _setShowcaseFlag(QStringLiteral("email"));
            co_await std::move(flag);
            goToAppHome();
        } else {
            authLog(QStringLiteral("Email account owns no avatar — starting first-time flow"));
            navigateToFirstTimeUserFlow();
        }
        break;
    case Method::Phone:
        // Without a document the phone sign-in reports no activity, just the location sent above.
        if (data) UserActivityService::trackUserAuthenticated(returning ? QStringLiteral("phone_otp") : QStringLiteral("phone_otp_no_avatar"));
        if (returning) {
            // A phone account can be returning without a document when the avatar service finds
            // avatars for it; the first-login flag is then not set.
            if (data) {
                auto flag = _setShowcaseFlag(QStringLiteral("phone"));
                co_await std::move(flag);
            } else {
                authLog(QStringLiteral("Phone account had no user doc but owns avatars — going home"));
            }
            goToAppHome();
        } else {
            authLog(data ? QStringLiteral("Phone account owns no avatar — starting first-time flow")
                         : QStringLiteral("Document with ID ") + uid + QStringLiteral(" does not exist — starting first-time flow"));
            navigateToFirstTimeUserFlow();
        }
        break;
    // Already answered at the top of the method, before the switch.
    case Method::BrowserNew:
        break;
    }
}

void AuthController::setLoading(bool on) {
    if (_loading == on) return;
    _loading = on;
    emit isLoadingChanged();
}

void AuthController::setLinkingEmail(bool on) {
    if (_linkingEmail == on) return;
    _linkingEmail = on;
    emit isLinkingEmailChanged();
}

void AuthController::setLinkEmailError(const QString &text) {
    if (_linkEmailError == text) return;
    _linkEmailError = text;
    emit linkEmailErrorChanged();
}

// Separate from _phone, which follows the input field: submitPhoneNumber() copies the text here
// once it has passed the check.
void AuthController::setPhoneNumber(const QString &number) {
    if (_phoneNumber == number) return;
    _phoneNumber = number;
    emit phoneNumberChanged();
}

void AuthController::startLogin() {
    if (_signingIn) return;
    platform::fireAndForget(loginUser(_email, _password), QStringLiteral("[auth] e-mail sign-in"));
}

void AuthController::startRegister() {
    if (_signingIn) return;
    platform::fireAndForget(registerAccount(_email, _password), QStringLiteral("[auth] create account"));
}

void AuthController::startPasswordReset() {
    if (_signingIn) return;
    platform::fireAndForget(sendPasswordResetLink(_email), QStringLiteral("[auth] password reset"));
}

// Guarded by _loading and not by _signingIn, unlike the e-mail and browser starts.
void AuthController::startOtpSignIn(const QString &verificationId) {
    if (_loading) return;
    platform::fireAndForget(enterOTPforPhoneLogin(verificationId), QStringLiteral("[auth] code sign-in"));
}

// True means the fields passed the check, not that the sign-in worked: the result comes later from
// the coroutine, and startLogin() may start nothing if one is already running.
bool AuthController::submitLogin() {
    if (const auto problem = CredentialCheck::problem(_email, _password)) {
        showErrorToast(SignInRoutes::translate(*problem));
        return false;
    }
    startLogin();
    return true;
}

bool AuthController::submitSignup() {
    if (const auto problem = CredentialCheck::problem(_email, _password)) {
        showErrorToast(SignInRoutes::translate(*problem));
        return false;
    }
    startRegister();
    return true;
}

// Looks at the address alone, since someone who asks for a reset has no password to check.
bool AuthController::submitPasswordReset() {
    if (_email.isEmpty() || !CredentialCheck::isValidEmail(_email)) {
        showErrorToast(SignInRoutes::translate(QStringLiteral("please_enter_a_valid_email")));
        return false;
    }
    startPasswordReset();
    return true;
}

bool AuthController::submitPhoneNumber() {
    if (!PhoneNumberForm::isAcceptable(_phone)) {
        showErrorToast(SignInRoutes::translate(QStringLiteral("please_enter_a_valid_number")));
        return false;
    }
    // The accepted number is stored before mobileLogin() runs, so that call already finds it in
    // _phoneNumber.
    setPhoneNumber(_phone);
    mobileLogin();
    return true;
}

void AuthController::openMoreOptions() { SignInRoutes::push(QString::fromLatin1(SignInRoutes::PhoneNumber)); }

void AuthController::goToAppHome() { SignInRoutes::replaceAll(SignInRoutes::appHome()); }

void AuthController::navigateToFirstTimeUserFlow() {
    // Registered before the route changes, so the controller exists by the time the flow's screen
    // loads.
    FirstTimeFlowController::ensureRegistered();
    SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::FirstTimeUserFlow));
}

} // namespace qh
