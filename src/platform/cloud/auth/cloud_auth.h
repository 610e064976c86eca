#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/cloud/auth/auth_gateway.h"
#include "platform/cloud/auth/cloud_user.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

class AuthBackend;

// What a sign-in gives back. isNewUser is true on a uid's first sign-in ever.
struct SignInResult {
    CloudUser user;
    bool isNewUser = false;
    QString providerId;  // "custom" or "password"
};

// Phone verification's answer. This computer's authentication sends no text messages, so it
// never fires; a completed, failed or timed-out verification cannot happen here either.
struct PhoneVerificationCallbacks {
    std::function<void(const QString &verificationId)> codeSent;
};

// Authentication of one app instance: the signed-in user, the auth-state stream, ID tokens
// (HS256 JWTs signed with the key of the accounts' side) and the sign-in methods, checked by the
// accounts in this process or by a server's (AuthGateway). Errors are
// CloudException(CloudService::Auth, code, …), raised when the task is awaited, never by the call.
class CloudAuth : public QObject {
    Q_OBJECT
public:
    enum class Persistence { Local, Session, None };
    using StateListener = std::function<void(const std::optional<CloudUser> &)>;

    // Name of the app instance that is not named.
    static constexpr const char *DefaultAppName = "[DEFAULT]";
    // ID tokens live this long, and are re-minted when less than the margin is left.
    static constexpr std::int64_t TokenLifetimeSeconds = 3600;
    static constexpr std::int64_t RefreshMarginSeconds = 300;
    // Deleting the account needs a sign-in at most this old.
    static constexpr std::int64_t RecentLoginSeconds = 300;

    // Signs in against the accounts of this process.
    CloudAuth(std::shared_ptr<AuthBackend> backend, QString appName, QObject *parent = nullptr);
    CloudAuth(std::shared_ptr<AuthGateway> gateway, QString appName, QObject *parent = nullptr);
    ~CloudAuth() override;

    const QString &appName() const { return _appName; }
    const std::optional<CloudUser> &currentUser() const { return _user; }

    // Calls listener with the current state (queued, never inside this call), then on every
    // sign-in, sign-out and account switch. A token refresh or reload is not a change.
    Subscription authStateChanges(StateListener listener);

    // The cached ID token, or a fresh one when forced, expired or close to expiry.
    QCoro::Task<QString> getIdToken(bool forceRefresh = false);
    // The claims of the current ID token.
    QCoro::Task<Json> getIdTokenClaims(bool forceRefresh = false);

    QCoro::Task<SignInResult> signInWithCustomToken(QString token);
    QCoro::Task<SignInResult> createUserWithEmailAndPassword(QString email, QString password);
    QCoro::Task<SignInResult> signInWithEmailAndPassword(QString email, QString password);
    QCoro::Task<> sendEmailVerification();
    QCoro::Task<> sendPasswordResetEmail(QString email);
    // Whether the mails above reach anyone. The auth service on this computer records them and
    // sends none, so no link can confirm an address or reset a password; tests that play the
    // person opening the mail switch delivery on.
    static bool deliversMail();
    static void setDeliversMail(bool on);
    // Re-reads the current user from the server side (e.g. after the e-mail was verified).
    QCoro::Task<> reload();
    // Links an e-mail and password to the signed-in user, adding the "password" provider.
    QCoro::Task<SignInResult> linkWithEmailCredential(QString email, QString password);
    // Replaces the signed-in user's password once the current one is given: "no-password" for
    // an account without one, "wrong-password", "weak-password".
    QCoro::Task<> updatePassword(QString currentPassword, QString newPassword);
    // Deletes the signed-in user's account; "requires-recent-login" after RecentLoginSeconds.
    QCoro::Task<> deleteUser();
    QCoro::Task<> signOut();
    // Not available on the desktop: always fails.
    QCoro::Task<> setPersistence(Persistence persistence);
    // Not available on the desktop: fails at once, and no callback fires.
    QCoro::Task<> verifyPhoneNumber(QString phoneNumber, PhoneVerificationCallbacks callbacks);

    // Checks an ID token's signature and expiry against the clock and gives its claims.
    // Throws CloudException(Auth, "invalid-id-token" | "id-token-expired").
    static Json verifyIdToken(const QString &token, const QByteArray &key);

    static bool isValidEmail(const QString &email);

signals:
    // The current user changed in any way (including reload and token-driven updates).
    void currentUserChanged();

private:
    struct Listeners;
    SignInResult signedIn(AuthGateway::SignedIn result);
    void setUser(std::optional<CloudUser> user);
    void updateUser(CloudUser user);
    void signOutLocally();
    void requireUser() const;
    // Fails "user-mismatch" once the person signed in at the start of a call is no longer.
    void requireSameUser(const QString &uid) const;

    std::shared_ptr<AuthGateway> _gateway;
    QString _appName;
    std::optional<CloudUser> _user;
    QString _token;
    std::int64_t _tokenExpiry = 0;
    std::optional<QString> _lastNotifiedUid;
    std::shared_ptr<Listeners> _listeners;
};

} // namespace qh::platform::cloud
