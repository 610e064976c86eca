#pragma once
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// Which process runs a due job when several serve one store. Each occurrence of a job is named
// by a key (a draft and its publish time, a card and its fire time, the night's date): the first
// process to claim it holds it and every other is told no, however stale its view of the
// documents. Once its work is stored the holder marks it done, and it is never run again. The
// hold is an advisory lock of the claims' connection, so it ends the moment its process dies or
// loses the database: the next process to find the job due takes it over at its next pass, with
// no lease to wait out and no clock of any process in the decision. On SQLite the server is one
// process and every claim is granted.
class JobClaims {
public:
    // Claims are kept this long: an occurrence is not due again once its time has passed.
    static constexpr std::chrono::hours KeepFor{24 * 30};
    // A run of this process's own neither done nor released (still going, or broken off without
    // either) is run again by this process once this long has passed since its claim; until then
    // a second claim of it here is told no, as a run still going.
    static constexpr std::chrono::minutes Lease{2};

    // `store` a postgresql:// URI: claims are shared there. Empty: every claim is granted.
    explicit JobClaims(QString store = {});
    ~JobClaims();
    JobClaims(const JobClaims &) = delete;
    JobClaims &operator=(const JobClaims &) = delete;

    // True when this process is the one to run occurrence `key` of `job` now: nobody holds it and
    // it is not done, or this process holds it from a run that broke off over Lease ago. False
    // too when the store cannot be reached (logged): the job waits for a pass that can ask.
    bool claim(const QString &job, const QString &key);
    // Opens the claims' connection now, at the process's start, rather than at the first due
    // job, when every slot of the database may be taken; a failure is logged and the first claim
    // tries again.
    void open();
    // The work of a claimed occurrence is stored: nobody takes it over. A mark that cannot be
    // stored (logged) leaves the claim to end with the connection; the job's own documents then
    // say it is done.
    void done(const QString &job, const QString &key);
    // A claimed occurrence's run ended without its work stored (its commit failed): the claim is
    // let go of at once, so the next pass, of any process, runs it.
    void release(const QString &job, const QString &key);

private:
    platform::postgres::Connection *connection();
    void forget();
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
    // The locks this connection holds, by occurrence, and the server process they were taken on:
    // a connection opened again under this one holds none of them.
    struct Held {
        std::int64_t lock;
        std::int64_t claimedUs;
    };
    std::map<std::pair<QString, QString>, Held> _held;
    std::int64_t _session = 0;
};

} // namespace qh::server
