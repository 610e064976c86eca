/*
 * Keeps accounts and sessions in one of two stores picked by the constructor; methods that touch
 * the tables use PostgreSQL when _pg is set and the SQLite file otherwise. A user is one row: the
 * profile is JSON in data, with email_key, password and generation as columns beside it, so saving
 * a profile leaves the other two alone. saveUser, deleteUser and revokeTokens also move the
 * version that accountsVersion reads. Mails, injected failures and mint counts live in memory and
 * end with the object.
 */
#include "platform/cloud/auth/auth_backend.h"

#include <QDebug>
#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/auth/signing_key.h"
#include "platform/os/owner_only.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {

QString emailKey(const QString &email) { return email.trimmed().toCaseFolded(); }

// Takes the first row of a bound statement, which the caller resets afterwards. Unreadable JSON
// counts as no user, like a missing row.
std::optional<CloudUser> userFrom(sqlite::Statement &q) {
    if (!q.step()) return std::nullopt;
    Json j = parseJson(q.text(0).toUtf8());
    if (j.is_discarded()) return std::nullopt;
    return CloudUser::fromJson(j);
}

using postgres::Params;

std::optional<CloudUser> userFrom(const postgres::Result &r) {
    if (r.rows() == 0) return std::nullopt;
    Json j = parseJson(r.utf8(0, 0));
    if (j.is_discarded()) return std::nullopt;
    return CloudUser::fromJson(j);
}

// The e-mail index is not unique: keeping one account per address is left to the callers of
// saveUser.
constexpr const char *kAuthSchema =
    "CREATE TABLE IF NOT EXISTS auth_users(uid TEXT PRIMARY KEY, email_key TEXT, data TEXT NOT NULL,"
    " password TEXT, generation BIGINT NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS auth_users_email ON auth_users(email_key);"
    "CREATE TABLE IF NOT EXISTS auth_sessions(app TEXT PRIMARY KEY, uid TEXT NOT NULL, auth_time BIGINT NOT NULL,"
    " generation BIGINT NOT NULL);"
    // Moved by every account write of any process: what caches of verified tokens compare against.
    "CREATE SEQUENCE IF NOT EXISTS auth_accounts_version;"
    "CREATE TABLE IF NOT EXISTS server_secrets(name TEXT PRIMARY KEY, value BYTEA NOT NULL)";

struct Ahead {
    QString directory;
    QFuture<std::shared_ptr<AuthBackend>> opening;
};

Ahead &ahead() {
    static Ahead slot;
    return slot;
}

} // namespace

// While an opening is waiting to be collected, a further call does nothing, even for another
// directory.
void AuthBackend::openAhead(const QString &directory) {
    Ahead &slot = ahead();
    if (slot.opening.isValid()) return;
    slot.directory = directory;
    // A failure is left to open(), which makes it again on the caller's thread and reports it there.
    slot.opening = QtConcurrent::run([directory]() -> std::shared_ptr<AuthBackend> {
        try {
            return std::make_shared<AuthBackend>(directory);
        } catch (...) {
            return nullptr;
        }
    });
}

// Waits for a pending opening, even one that will not fit, and empties the slot either way, so an
// opening serves one call. With another directory, a store name or a failed opening, a new backend
// is made here.
std::shared_ptr<AuthBackend> AuthBackend::open(const QString &directory, const QString &store) {
    Ahead &slot = ahead();
    if (slot.opening.isValid()) {
        std::shared_ptr<AuthBackend> opened = slot.opening.result();
        const bool same = slot.directory == directory && store.isEmpty();
        slot = {};
        if (opened && same) return opened;
    }
    return std::make_shared<AuthBackend>(directory, store);
}

// The folder comes first, as the SQLite file goes into it. With a store name no SQLite file is
// opened and _db stays null.
AuthBackend::AuthBackend(const QString &directory, const QString &store) {
    os::OwnerOnly::makeFolder(directory);
    if (!store.isEmpty()) {
        openPostgres(store);
        return;
    }
    _db = std::make_unique<sqlite::Database>(QDir(directory).filePath(QStringLiteral("auth.sqlite")));
    _db->exec("PRAGMA journal_mode=WAL");
    // With the write-ahead log, NORMAL syncs less often: a power cut may lose the last commits but
    // does not corrupt the file.
    _db->exec("PRAGMA synchronous=NORMAL");
    _db->exec("CREATE TABLE IF NOT EXISTS users("
              " uid TEXT PRIMARY KEY, email_key TEXT, data TEXT NOT NULL,"
              " password TEXT, generation INTEGER NOT NULL DEFAULT 0)");
    _db->exec("CREATE INDEX IF NOT EXISTS users_email ON users(email_key)");
    _db->exec("CREATE TABLE IF NOT EXISTS sessions(app TEXT PRIMARY KEY, uid TEXT NOT NULL, auth_time INTEGER NOT NULL,"
              " generation INTEGER NOT NULL)");
    _key = SigningKey::load(directory);
}

void AuthBackend::openPostgres(const QString &store) {
    _pg = std::make_unique<postgres::Connection>(store);
    postgres::createSchema(*_pg, kAuthSchema);
    // Every process signs and checks tokens with one key, so a token minted by one is good at all.
    _key = qgetenv(SigningKey::EnvironmentVariable);
    if (!_key.isEmpty()) return;
    // Each process without a configured key offers a random one, but only the first insert takes
    // hold. Reading the row back gives them all that key; using the local bytes would leave
    // processes that start together with different keys.
    _pg->query("INSERT INTO server_secrets(name, value) VALUES('auth-signing', $1) ON CONFLICT (name) DO NOTHING",
               Params().addBytes(crypto::secureRandomBytes(32)));
    _key = _pg->query("SELECT value FROM server_secrets WHERE name = 'auth-signing'").bytes(0, 0);
}

AuthBackend::~AuthBackend() = default;

std::optional<CloudUser> AuthBackend::user(const QString &uid) {
    if (_pg) return userFrom(_pg->query("SELECT data FROM auth_users WHERE uid = $1", Params::of(uid)));
    // The cached statement is used again by later calls, so it is reset once the user has been
    // copied out of it.
    auto &q = _db->cached("SELECT data FROM users WHERE uid = ?");
    q.bind(1, uid);
    auto u = userFrom(q);
    q.reset();
    return u;
}

std::optional<CloudUser> AuthBackend::userByEmail(const QString &email) {
    if (_pg) return userFrom(_pg->query("SELECT data FROM auth_users WHERE email_key = $1 LIMIT 1", Params::of(emailKey(email))));
    auto &q = _db->cached("SELECT data FROM users WHERE email_key = ? LIMIT 1");
    q.bind(1, emailKey(email));
    auto u = userFrom(q);
    q.reset();
    return u;
}

// The upsert updates only email_key and data, so an existing password and generation survive. A
// new row starts without a password and at generation 0.
void AuthBackend::saveUser(const CloudUser &user) {
    if (_pg) {
        Params p = Params::of(user.uid);
        // Without an address the key is NULL, which no e-mail lookup matches.
        if (user.email && !user.email->isEmpty()) p.add(emailKey(*user.email));
        else p.null();
        p.addUtf8(dumpJson(user.toJson()));
        postgres::runTransaction(*_pg, [&] {
            _pg->query("INSERT INTO auth_users(uid, email_key, data) VALUES($1, $2, $3)"
                       " ON CONFLICT(uid) DO UPDATE SET email_key = excluded.email_key, data = excluded.data", p);
            _pg->query("SELECT nextval('auth_accounts_version')");
        }, postgres::Transaction::ReadCommitted);
        return;
    }
    auto &q = _db->cached("INSERT INTO users(uid, email_key, data) VALUES(?, ?, ?)"
                          " ON CONFLICT(uid) DO UPDATE SET email_key = excluded.email_key, data = excluded.data");
    q.bind(1, user.uid);
    if (user.email && !user.email->isEmpty()) q.bind(2, emailKey(*user.email));
    else q.bind(2, nullptr);
    q.bindText(3, dumpJson(user.toJson()));
    q.run();
    ++_accountWrites;
}

bool AuthBackend::deleteUser(const QString &uid) {
    if (_pg) {
        bool removed = false;
        postgres::runTransaction(*_pg, [&] {
            removed = _pg->query("DELETE FROM auth_users WHERE uid = $1", Params::of(uid)).affected() > 0;
            _pg->query("SELECT nextval('auth_accounts_version')");
            _pg->query("DELETE FROM auth_sessions WHERE uid = $1", Params::of(uid));
        }, postgres::Transaction::ReadCommitted);
        return removed;
    }
    _db->cached("DELETE FROM users WHERE uid = ?").bindAll(uid).run();
    // changes() reports on the latest statement, so it is read before the sessions are deleted.
    const bool removed = _db->changes() > 0;
    ++_accountWrites;
    _db->cached("DELETE FROM sessions WHERE uid = ?").bindAll(uid).run();
    // The log still holds the account's pages (e-mail, profile, password hash) as they were.
    try {
        // The rows are already gone, so a failed compaction is only logged and the caller still
        // learns whether an account was removed.
        _db->scrub();
    } catch (const sqlite::Error &e) {
        qWarning().noquote() << "[auth] account deleted, but the file could not be compacted:" << e.what();
    }
    return removed;
}

// Compare values for difference only, not size. A fresh sequence has last_value 1 and is_called
// false, giving 1; the first nextval only sets is_called, giving 2; the second gives 3. Without
// the CASE the first write would go unnoticed.
std::uint64_t AuthBackend::accountsVersion() {
    // last_value is the sequence's, whichever process moved it.
    if (_pg) return std::uint64_t(_pg->query("SELECT last_value + CASE WHEN is_called THEN 1 ELSE 0 END FROM auth_accounts_version").scalarInt64());
    // data_version changes only with commits by other connections; ours are counted here.
    auto &q = _db->cached("PRAGMA data_version");
    const std::uint64_t other = q.step() ? std::uint64_t(q.int64(0)) : 0;
    q.reset();
    // data_version fills the upper half and our own writes the lower: 3 and 5 give 3 * 4294967296
    // + 5 = 12884901893.
    return (other << 32) ^ _accountWrites;
}

// An empty result covers both an unknown uid and an account without a password, such as one begun
// by a custom token.
std::optional<QString> AuthBackend::passwordRecord(const QString &uid) {
    if (_pg) {
        const postgres::Result r = _pg->query("SELECT password FROM auth_users WHERE uid = $1", Params::of(uid));
        if (r.rows() == 0 || r.isNull(0, 0)) return std::nullopt;
        return r.text(0, 0);
    }
    auto &q = _db->cached("SELECT password FROM users WHERE uid = ?");
    q.bind(1, uid);
    std::optional<QString> r;
    if (q.step() && !q.isNull(0)) r = q.text(0);
    q.reset();
    return r;
}

// Changes an existing row only; for an unknown uid nothing is stored, so saveUser has to come
// first.
void AuthBackend::setPasswordRecord(const QString &uid, const QString &record) {
    if (_pg) {
        _pg->query("UPDATE auth_users SET password = $1 WHERE uid = $2", Params::of(record, uid));
        return;
    }
    _db->cached("UPDATE users SET password = ? WHERE uid = ?").bindAll(record, uid).run();
}

std::int64_t AuthBackend::tokenGeneration(const QString &uid) {
    if (_pg) return _pg->query("SELECT generation FROM auth_users WHERE uid = $1", Params::of(uid)).scalarInt64();
    auto &q = _db->cached("SELECT generation FROM users WHERE uid = ?");
    q.bind(1, uid);
    // An unknown uid reads as 0, the same as an account never revoked, so this cannot tell whether
    // the account exists.
    const std::int64_t r = q.step() ? q.int64(0) : 0;
    q.reset();
    return r;
}

// Sessions keep the generation they began with: after a step from 2 to 3, checkSession refuses
// those holding 2, while a new sign-in gets 3.
void AuthBackend::revokeTokens(const QString &uid) {
    if (_pg) {
        postgres::runTransaction(*_pg, [&] {
            _pg->query("UPDATE auth_users SET generation = generation + 1 WHERE uid = $1", Params::of(uid));
            _pg->query("SELECT nextval('auth_accounts_version')");
        }, postgres::Transaction::ReadCommitted);
        return;
    }
    _db->cached("UPDATE users SET generation = generation + 1 WHERE uid = ?").bindAll(uid).run();
    ++_accountWrites;
}

// Gives back what was stored without checking the account or its generation; checkSession does
// that. auth_time is kept in microseconds.
std::optional<AuthSession> AuthBackend::session(const QString &appName) {
    if (_pg) {
        const postgres::Result r = _pg->query("SELECT uid, auth_time, generation FROM auth_sessions WHERE app = $1", Params::of(appName));
        if (r.rows() == 0) return std::nullopt;
        return AuthSession{r.text(0, 0), Timestamp::fromMicros(r.int64(0, 1)), r.int64(0, 2)};
    }
    auto &q = _db->cached("SELECT uid, auth_time, generation FROM sessions WHERE app = ?");
    q.bind(1, appName);
    std::optional<AuthSession> r;
    if (q.step()) r = AuthSession{q.text(0), Timestamp::fromMicros(q.int64(1)), q.int64(2)};
    q.reset();
    return r;
}

// One session per app name: a later sign-in replaces the earlier one. The SQLite row can be
// replaced whole because all its columns are given.
void AuthBackend::setSession(const QString &appName, const AuthSession &session) {
    if (_pg) {
        _pg->query("INSERT INTO auth_sessions(app, uid, auth_time, generation) VALUES($1, $2, $3, $4)"
                   " ON CONFLICT(app) DO UPDATE SET uid = excluded.uid, auth_time = excluded.auth_time,"
                   " generation = excluded.generation",
                   Params::of(appName, session.uid, session.authTime.micros(), session.generation));
        return;
    }
    _db->cached("INSERT OR REPLACE INTO sessions(app, uid, auth_time, generation) VALUES(?, ?, ?, ?)")
        .bindAll(appName, session.uid, session.authTime.micros(), session.generation)
        .run();
}

void AuthBackend::clearSession(const QString &appName) {
    if (_pg) {
        _pg->query("DELETE FROM auth_sessions WHERE app = $1", Params::of(appName));
        return;
    }
    _db->cached("DELETE FROM sessions WHERE app = ?").bindAll(appName).run();
}

// Developer claims go under their own "claims" key, so they cannot overwrite uid or exp.
// userOfCustomToken accepts an end at most 3660 seconds ahead, so a token with a two-hour lifetime
// is signed here but refused there if used at once.
QString AuthBackend::createCustomToken(const QString &uid, const Json &developerClaims,
                                       std::chrono::seconds lifetime) const {
    const std::int64_t iat = Clock::current().now().seconds();
    Json claims = {{"uid", toStd(uid)}, {"iat", iat}, {"exp", iat + lifetime.count()}};
    if (developerClaims.is_object() && !developerClaims.empty()) claims["claims"] = developerClaims;
    return Jwt::sign(claims, _key);
}

} // namespace qh::platform::cloud
