#pragma once
#include <QUrl>
#include "platform/cloud/auth/auth_gateway.h"
#include "platform/json.h"

namespace qh::platform::cloud {

// The accounts of a server elsewhere (/cloud/v1/auth/…). The server mints the ID tokens with
// its own key, which never reaches this computer; the session is the server's refresh token,
// kept owner-only in this app's private data beside the account it belongs to.
class RemoteAuthGateway final : public AuthGateway {
public:
    // directory: the app's private folder where the session is kept.
    RemoteAuthGateway(QUrl origin, QString directory, QString appName);

    std::optional<CloudUser> restoredUser() override;
    QCoro::Task<SignedIn> signInWithCustomToken(QString token) override;
    QCoro::Task<SignedIn> createUser(QString email, QString password) override;
    QCoro::Task<SignedIn> signIn(QString email, QString password) override;
    QCoro::Task<Token> refreshToken() override;
    std::optional<Token> takeTokenOfSignIn() override;
    QCoro::Task<CloudUser> reload() override;
    QCoro::Task<CloudUser> link(QString email, QString password) override;
    QCoro::Task<> updatePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<> deleteUser() override;
    QCoro::Task<> sendEmailVerification() override;
    QCoro::Task<> sendPasswordResetEmail(QString email) override;
    QCoro::Task<> signOut() override;
    void dropSession() override;

    // The file that keeps the session (owner-only), for tests that check where it went.
    QString sessionFile() const { return _file; }

private:
    struct Session {
        QString refreshToken;
        CloudUser user;
    };
    QCoro::Task<SignedIn> begin(QString path, Json body);
    // A fresh token for calls that need one, from the cache or the server.
    QCoro::Task<QString> bearer();
    const Session &requireSession() const;
    void keep(const Session &session);

    QUrl _origin;
    QString _file;
    std::optional<Session> _session;
    std::optional<Token> _token;
};

} // namespace qh::platform::cloud
