/*
 * Runs each piece of long work on its own thread and lets other threads follow it. A new job is
 * registered under its id before its thread starts; the body then reports through the job, and
 * each report changes state under the job's lock and raises a version number. Readers take a
 * snapshot or sleep until the version passes the last one they saw. Cancelling only sets a flag,
 * so a body has to poll it.
 */
#include "local-service/media_jobs.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <thread>

namespace qh::localservice {

namespace {
constexpr size_t kLogTail = 12;
}

void MediaJob::progress(qint64 done, std::optional<qint64> total, const QString &phase) {
    std::lock_guard lock(_mutex);
    _done = done;
    _total = total;
    _phase = phase;
    _bump();
}

void MediaJob::log(const QString &line) {
    std::lock_guard lock(_mutex);
    _logTail.push_back(line);
    while (_logTail.size() > kLogTail) _logTail.pop_front();
    _bump();
}

void MediaJob::finish(const QString &state, const QString &message, Json result) {
    std::lock_guard lock(_mutex);
    _state = state;
    _message = message;
    _result = std::move(result);
    // Replaces the last working phase, so a finished job does not still show the step it was in.
    _phase = state;
    _bump();
}

Json MediaJob::snapshot() const {
    std::lock_guard lock(_mutex);
    Json progress{{"done", _done}};
    progress["total"] = _total ? Json(*_total) : Json(nullptr);
    progress["phase"] = toStd(_phase);
    if (!_result.is_null()) progress["result"] = _result;
    Json tail = Json::array();
    for (const QString &l : _logTail) tail.push_back(toStd(l));
    Json out{{"id", toStd(_id)}, {"kind", toStd(_kind)}, {"state", toStd(_state)}, {"progress", progress}};
    if (!_message.isEmpty()) out["message"] = toStd(_message);
    out["logTail"] = tail;
    return out;
}

int MediaJob::version() const {
    std::lock_guard lock(_mutex);
    return _version;
}

int MediaJob::waitPast(int seen, std::chrono::milliseconds limit) const {
    std::unique_lock lock(_mutex);
    // The version is tested before sleeping, so a change made between two calls is not missed:
    // with seen 3 and version 5 this returns 5 at once. On timeout the returned version equals
    // seen.
    _changed.wait_for(lock, limit, [&] { return _version > seen; });
    return _version;
}

// The caller must hold _mutex.
void MediaJob::_bump() {
    ++_version;
    _changed.notify_all();
}

MediaJobs::~MediaJobs() { stopAll(); }

std::shared_ptr<MediaJob> MediaJobs::start(const QString &kind, std::function<void(MediaJob &)> body) {
    std::lock_guard lock(_mutex);
    const QString id = QStringLiteral("%1-%2-%3")
                           .arg(kind)
                           .arg(++_next)
                           .arg(QRandomGenerator::system()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    auto job = std::make_shared<MediaJob>(id, kind);
    _jobs.emplace(id, job);
    // The thread shares ownership of the job. A body that returns normally must have called finish
    // itself, or the state stays "running".
    _threads.emplace_back([job, body = std::move(body)] {
        try {
            body(*job);
        } catch (const std::exception &e) {
            job->finish(QStringLiteral("failed"), QString::fromUtf8(e.what()));
        }
    });
    return job;
}

std::shared_ptr<MediaJob> MediaJobs::find(const QString &id) const {
    std::lock_guard lock(_mutex);
    const auto it = _jobs.find(id);
    return it == _jobs.end() ? nullptr : it->second;
}

void MediaJobs::stopAll() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_mutex);
        for (auto &[id, job] : _jobs) job->cancel();
        // Joining happens outside the lock, since a body that calls find would otherwise block for
        // ever. A second call finds no threads left.
        threads.swap(_threads);
    }
    for (std::thread &t : threads)
        if (t.joinable()) t.join();
}

} // namespace qh::localservice
