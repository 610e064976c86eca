#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include "platform/json.h"

namespace qh::localservice {

// One running or finished job (scan, import, proxy). Its state object is what "jobs.get"
// answers and what /events streams: "id", "kind", "state" ("running", "done", "failed",
// "cancelled"), "progress" {done, total, phase[, result]}, "message", "logTail".
class MediaJob {
public:
    MediaJob(QString id, QString kind) : _id(std::move(id)), _kind(std::move(kind)) {}

    const QString &id() const { return _id; }
    bool cancelled() const { return _cancel.load(); }
    void cancel() { _cancel.store(true); }
    const std::atomic<bool> *cancelFlag() const { return &_cancel; }

    void progress(qint64 done, std::optional<qint64> total, const QString &phase);
    void log(const QString &line);
    void finish(const QString &state, const QString &message = {}, Json result = {});

    Json snapshot() const;
    int version() const;
    // Waits until the state changes past `seen` or the time is up; gives the current version.
    int waitPast(int seen, std::chrono::milliseconds limit) const;

private:
    void _bump();

    QString _id;
    QString _kind;
    std::atomic<bool> _cancel{false};
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _version = 0;
    QString _state = QStringLiteral("running");
    QString _message;
    qint64 _done = 0;
    std::optional<qint64> _total;
    QString _phase = QStringLiteral("starting");
    Json _result;
    std::deque<QString> _logTail;
};

// The jobs of this process, by id. Each job runs on a thread of its own.
class MediaJobs {
public:
    ~MediaJobs();
    // Starts body on its own thread; a body that throws fails the job with its message.
    std::shared_ptr<MediaJob> start(const QString &kind, std::function<void(MediaJob &)> body);
    std::shared_ptr<MediaJob> find(const QString &id) const;
    // Asks every running job to stop and waits for their threads.
    void stopAll();

private:
    mutable std::mutex _mutex;
    std::map<QString, std::shared_ptr<MediaJob>> _jobs;
    std::vector<std::thread> _threads;
    int _next = 0;
};

} // namespace qh::localservice
