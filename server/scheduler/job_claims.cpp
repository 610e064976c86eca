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
    platform::postgres::createSchema(*conn,
                                     "CREATE TABLE IF NOT EXISTS hosted_job_claims(job TEXT NOT NULL, key TEXT NOT NULL,"
                                     " claimed_at BIGINT NOT NULL, claimed_by TEXT NOT NULL, PRIMARY KEY(job, key))");
    const std::int64_t oldest = platform::now().micros() - std::chrono::duration_cast<std::chrono::microseconds>(KeepFor).count();
    conn->query("DELETE FROM hosted_job_claims WHERE claimed_at < $1", Params::of(oldest));
    _pg = std::move(conn);
    return _pg.get();
}

bool JobClaims::claim(const QString &job, const QString &key) {
    if (_store.isEmpty()) return true;
    try {
        // Who took it, for a person reading the table: this host's process.
        const QString by = QString::number(QCoreApplication::applicationPid());
        return connection()
                   ->query("INSERT INTO hosted_job_claims(job, key, claimed_at, claimed_by) VALUES($1, $2, $3, $4)"
                           " ON CONFLICT (job, key) DO NOTHING",
                           Params::of(job, key, std::int64_t(platform::now().micros()), by))
                   .affected() == 1;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] a job could not be claimed, it waits for the next pass:" << e.what();
        // A lost connection is opened again at the next claim.
        _pg.reset();
        return false;
    }
}

} // namespace qh::server
