#pragma once
#include <QString>
#include <memory>
#include <qcorotask.h>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_user.h"
#include "platform/json.h"

namespace qh::platform::cloud {

// The rules of the accounts over an AuthBackend: what each sign-in checks and records, what an
// ID token says, when a session still counts. The app's own authentication runs them in its
// process; a server runs the very same for the apps that reach it over the network. Errors are
// CloudException(Auth, code, …). The coroutines keep the backend alive across their waits.
class AuthAccounts {
public:
    AuthAccounts() = delete;

    // ID tokens live this long; deleting the account needs a sign-in at most RecentLoginSeconds old.
    static constexpr std::int64_t TokenLifetimeSeconds = 3600;
    static constexpr std::int64_t RecentLoginSeconds = 300;

    struct Grant {
        CloudUser user;
        bool isNewUser = false;
        QString providerId;
        AuthSession session;
    };
    struct Minted {
        QString token;
        std::int64_t expiresAt = 0;  // seconds since the epoch
    };

    // The test seam of a failing sign-in.
    static void checkInjectedSignInFailure(AuthBackend &backend);
    // The account a custom token names (not yet stored); "invalid-custom-token" otherwise.
    static CloudUser userOfCustomToken(AuthBackend &backend, const QString &token);
    // Records the sign-in (times, the session's generation) and gives the session it starts.
    static Grant completeSignIn(AuthBackend &backend, CloudUser user, const QString &providerId);
    static QCoro::Task<Grant> createUser(std::shared_ptr<AuthBackend> backend, QString email, QString password);
    static QCoro::Task<Grant> signIn(std::shared_ptr<AuthBackend> backend, QString email, QString password);

    // The stored account behind a session; "user-not-found" once it is gone,
    // "user-token-expired" once its tokens were revoked.
    static CloudUser checkSession(AuthBackend &backend, const AuthSession &session);
    // A fresh ID token for the session's user; counted per app name.
    static Minted mint(AuthBackend &backend, const CloudUser &user, Timestamp authTime, const QString &appName);

    static CloudUser reload(AuthBackend &backend, const QString &uid);
    static QCoro::Task<CloudUser> link(std::shared_ptr<AuthBackend> backend, QString uid, QString email, QString password);
    static QCoro::Task<> updatePassword(std::shared_ptr<AuthBackend> backend, QString uid, QString currentPassword,
                                        QString newPassword);
    // "requires-recent-login" when authTime is older than RecentLoginSeconds.
    static void deleteAccount(AuthBackend &backend, const QString &uid, Timestamp authTime);
    static void sendEmailVerification(AuthBackend &backend, const QString &uid, const QString &appName);
    static void sendPasswordResetEmail(AuthBackend &backend, QString email, const QString &appName);

    static bool isValidEmail(const QString &email);
    [[noreturn]] static void fail(const QString &code, const QString &message);
};

} // namespace qh::platform::cloud
