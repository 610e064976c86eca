#include "server/scheduler/job_claims.h"

#include <QCoreApplication>
#include <QDebug>

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/time/clock.h"

namespace qh::server {

using platform::postgres::Params;

JobClaims::JobClaims(QString store) : _store(std::move(store)) {}
JobClaims::~JobClaims() = default;

platform::postgres::Connection *JobClaims::connection() {
    if (_pg) return _pg.get();
    auto conn = std::make_unique<platform::postgres::Connection>(_store);
    // Claims from before leases count as done: their work was run when they were taken.
    platform::postgres::createSchema(*conn,
                                     "CREATE TABLE IF NOT EXISTS hosted_job_claims(job TEXT NOT NULL, key TEXT NOT NULL,"
                                     " claimed_at BIGINT NOT NULL, claimed_by TEXT NOT NULL, PRIMARY KEY(job, key));"
                                     "ALTER TABLE hosted_job_claims ADD COLUMN IF NOT EXISTS lease_until BIGINT NOT NULL DEFAULT 0,"
                                     " ADD COLUMN IF NOT EXISTS done BOOLEAN NOT NULL DEFAULT true");
    const std::int64_t oldest = platform::now().micros() - std::chrono::duration_cast<std::chrono::microseconds>(KeepFor).count();
    conn->query("DELETE FROM hosted_job_claims WHERE claimed_at < $1", Params::of(oldest));
    _pg = std::move(conn);
    return _pg.get();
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
        // Who took it, for a person reading the table: this host's process.
        const QString by = QString::number(QCoreApplication::applicationPid());
        const std::int64_t now = platform::now().micros();
        const std::int64_t until = now + std::chrono::duration_cast<std::chrono::microseconds>(Lease).count();
        // One statement: the row's lock decides between processes asking at once.
        return connection()
                   ->query("INSERT INTO hosted_job_claims(job, key, claimed_at, claimed_by, lease_until, done)"
                           " VALUES($1, $2, $3, $4, $5, false)"
                           " ON CONFLICT (job, key) DO UPDATE SET claimed_at = EXCLUDED.claimed_at,"
                           " claimed_by = EXCLUDED.claimed_by, lease_until = EXCLUDED.lease_until"
                           " WHERE NOT hosted_job_claims.done AND hosted_job_claims.lease_until < EXCLUDED.claimed_at",
                           Params::of(job, key, now, by, until))
                   .affected() == 1;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] a job could not be claimed, it waits for the next pass:" << e.what();
        // A lost connection is opened again at the next claim.
        _pg.reset();
        return false;
    }
}

void JobClaims::done(const QString &job, const QString &key) {
    if (_store.isEmpty()) return;
    try {
        connection()->query("UPDATE hosted_job_claims SET done = true WHERE job = $1 AND key = $2", Params::of(job, key));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] a job's end could not be marked; its lease lapses:" << e.what();
        _pg.reset();
    }
}

} // namespace qh::server
