/*
 * Tracks codes from creation through authorisation to a single collection, each with an expiry
 * time. The methods ask pg() for a connection: with a store they work by SQL on a shared table,
 * without one on the _entries hash, and both paths keep the same rules. An empty uid marks a code
 * as pending in either place. The caller gets the code itself from create() and passes keyOf(code)
 * to the other calls.
 */
#include "server/sign_in/device_codes.h"

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/time/clock.h"
#include "server/sign_in/sign_in_secrets.h"

namespace qh::server {

using platform::postgres::Params;

namespace {
std::int64_t deviceCodeNow() { return platform::now().micros(); }
} // namespace

DeviceCodes::DeviceCodes(QString store) : _store(std::move(store)) {}
// Defined here because the header only forward declares Connection, and destroying the unique_ptr
// needs the complete type.
DeviceCodes::~DeviceCodes() = default;

// Connects on first use and returns null when no store was given, which sends the other methods
// down their in-memory path. _pg is set only once the table exists, so if either step throws, the
// next call starts over.
platform::postgres::Connection *DeviceCodes::pg() {
    if (_store.isEmpty()) return nullptr;
    if (!_pg) {
        auto conn = std::make_unique<platform::postgres::Connection>(_store);
        platform::postgres::createSchema(*conn, "CREATE TABLE IF NOT EXISTS sign_in_device_codes(key TEXT PRIMARY KEY,"
                                                " expires BIGINT NOT NULL, uid TEXT NOT NULL DEFAULT '')");
        _pg = std::move(conn);
    }
    return _pg.get();
}

QByteArray DeviceCodes::keyOf(const QString &code) { return SignInSecrets::digestOf(code); }

QString DeviceCodes::create() {
    const auto lifetime = std::chrono::duration_cast<std::chrono::microseconds>(Lifetime).count();
    if (auto *conn = pg()) {
        prune();
        // Keeps the 999 rows that expire last, so that the row inserted below makes 1000, which is
        // MaxLive.
        conn->query("DELETE FROM sign_in_device_codes WHERE key IN"
                    " (SELECT key FROM sign_in_device_codes ORDER BY expires DESC OFFSET $1)",
                    Params::of(MaxLive - 1));
        const QString code = SignInSecrets::randomHex(32);
        conn->query("INSERT INTO sign_in_device_codes(key, expires) VALUES($1, $2)",
                    Params::of(QString::fromLatin1(keyOf(code)), deviceCodeNow() + lifetime));
        return code;
    }
    prune();
    // All codes get the same lifetime, so the entry that expires first is also the oldest one.
    while (_entries.size() >= MaxLive) {
        auto oldest = _entries.begin();
        for (auto it = _entries.begin(); it != _entries.end(); ++it)
            if (it->expires < oldest->expires) oldest = it;
        _entries.erase(oldest);
    }
    const QString code = SignInSecrets::randomHex(32);
    _entries.insert(keyOf(code), Entry{platform::Timestamp::fromMicros(platform::now().micros() + lifetime), {}});
    return code;
}

void DeviceCodes::prune() {
    if (auto *conn = pg()) {
        conn->query("DELETE FROM sign_in_device_codes WHERE expires <= $1", Params::of(deviceCodeNow()));
        return;
    }
    const platform::Timestamp now = platform::now();
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->expires <= now) it = _entries.erase(it);
        else ++it;
    }
}

// A code whose expiry equals the current time is already Unknown, in step with the <= in prune().
// The SQL path filters by expiry in the query instead of deleting first.
DeviceCodes::State DeviceCodes::state(const QByteArray &key) {
    if (auto *conn = pg()) {
        const auto r = conn->query("SELECT uid FROM sign_in_device_codes WHERE key = $1 AND expires > $2",
                                   Params::of(QString::fromLatin1(key), deviceCodeNow()));
        if (r.rows() == 0) return State::Unknown;
        return r.text(0, 0).isEmpty() ? State::Pending : State::Authorized;
    }
    prune();
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return State::Unknown;
    return it->uid.isEmpty() ? State::Pending : State::Authorized;
}

bool DeviceCodes::authorize(const QByteArray &key, const QString &uid) {
    // Storing an empty uid would report success yet leave the code pending.
    if (uid.isEmpty()) return false;
    // One statement checks and binds, so two processes cannot both authorise a code.
    if (auto *conn = pg())
        return conn->query("UPDATE sign_in_device_codes SET uid = $2 WHERE key = $1 AND uid = '' AND expires > $3",
                           Params::of(QString::fromLatin1(key), uid, deviceCodeNow()))
                   .affected() == 1;
    // Besides refusing a second authorisation, this proves the entry exists; operator[] below
    // would otherwise insert a blank one.
    if (state(key) != State::Pending) return false;
    _entries[key].uid = uid;
    return true;
}

std::optional<QString> DeviceCodes::takeAuthorized(const QByteArray &key) {
    if (auto *conn = pg()) {
        // Reading and deleting in one statement means that of two simultaneous polls only one gets
        // the uid. A pending code does not match and stays.
        const auto r = conn->query("DELETE FROM sign_in_device_codes WHERE key = $1 AND uid <> '' AND expires > $2 RETURNING uid",
                                   Params::of(QString::fromLatin1(key), deviceCodeNow()));
        if (r.rows() == 0) return std::nullopt;
        return r.text(0, 0);
    }
    if (state(key) != State::Authorized) return std::nullopt;
    return _entries.take(key).uid;
}

void DeviceCodes::drop(const QByteArray &key) {
    if (auto *conn = pg()) {
        conn->query("DELETE FROM sign_in_device_codes WHERE key = $1", Params::of(QString::fromLatin1(key)));
        return;
    }
    _entries.remove(key);
}

int DeviceCodes::liveCount() {
    // Expired codes stay stored until something prunes them, so they are removed before counting.
    prune();
    if (auto *conn = pg()) return int(conn->query("SELECT count(*) FROM sign_in_device_codes").scalarInt64());
    return int(_entries.size());
}

} // namespace qh::server
