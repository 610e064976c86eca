/*
 * Issues, looks up and revokes refresh tokens in one of two tables with the same columns. Each of
 * these calls first asks pg(): a connection means the shared PostgreSQL table, null means the
 * SQLite one that db() opens. The tables are keyed by digest, so a lookup or revoke hashes the
 * token it is given and searches for that. Both connections are opened at first use and then kept
 * in _pg or _db.
 */
#include "server/sign_in/refresh_token_store.h"

#include <QDir>
#include <QFile>

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"
#include "server/sign_in/sign_in_secrets.h"

namespace qh::server {

using platform::postgres::Params;

RefreshTokenStore::RefreshTokenStore(QString directory, QString store)
    : _directory(std::move(directory)), _store(std::move(store)) {}
RefreshTokenStore::~RefreshTokenStore() = default;

// An empty _store returns null, which sends the caller to SQLite. _pg is set only once the schema
// exists, so when connecting or creating it throws, the next call tries again from the start.
platform::postgres::Connection *RefreshTokenStore::pg() {
    if (_store.isEmpty()) return nullptr;
    if (_pg) return _pg.get();
    auto conn = std::make_unique<platform::postgres::Connection>(_store);
    platform::postgres::createSchema(*conn,
                                     "CREATE TABLE IF NOT EXISTS sign_in_refresh_tokens(digest TEXT PRIMARY KEY,"
                                     " uid TEXT NOT NULL, issued_at BIGINT NOT NULL);"
                                     "CREATE INDEX IF NOT EXISTS sign_in_refresh_tokens_uid ON sign_in_refresh_tokens(uid)");
    _pg = std::move(conn);
    return _pg.get();
}

platform::sqlite::Database &RefreshTokenStore::db() {
    if (_db) return *_db;
    // Without a directory the database lives in memory, and its tokens end with this object.
    QString path = QStringLiteral(":memory:");
    if (!_directory.isEmpty()) {
        QDir().mkpath(_directory);
        path = QDir(_directory).filePath(fileName());
        // Made owner-only before the first byte goes in; SQLite gives its journal the same mode.
        if (!QFile::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.close();
        }
        // Applied at each opening, so a file that already existed is narrowed to its owner too.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    auto db = std::make_unique<platform::sqlite::Database>(path);
    db->exec("CREATE TABLE IF NOT EXISTS refresh_tokens ("
             " digest TEXT PRIMARY KEY NOT NULL,"
             " uid TEXT NOT NULL,"
             " issued_at INTEGER NOT NULL)");
    db->exec("CREATE INDEX IF NOT EXISTS refresh_tokens_uid ON refresh_tokens(uid)");
    _db = std::move(db);
    return *_db;
}

QString RefreshTokenStore::issue(const QString &uid) {
    // 32 random bytes give 64 hex characters. The plain token exists only in the return value:
    // what is bound below is its digest.
    const QString token = SignInSecrets::randomHex(32);
    if (auto *conn = pg()) {
        conn->query("INSERT INTO sign_in_refresh_tokens(digest, uid, issued_at) VALUES($1, $2, $3)",
                    Params::of(QString::fromLatin1(SignInSecrets::digestOf(token)), uid, std::int64_t(platform::now().micros())));
        return token;
    }
    db().cached("INSERT INTO refresh_tokens(digest, uid, issued_at) VALUES(?, ?, ?)")
        .bindAll(QString::fromLatin1(SignInSecrets::digestOf(token)), uid, platform::now().micros())
        .run();
    return token;
}

std::optional<QString> RefreshTokenStore::uidFor(const QString &token) {
    if (token.isEmpty()) return std::nullopt;
    if (auto *conn = pg()) {
        const auto r = conn->query("SELECT uid FROM sign_in_refresh_tokens WHERE digest = $1",
                                   Params::of(QString::fromLatin1(SignInSecrets::digestOf(token))));
        if (r.rows() == 0) return std::nullopt;
        return r.text(0, 0);
    }
    auto &select = db().cached("SELECT uid FROM refresh_tokens WHERE digest = ?");
    select.bindAll(QString::fromLatin1(SignInSecrets::digestOf(token)));
    std::optional<QString> uid;
    if (select.step()) uid = select.text(0);
    // The statement is cached and used again, so it is reset once the uid is copied out; left on
    // its row it would keep its read open.
    select.reset();
    return uid;
}

bool RefreshTokenStore::revoke(const QString &token) {
    if (token.isEmpty()) return false;
    if (auto *conn = pg())
        return conn->query("DELETE FROM sign_in_refresh_tokens WHERE digest = $1",
                           Params::of(QString::fromLatin1(SignInSecrets::digestOf(token))))
                   .affected() > 0;
    db().cached("DELETE FROM refresh_tokens WHERE digest = ?").bindAll(QString::fromLatin1(SignInSecrets::digestOf(token))).run();
    // Counts the rows of the delete just run, so no other write may come between. Revoking the
    // same token twice gives true, then false.
    return db().changes() > 0;
}

void RefreshTokenStore::revokeAllOf(const QString &uid) {
    if (auto *conn = pg()) {
        conn->query("DELETE FROM sign_in_refresh_tokens WHERE uid = $1", Params::of(uid));
        return;
    }
    db().cached("DELETE FROM refresh_tokens WHERE uid = ?").bindAll(uid).run();
}

} // namespace qh::server
