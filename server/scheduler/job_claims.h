#pragma once
#include <QString>
#include <chrono>
#include <memory>

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// Which process runs a due job when several serve one store. Each occurrence of a job is named
// by a key (a draft and its publish time, a card and its fire time, the night's date): the first
// process to claim it runs it and every other is told no, however stale its view of the
// documents. On SQLite the server is one process and every claim is granted.
class JobClaims {
public:
    // Claims are kept this long: an occurrence is not due again once its time has passed.
    static constexpr std::chrono::hours KeepFor{24 * 30};

    // `store` a postgresql:// URI: claims are shared there. Empty: every claim is granted.
    explicit JobClaims(QString store = {});
    ~JobClaims();
    JobClaims(const JobClaims &) = delete;
    JobClaims &operator=(const JobClaims &) = delete;

    // True when this process is the one to run occurrence `key` of `job`. False too when the
    // store cannot be reached (logged): the job waits for a pass that can ask.
    bool claim(const QString &job, const QString &key);

private:
    platform::postgres::Connection *connection();
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
