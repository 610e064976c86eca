#include "server/scheduler/job_claims.h"

#include <QCoreApplication>
#include <QDebug>

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/time/clock.h"

namespace qh::server {

using platform::postgres::Params;

namespace {

// An occurrence's advisory lock key: FNV-1a of its job and key, the same in every process. Two
// occurrences sharing one only wait for each other's end.
std::int64_t lockKey(const QString &job, const QString &key) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : (job + QChar(0x1F) + key).toUtf8()) {
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ull;
    }
    return std::int64_t(h);
}

} // namespace

JobClaims::JobClaims(QString store) : _store(std::move(store)) {}
JobClaims::~JobClaims() = default;

platform::postgres::Connection *JobClaims::connection() {
    if (_pg) {
        // Opened again since the locks were taken (the database restarted, the connection was
        // ended): the server let them go with the old one.
        if (!_held.empty() && _pg->queryPlannedEachTime("SELECT pg_backend_pid()").scalarInt64() != _session) _held.clear();
        return _pg.get();
    }
    auto conn = std::make_unique<platform::postgres::Connection>(_store);
    // Claims from before leases count as done: their work was run when they were taken. The
    // lease column stays for processes of an earlier build sharing the table.
    platform::postgres::createSchema(*conn,
                                     "CREATE TABLE IF NOT EXISTS hosted_job_claims(job TEXT NOT NULL, key TEXT NOT NULL,"
                                     " claimed_at BIGINT NOT NULL, claimed_by TEXT NOT NULL, PRIMARY KEY(job, key));"
                                     "ALTER TABLE hosted_job_claims ADD COLUMN IF NOT EXISTS lease_until BIGINT NOT NULL DEFAULT 0,"
                                     " ADD COLUMN IF NOT EXISTS done BOOLEAN NOT NULL DEFAULT true");
    const std::int64_t oldest = platform::now().micros() - std::chrono::duration_cast<std::chrono::microseconds>(KeepFor).count();
    conn->query("DELETE FROM hosted_job_claims WHERE claimed_at < $1", Params::of(oldest));
    _pg = std::move(conn);
    _held.clear();
    return _pg.get();
}

void JobClaims::forget() {
    // A lost connection is opened again at the next claim, without the locks of this one.
    _pg.reset();
    _held.clear();
}

void JobClaims::open() {
    if (_store.isEmpty()) return;
    try {
        connection();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] the job claims' connection waits for the first job:" << e.what();
    }
}

bool JobClaims::claim(const QString &job, const QString &key) {
    if (_store.isEmpty()) return true;
    try {
        auto *conn = connection();
        const auto occurrence = std::make_pair(job, key);
        const std::int64_t lock = lockKey(job, key);
        const std::int64_t now = platform::now().micros();
        const std::int64_t lease = std::chrono::duration_cast<std::chrono::microseconds>(Lease).count();
        if (const auto held = _held.find(occurrence); held != _held.end()) {
            if (now - held->second.claimedUs < lease) return false;
            held->second.claimedUs = now;
        } else {
            // Session-level: held until done() or the end of this connection, whoever else asks.
            const auto got = conn->query("SELECT pg_try_advisory_lock($1), pg_backend_pid()", Params::of(lock));
            if (!got.boolean(0, 0)) return false;
            _held[occurrence] = Held{lock, now};
            _session = got.int64(0, 1);
        }
        // Who took it, for a person reading the table: this host's process. The lease written
        // is what an earlier build's process waits out.
        const QString by = QString::number(QCoreApplication::applicationPid());
        const std::int64_t until = now + lease;
        const bool open = conn->query("INSERT INTO hosted_job_claims(job, key, claimed_at, claimed_by, lease_until, done)"
                                      " VALUES($1, $2, $3, $4, $5, false)"
                                      " ON CONFLICT (job, key) DO UPDATE SET claimed_at = EXCLUDED.claimed_at,"
                                      " claimed_by = EXCLUDED.claimed_by, lease_until = EXCLUDED.lease_until"
                                      " WHERE NOT hosted_job_claims.done",
                                      Params::of(job, key, now, by, until))
                              .affected() == 1;
        if (!open) {
            // Done by whoever held it before.
            _held.erase(occurrence);
            conn->query("SELECT pg_advisory_unlock($1)", Params::of(lock));
        }
        return open;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] a job could not be claimed, it waits for the next pass:" << e.what();
        forget();
        return false;
    }
}

void JobClaims::done(const QString &job, const QString &key) {
    if (_store.isEmpty()) return;
    try {
        auto *conn = connection();
        conn->query("UPDATE hosted_job_claims SET done = true WHERE job = $1 AND key = $2", Params::of(job, key));
        if (const auto held = _held.find({job, key}); held != _held.end()) {
            const std::int64_t lock = held->second.lock;
            _held.erase(held);
            conn->query("SELECT pg_advisory_unlock($1)", Params::of(lock));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] a job's end could not be marked; its claim ends with the connection:" << e.what();
        forget();
    }
}

void JobClaims::release(const QString &job, const QString &key) {
    if (_store.isEmpty()) return;
    const auto held = _held.find({job, key});
    if (held == _held.end()) return;
    const std::int64_t lock = held->second.lock;
    _held.erase(held);
    try {
        if (_pg) _pg->query("SELECT pg_advisory_unlock($1)", Params::of(lock));
    } catch (const std::exception &e) {
        // Its connection goes, and the lock with it.
        qWarning().noquote() << "[server] a job's claim is let go of with its connection:" << e.what();
        forget();
    }
}

} // namespace qh::server
