#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace qh::platform::sqlite { class Database; }
namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// The long-lived refresh tokens of signed-in computers, kept across restarts in an owner-only
// SQLite file of the server's folder, or in the PostgreSQL database the server's processes
// share. Only each token's SHA-256 digest is stored; revoking deletes it.
class RefreshTokenStore {
public:
    // `directory` empty: kept in memory only. `store` a postgresql:// URI: kept there.
    explicit RefreshTokenStore(QString directory, QString store = {});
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

    // Opens its connection to the shared store now (at the server's start); throws
    // platform::postgres::Error when it cannot. Nothing on SQLite.
    void open() { pg(); }

private:
    platform::sqlite::Database &db();
    // The PostgreSQL connection, opened at the first use; null for SQLite.
    platform::postgres::Connection *pg();
    QString _directory;
    QString _store;
    std::unique_ptr<platform::sqlite::Database> _db;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
