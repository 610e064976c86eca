#pragma once
#include <memory>
#include "platform/cloud/auth/auth_accounts.h"
#include "platform/cloud/auth/auth_gateway.h"

namespace qh::platform::cloud {

// The accounts of this process: the session of the app instance is a row of the backend, so
// a restart keeps the person signed in.
class LocalAuthGateway final : public AuthGateway {
public:
    LocalAuthGateway(std::shared_ptr<AuthBackend> backend, QString appName);

    std::optional<CloudUser> restoredUser() override;
    QCoro::Task<SignedIn> signInWithCustomToken(QString token) override;
    QCoro::Task<SignedIn> createUser(QString email, QString password) override;
    QCoro::Task<SignedIn> signIn(QString email, QString password) override;
    void checkTokenCall() override;
    QCoro::Task<Token> refreshToken() override;
    QCoro::Task<CloudUser> reload() override;
    QCoro::Task<CloudUser> link(QString email, QString password) override;
    QCoro::Task<> updatePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<> deleteUser() override;
    QCoro::Task<> sendEmailVerification() override;
    QCoro::Task<> sendPasswordResetEmail(QString email) override;
    QCoro::Task<> signOut() override;
    void dropSession() override;

private:
    SignedIn begin(AuthAccounts::Grant grant);
    const AuthSession &requireSession() const;

    std::shared_ptr<AuthBackend> _backend;
    QString _appName;
    std::optional<AuthSession> _session;
};

} // namespace qh::platform::cloud
