/*
 * Drives a child process over its standard streams, one JSON value per line. The waits all go
 * through waitFor, which first looks among lines set aside earlier and then reads new ones until a
 * deadline, setting aside those that don't match. That way an event arriving ahead of an answer is
 * kept for a later wait. Errors from the child are gathered along the way and added to a timed-out
 * call's result.
 */
#include "peer_process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace qh::test {

PeerProcess::PeerProcess(std::unique_ptr<QProcess> process) : _process(std::move(process)) {}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop(std::chrono::milliseconds limit) {
    if (!_process || _process->state() == QProcess::NotRunning) return;
    _process->closeWriteChannel();
    if (!_process->waitForFinished(int(limit.count()))) kill();
}

void PeerProcess::kill() {
    if (!_process || _process->state() == QProcess::NotRunning) return;
    _process->kill();
    _process->waitForFinished(5000);
}

bool PeerProcess::readLine(Json &out, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const qsizetype end = _buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = _buffer.left(end);
            _buffer.remove(0, end + 1);
            out = Json::parse(line.toStdString(), nullptr, false);
            // Output that isn't JSON is dropped without ending the wait.
            if (out.is_discarded()) continue;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || _process->state() == QProcess::NotRunning) return false;
        // The test's own event loop runs meanwhile: fakes it serves the peers answer on it.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(_process.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        // Waits in slices of at most 200 ms, so the deadline and the process state are looked at
        // again even if no signal comes.
        limit.start(int(std::min<qint64>(left.count(), 200)));
        // Output that is already here won't signal again, so the loop is skipped and the bytes are
        // read at once.
        if (_process->bytesAvailable() == 0) loop.exec();
        _buffer += _process->readAllStandardOutput();
        _stderr += QString::fromUtf8(_process->readAllStandardError());
    }
}

bool PeerProcess::ready(std::chrono::milliseconds limit) {
    return waitFor([](const Json &j) { return j.value("event", "") == "ready"; }, limit).has_value();
}

void PeerProcess::send(const Json &command) {
    _process->write(QByteArray::fromStdString(command.dump()) + '\n');
    _process->waitForBytesWritten(1000);
}

Json PeerProcess::call(Json command, std::chrono::milliseconds limit) {
    const std::string op = command.value("op", "");
    send(command);
    // Matched by "op" alone: an unread answer to an earlier send() of the same op is taken first.
    auto answer = waitFor([&](const Json &j) { return !j.contains("event") && j.value("op", "") == op; }, limit);
    return answer ? *answer : Json{{"ok", false}, {"error", "no answer in time"}, {"stderr", _stderr.right(2000).toStdString()}};
}

std::optional<Json> PeerProcess::waitFor(const std::function<bool(const Json &)> &match, std::chrono::milliseconds limit) {
    for (auto it = _seen.begin(); it != _seen.end(); ++it)
        if (match(*it)) {
            // Copied out before erase() destroys the element.
            Json found = *it;
            _seen.erase(it);
            return found;
        }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Json line;
    while (readLine(line, deadline)) {
        if (match(line)) return line;
        _seen.push_back(std::move(line));
        // Bounds the memory used by unclaimed lines; the oldest goes first.
        if (_seen.size() > 10000) _seen.pop_front();
    }
    return std::nullopt;
}

} // namespace qh::test
