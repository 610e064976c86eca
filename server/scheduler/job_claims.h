#pragma once
#include <QString>
#include <chrono>
#include <memory>

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// Which process runs a due job when several serve one store. Each occurrence of a job is named
// by a key (a draft and its publish time, a card and its fire time, the night's date): the first
// process to claim it holds it under a lease and every other is told no, however stale its view
// of the documents. Once its work is stored the holder marks it done, and it is never run again;
// a holder that died or lost its database before that leaves a lease that lapses, and the next
// process to find the job due takes it over. On SQLite the server is one process and every claim
// is granted.
class JobClaims {
public:
    // Claims are kept this long: an occurrence is not due again once its time has passed.
    static constexpr std::chrono::hours KeepFor{24 * 30};
    // Long enough for any job's work (a post, a card's next occurrence), short enough that a job
    // whose process died runs within minutes.
    static constexpr std::chrono::minutes Lease{2};

    // `store` a postgresql:// URI: claims are shared there. Empty: every claim is granted.
    explicit JobClaims(QString store = {});
    ~JobClaims();
    JobClaims(const JobClaims &) = delete;
    JobClaims &operator=(const JobClaims &) = delete;

    // True when this process is the one to run occurrence `key` of `job` now: nobody claimed it,
    // or its holder's lease lapsed before the work was done. False too when the store cannot be
    // reached (logged): the job waits for a pass that can ask.
    bool claim(const QString &job, const QString &key);
    // Opens the claims' connection now, at the process's start, rather than at the first due
    // job, when every slot of the database may be taken; a failure is logged and the first claim
    // tries again.
    void open();
    // The work of a claimed occurrence is stored: nobody takes it over. A mark that cannot be
    // stored (logged) leaves the lease to lapse; the job's own documents then say it is done.
    void done(const QString &job, const QString &key);

private:
    platform::postgres::Connection *connection();
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
