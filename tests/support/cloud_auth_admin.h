#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/cloud_user.h"
#include "platform/json.h"

namespace qh::platform::cloud { class CloudProject; }

namespace qh::test {

// The server side of authentication as tests drive it: accounts, custom tokens, the mails
// that were "sent", revocation and the token seams.
class CloudAuthAdmin {
public:
    explicit CloudAuthAdmin(platform::cloud::AuthBackend &backend) : _backend(backend) {}
    explicit CloudAuthAdmin(platform::cloud::CloudProject &project);

    struct NewUser {
        QString uid;  // generated when empty
        std::optional<QString> email;
        QString password;  // links the "password" provider when set
        bool emailVerified = false;
        std::optional<QString> phoneNumber;
        std::optional<QString> displayName;
        QStringList providers;  // further provider ids, e.g. "google.com"
    };
    platform::cloud::CloudUser createUser(const NewUser &newUser);
    platform::cloud::CloudUser createUser(const QString &uid) {
        NewUser newUser;
        newUser.uid = uid;
        return createUser(newUser);
    }
    platform::cloud::CloudUser createEmailUser(const QString &email, const QString &password) {
        NewUser newUser;
        newUser.email = email;
        newUser.password = password;
        return createUser(newUser);
    }
    std::optional<platform::cloud::CloudUser> user(const QString &uid) { return _backend.user(uid); }
    void setEmailVerified(const QString &uid, bool verified);
    void deleteUser(const QString &uid) { _backend.deleteUser(uid); }

    QString mintCustomToken(const QString &uid, const Json &claims = Json::object(),
                            std::chrono::seconds lifetime = std::chrono::hours(1)) const {
        return _backend.createCustomToken(uid, claims, lifetime);
    }
    const QByteArray &signingKey() const { return _backend.signingKey(); }

    QList<platform::cloud::AuthMail> mails() const { return _backend.mails(); }
    // Ends every session of the user: their next token mint fails "user-token-expired".
    void revoke(const QString &uid) { _backend.revokeTokens(uid); }

    int tokenRefreshCount(const QString &appName = QString::fromLatin1(platform::cloud::CloudAuth::DefaultAppName)) const {
        return _backend.tokenMintCount(appName);
    }
    void failNextTokenCall(const QString &code = QStringLiteral("network-request-failed")) {
        _backend.failNextTokenCall(code);
    }
    void failNextSignIn(const QString &code) { _backend.failNextSignIn(code); }

private:
    platform::cloud::AuthBackend &_backend;
};

} // namespace qh::test
