#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include "platform/cloud/auth/cloud_user.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::sqlite { class Database; }
namespace qh::platform::postgres { class Connection; }

namespace qh::platform::cloud {

// A mail the auth service would have sent. kind is "verifyEmail" or "passwordReset".
struct AuthMail {
    QString kind;
    QString email;
    QString uid;
    QString appName;
    Timestamp sentAt;
};

// Who is signed in to one app instance, and since when.
struct AuthSession {
    QString uid;
    Timestamp authTime;
    // The user's token generation at sign-in; a revocation moves the user's on.
    std::int64_t generation = 0;
};

// The server side of authentication, shared by every app instance of a project: users,
// password records, revocations, the signed-in sessions (so a restart keeps them) and the
// recorded mails. Lives in <directory>/auth.sqlite, or in the PostgreSQL database `store` names
// (postgresql://…), where the server's other processes share the accounts and the signing key.
class AuthBackend {
public:
    // Throws postgres::Error when the store cannot be reached.
    explicit AuthBackend(const QString &directory, const QString &store = {});
    ~AuthBackend();
    // Starts opening the backend of directory on a worker thread, so that making a new home's
    // file and key (which wait for the disk) overlaps the caller's own work.
    static void openAhead(const QString &directory);
    // The backend of directory: the one opened ahead for it, or a new one.
    static std::shared_ptr<AuthBackend> open(const QString &directory, const QString &store = {});
    AuthBackend(const AuthBackend &) = delete;
    AuthBackend &operator=(const AuthBackend &) = delete;

    const QByteArray &signingKey() const { return _key; }

    std::optional<CloudUser> user(const QString &uid);
    std::optional<CloudUser> userByEmail(const QString &email);
    // Inserts or replaces; the e-mail must not belong to another user (checked by callers).
    void saveUser(const CloudUser &user);
    bool deleteUser(const QString &uid);
    // Moves on whenever an account is written or removed, here or by another connection to the
    // same file: what a cache of known accounts compares against.
    std::uint64_t accountsVersion();
    std::optional<QString> passwordRecord(const QString &uid);
    void setPasswordRecord(const QString &uid, const QString &record);
    // Sessions begun under an older generation can no longer mint tokens.
    std::int64_t tokenGeneration(const QString &uid);
    void revokeTokens(const QString &uid);

    std::optional<AuthSession> session(const QString &appName);
    void setSession(const QString &appName, const AuthSession &session);
    void clearSession(const QString &appName);

    void recordMail(const AuthMail &mail) { _mails.push_back(mail); }
    const QList<AuthMail> &mails() const { return _mails; }

    // A custom token for uid, signed with the shared key: what a server hands out for
    // signInWithCustomToken.
    QString createCustomToken(const QString &uid, const Json &developerClaims = Json::object(),
                              std::chrono::seconds lifetime = std::chrono::hours(1)) const;

    // Test seams: the next ID-token mint or sign-in fails with the code; mint counts per app.
    void failNextTokenCall(const QString &code) { _tokenFailure = code; }
    std::optional<QString> takeTokenFailure() { return std::exchange(_tokenFailure, std::nullopt); }
    void failNextSignIn(const QString &code) { _signInFailure = code; }
    std::optional<QString> takeSignInFailure() { return std::exchange(_signInFailure, std::nullopt); }
    void countTokenMint(const QString &appName) { ++_mints[appName]; }
    int tokenMintCount(const QString &appName) const { return _mints.value(appName); }

private:
    void openPostgres(const QString &store);
    std::unique_ptr<sqlite::Database> _db;
    // Set: the accounts are in PostgreSQL and _db is unused.
    std::unique_ptr<postgres::Connection> _pg;
    QByteArray _key;
    QList<AuthMail> _mails;
    std::optional<QString> _tokenFailure;
    std::optional<QString> _signInFailure;
    QHash<QString, int> _mints;
    std::uint64_t _accountWrites = 0;
};

} // namespace qh::platform::cloud
