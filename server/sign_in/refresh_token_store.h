#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace qh::platform::sqlite { class Database; }

namespace qh::server {

// The long-lived refresh tokens of signed-in computers, kept across restarts in an owner-only
// SQLite file of the server's folder. Only each token's SHA-256 digest is stored; revoking
// deletes it.
class RefreshTokenStore {
public:
    // `directory` empty: kept in memory only.
    explicit RefreshTokenStore(QString directory);
    ~RefreshTokenStore();

    // A new token for uid.
    QString issue(const QString &uid);
    // The uid a live token belongs to.
    std::optional<QString> uidFor(const QString &token);
    // True when the token was live.
    bool revoke(const QString &token);
    // Ends every token of uid (the account is gone).
    void revokeAllOf(const QString &uid);

    static QString fileName() { return QStringLiteral("sign_in.sqlite"); }

private:
    platform::sqlite::Database &db();
    QString _directory;
    std::unique_ptr<platform::sqlite::Database> _db;
};

} // namespace qh::server
