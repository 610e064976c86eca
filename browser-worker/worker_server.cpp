/*
 * Serves browser runs over loopback HTTP and carries each request from httplib's threads to the
 * thread that owns the runs. Handlers check the token and the body first, then pass _start,
 * _stopRun or _decide through onUiThread, so requests reach _runs on that one thread without a
 * lock. A run's events come back through an EventChannel, which the /run response drains until it
 * ends or the client is gone. The constructor only registers handlers; listen binds and starts the
 * serving thread, and stop ends the runs, then the server, then joins.
 */
#include "browser-worker/worker_server.h"
#include <QDebug>
#include <QThread>
#include <future>
#include <httplib.h>
#include <openssl/crypto.h>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"

namespace qh::browserworker {

namespace {
using namespace std::chrono_literals;

constexpr size_t kBodyLimit = 64 * 1024;

void sendJson(httplib::Response &res, int status, const Json &body) {
    res.status = status;
    res.set_content(dumpJson(body).toStdString(), "application/json");
}

void sendDetail(httplib::Response &res, int status, const QString &detail) { sendJson(res, status, Json{{"detail", toStd(detail)}}); }

// Runs fn on the object's thread and answers its result (false when that thread did not get to
// it in time, as while the worker shuts down); the HTTP threads never touch runs.
template <typename Fn>
bool onUiThread(QObject *context, Fn fn) {
    // Queueing to the current thread and then waiting would block the very event loop that has to
    // run the call.
    if (QThread::currentThread() == context->thread()) return fn();
    // Shared with the queued call, so a call that runs after the waiter has given up still has a
    // live promise to set.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    QMetaObject::invokeMethod(context, [answer, fn = std::move(fn)]() mutable { answer->set_value(fn()); }, Qt::QueuedConnection);
    // The wait is bounded because stop may be joining the server on the object's thread while a
    // handler waits here for that same thread. False therefore means either that fn refused or
    // that time ran out.
    if (result.wait_for(10s) != std::future_status::ready) return false;
    return result.get();
}
} // namespace

WorkerServer::WorkerServer(QString token, ModelEndpoint model, QByteArray devtoolsToken, QObject *parent)
    : QObject(parent), _token(std::move(token)), _model(std::move(model)), _devtoolsToken(std::move(devtoolsToken)),
      _server(std::make_unique<httplib::Server>()) {
    _server->set_payload_max_length(kBodyLimit);
    _server->Get("/health", [this](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, Json{{"ok", true}, {"browser_use", true}, {"service", "quarnhold-browser-worker"}});
    });
    _server->Post("/run", [this](const httplib::Request &req, httplib::Response &res) {
        if (!_authorised(req.get_header_value("X-Worker-Auth"))) return sendDetail(res, 401, QStringLiteral("The worker token did not match."));
        const Json body = parseJson(std::string_view(req.body));
        QString problem;
        std::optional<RunRequest> request = body.is_object() ? RunRequest::fromJson(body, &problem) : std::nullopt;
        if (!request) return sendDetail(res, 400, problem.isEmpty() ? QStringLiteral("The run needs a JSON object.") : problem);
        // Set from the server's own member after parsing, so the request body has no say in it.
        request->devtoolsToken = _devtoolsToken;
        auto channel = std::make_shared<EventChannel>();
        auto run = std::make_shared<BrowserRun>(std::move(*request), _model, channel);
        // The run has to be registered before the stream begins, as a 409 can no longer be sent
        // once the 200 and its first chunk are out.
        if (!onUiThread(this, [this, run] { return _start(run); }))
            return sendDetail(res, 409, QStringLiteral("A run with that id is already going."));
        const QString runId = run->runId();
        std::weak_ptr<BrowserRun> weak = run;
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        // httplib calls this again and again until it reports done or returns false. It holds the
        // run's id instead of the run, so a slow reader does not keep the run itself alive.
        res.set_chunked_content_provider("text/event-stream", [this, channel, runId, quiet = 0](size_t, httplib::DataSink &sink) mutable {
            // No value ends the stream, an empty string means nothing came within the second, and
            // other text is sent on.
            const std::optional<std::string> line = channel->next(1000ms);
            if (!line) {
                sink.done();
                return true;
            }
            // Nothing for a while: a bare line break finds out whether the app still listens.
            const std::string piece = line->empty() ? (++quiet % 10 == 0 ? std::string("\n") : std::string()) : *line;
            // Counts empty waits in a row: the 10th, 20th and so on send a line break, about every
            // 10 seconds of silence.
            if (!line->empty()) quiet = 0;
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) {
                // Queued without waiting, as this thread has no use for the answer and the run
                // must be stopped on its own thread.
                QMetaObject::invokeMethod(this, [this, runId] { _stopRun(runId); }, Qt::QueuedConnection);
                return false;
            }
            return true;
        });
    });
    _server->Post("/stop", [this](const httplib::Request &req, httplib::Response &res) {
        if (!_authorised(req.get_header_value("X-Worker-Auth"))) return sendDetail(res, 401, QStringLiteral("The worker token did not match."));
        const QString runId = json::text(parseJson(std::string_view(req.body)), "run_id").trimmed();
        const bool stopped = onUiThread(this, [this, runId] { return _stopRun(runId); });
        // An unknown run id is still a 200 with "stopped" false, so stopping a run that has
        // already gone is no error.
        sendJson(res, 200, Json{{"ok", true}, {"stopped", stopped}});
    });
    _server->Post("/decide", [this](const httplib::Request &req, httplib::Response &res) {
        if (!_authorised(req.get_header_value("X-Worker-Auth"))) return sendDetail(res, 401, QStringLiteral("The worker token did not match."));
        const Json body = parseJson(std::string_view(req.body));
        const QString approvalId = json::text(body, "approval_id").trimmed();
        const Json *approved = json::member(body, "approved");
        // Only a JSON true or false counts; 1 or "yes" gets the 400, so consent is never read out
        // of a loose value.
        if (approvalId.isEmpty() || !approved || !approved->is_boolean())
            return sendDetail(res, 400, QStringLiteral("The decision needs \"approval_id\" and a boolean \"approved\"."));
        const bool yes = approved->get<bool>();
        if (!onUiThread(this, [this, approvalId, yes] { return _decide(approvalId, yes); }))
            return sendDetail(res, 404, QStringLiteral("No run waits on that approval."));
        sendJson(res, 200, Json{{"ok", true}});
    });
}

WorkerServer::~WorkerServer() { stop(); }

int WorkerServer::listen(int port) {
    if (port == 0) _port = _server->bind_to_any_port("127.0.0.1");
    else _port = _server->bind_to_port("127.0.0.1", port) ? port : 0;
    // bind_to_any_port answers a negative number on failure, which becomes the 0 that listen
    // promises.
    if (_port <= 0) return _port = 0;
    // Binding was done on the caller's thread so the port is known on return; this call blocks
    // while serving and needs its own thread.
    _thread = std::thread([this] { _server->listen_after_bind(); });
    return _port;
}

void WorkerServer::stop() {
    for (const std::shared_ptr<BrowserRun> &run : std::as_const(_runs)) run->stop();
    if (_server) _server->stop();
    // The joinable check covers a server that never listened and the destructor's second call
    // after an explicit stop.
    if (_thread.joinable()) _thread.join();
}

bool WorkerServer::_authorised(const std::string &given) const {
    const std::string want = _token.toStdString();
    // An empty own token refuses everyone. The sizes must match before CRYPTO_memcmp, which reads
    // the same length from both sides and takes no less time for an early mismatch.
    return !want.empty() && given.size() == want.size() && CRYPTO_memcmp(given.data(), want.data(), want.size()) == 0;
}

bool WorkerServer::_start(const std::shared_ptr<BrowserRun> &run) {
    // Finished runs go first, so their ids can be used again.
    _forget();
    if (_runs.contains(run->runId())) return false;
    // Inserted before drive begins, so /stop and /decide can find the run from its first step, and
    // the map keeps it alive once the handler returns.
    _runs.insert(run->runId(), run);
    platform::fireAndForget(run->drive(), QStringLiteral("[browser-worker] run"));
    return true;
}

bool WorkerServer::_stopRun(const QString &runId) {
    const auto found = _runs.find(runId);
    if (found == _runs.end()) return false;
    (*found)->stop();
    return true;
}

bool WorkerServer::_decide(const QString &approvalId, bool approved) {
    for (const std::shared_ptr<BrowserRun> &run : std::as_const(_runs))
        if (run->decide(approvalId, approved)) return true;
    return false;
}

void WorkerServer::_forget() {
    // erase hands back the next valid iterator; advancing the erased one would be undefined.
    for (auto it = _runs.begin(); it != _runs.end();) it = it.value()->isFinished() ? _runs.erase(it) : std::next(it);
}

} // namespace qh::browserworker
