#pragma once
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/auth/cloud_user.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

// Where one app instance's sign-in is checked and kept: the accounts in this process, or a
// server's over the network. CloudAuth keeps the signed-in user, the state stream and the
// token cache; a gateway holds the session behind them. Errors are CloudException(Auth, …).
// Held by shared_ptr: a call that waits keeps its gateway alive until it ends.
class AuthGateway : public std::enable_shared_from_this<AuthGateway> {
public:
    struct SignedIn {
        CloudUser user;
        bool isNewUser = false;
        QString providerId;
    };
    struct Token {
        QString token;
        std::int64_t expiresAt = 0;  // seconds since the epoch
        // The account as stored now, which may have changed since the sign-in.
        CloudUser user;
    };

    virtual ~AuthGateway() = default;

    // The person an earlier run left signed in, while their session still holds.
    virtual std::optional<CloudUser> restoredUser() = 0;

    virtual QCoro::Task<SignedIn> signInWithCustomToken(QString token) = 0;
    virtual QCoro::Task<SignedIn> createUser(QString email, QString password) = 0;
    virtual QCoro::Task<SignedIn> signIn(QString email, QString password) = 0;
    // Fails before any cached token is handed out (a test seam of the accounts here).
    virtual void checkTokenCall() {}
    // A fresh ID token. When the account is gone or its sign-in revoked, the session is
    // dropped and the call fails with "user-not-found" or "user-token-expired".
    virtual QCoro::Task<Token> refreshToken() = 0;
    // The first token of a session, when the sign-in brought one.
    virtual std::optional<Token> takeTokenOfSignIn() { return std::nullopt; }
    virtual QCoro::Task<CloudUser> reload() = 0;
    virtual QCoro::Task<CloudUser> link(QString email, QString password) = 0;
    virtual QCoro::Task<> updatePassword(QString currentPassword, QString newPassword) = 0;
    virtual QCoro::Task<> deleteUser() = 0;
    virtual QCoro::Task<> sendEmailVerification() = 0;
    virtual QCoro::Task<> sendPasswordResetEmail(QString email) = 0;
    // Ends the session where it is kept, then here. Never fails.
    virtual QCoro::Task<> signOut() = 0;
    // Forgets the session here only (the account went away).
    virtual void dropSession() = 0;
};

} // namespace qh::platform::cloud
