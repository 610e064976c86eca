#pragma once
#include <QProcess>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include "platform/json.h"

namespace qh::test {

// A cloud_peer process and its line protocol: commands in, answers and events out.
class PeerProcess {
public:
    explicit PeerProcess(std::unique_ptr<QProcess> process);
    ~PeerProcess();

    bool ready(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends a command and waits for its answer (the next line with the same "op" and no "event").
    Json call(Json command, std::chrono::milliseconds limit = std::chrono::seconds(30));
    void send(const Json &command);
    // Waits for an event line that matches; the lines before it stay readable to later waits.
    std::optional<Json> waitFor(const std::function<bool(const Json &)> &match,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));
    void kill();
    // Closes the peer's input, which ends it, and kills it only when it does not end in time.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(15));
    QString errors() const { return _stderr; }

private:
    bool readLine(Json &out, std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<QProcess> _process;
    QByteArray _buffer;
    QString _stderr;
    std::deque<Json> _seen;
};

} // namespace qh::test
