/*
 * Answers a coding agent's model calls over HTTP by handing them to an inference function on
 * another thread. A request thread passes the token and head checks, parses the body in _respond,
 * queues the call through _runOnUiThread and then blocks on a PendingTurn until the id and the
 * turn arrive. _mutex guards the token and the open budget, which are read from both sides; the
 * server's pendingMutex guards the list of waits. start has to succeed before requests are
 * admitted, and stop must answer the waiting calls before it joins the request threads.
 */
#include "services/device/coding/codex_shim.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <thread>
#include "platform/async/fire_and_forget.h"
#include "platform/http/embedded_server.h"
#include "platform/net/server_sockets.h"
#include "platform/time/clock.h"
#include "services/device/coding/responses_stream_builder.h"

namespace qh {

namespace http = platform::http;

namespace {

// 24 random bytes become 32 base64 characters (24 / 3 * 4). The URL-safe alphabet lets the token
// travel in a header as it is.
QString codexShimToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const char *const kJson = "application/json";

void jsonError(http::Response &res, int status, const char *message, const char *type) {
    res.setStatus(status);
    // A refused request's body may be unread: the connection cannot carry another request.
    if (status == 401 || status == 413 || status == 431) res.setHeader("Connection", "close");
    res.setContent(dumpJson(Json{{"error", Json{{"message", message}, {"type", type}}}}).toStdString(), kJson);
}

bool endsWith(const std::string &path, std::string_view tail) {
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// A model turn the UI thread computes for a request thread; the id comes first so that the
// stream can open before the model answers.
struct CodexShim::PendingTurn {
    // Guards both values below. Each is written once and the first writer wins, so a waiter never
    // sees an id or a turn change.
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<QString> responseId;
    std::optional<ShimTurn> turn;

    // An id that comes after stop has already filled in "resp_error" is dropped, which keeps the
    // id stable for a thread that has read it.
    void setId(const QString &id) {
        std::lock_guard lock(mutex);
        if (!responseId) responseId = id;
        ready.notify_all();
    }
    // Also supplies an id when none is set; otherwise a thread in waitId would stay blocked when
    // the queued call never ran. A model answer that arrives after stop's failure is ignored.
    void setTurn(ShimTurn value) {
        std::lock_guard lock(mutex);
        if (!responseId) responseId = QStringLiteral("resp_error");
        if (!turn) turn = std::move(value);
        ready.notify_all();
    }
    // Waits without a time limit, so each pending turn must in the end get setId or setTurn from
    // the queued call or from stop.
    QString waitId() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return responseId.has_value(); });
        return *responseId;
    }
    ShimTurn waitTurn() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return turn.has_value(); });
        return *turn;
    }
};

struct CodexShim::Server {
    std::unique_ptr<http::EmbeddedServer> http;
    int port = 0;
    // Guards the list and the stopping flag together. The list holds weak pointers, so it does not
    // keep a finished turn alive.
    std::mutex pendingMutex;
    std::vector<std::weak_ptr<PendingTurn>> pending;
    // Set by stop: a request that slipped past the token check then gets no UI-thread call.
    bool stopping = false;
};

// The context object belongs to the thread that constructs the shim, and that is the thread the
// inference function later runs on.
CodexShim::CodexShim(Inference inference, Limits limits)
    : _inference(std::move(inference)), _limits(limits), _uiContext(std::make_unique<QObject>()) {}

CodexShim::~CodexShim() { stop(); }

// "Bearer  abc " gives "abc", and a bare "abc" without the scheme gives "abc" as well.
QString CodexShim::_bearerOf(const QString &authorization) {
    QString value = authorization;
    if (value.startsWith(QLatin1String("bearer"), Qt::CaseInsensitive)) {
        value.remove(0, 6);
        qsizetype blanks = 0;
        while (blanks < value.size() && value.at(blanks).isSpace()) ++blanks;
        value.remove(0, blanks);
    }
    return value.trimmed();
}

// Copies the token under the lock and compares outside it. With no token set, before start or
// after stop, nothing matches.
bool CodexShim::_tokenMatches(const QString &authorization) const {
    std::optional<QString> token;
    {
        std::lock_guard lock(_mutex);
        token = _token;
    }
    if (!token) return false;
    const QByteArray given = _bearerOf(authorization).toUtf8();
    const QByteArray expected = token->toUtf8();
    // Constant time over the token's length: the length alone tells nothing about its bytes.
    return given.size() == expected.size() && CRYPTO_memcmp(given.constData(), expected.constData(), size_t(expected.size())) == 0;
}

// The token is judged before the budget, so a caller without it learns nothing about spending.
// _tokenMatches takes _mutex itself, and the mutex is not recursive, so it must be called before
// the lock here. With no open budget the answer is 0.
int CodexShim::_admission(const QString &authorization) const {
    if (!_tokenMatches(authorization)) return 401;
    std::lock_guard lock(_mutex);
    if (_open && _open->refuses()) return 402;
    return 0;
}

// Returns at once from a request thread; the caller then waits on the returned turn.
std::shared_ptr<CodexShim::PendingTurn> CodexShim::_runOnUiThread(ShimInferenceCall call) {
    auto pending = std::make_shared<PendingTurn>();
    if (_server) {
        std::lock_guard lock(_server->pendingMutex);
        // Tested under the same lock that adds to the list. stop sets the flag and walks the list
        // under that lock too, so a turn is either refused here or found by the walk.
        if (_server->stopping) {
            ShimTurn turn;
            turn.error = QStringLiteral("The coding agent was shut down.");
            pending->setTurn(std::move(turn));
            return pending;
        }
        std::erase_if(_server->pending, [](const auto &weak) { return weak.expired(); });
        _server->pending.push_back(pending);
    }
    // The queued function carries its own copies of the inference function and the turn and does
    // not reach back into the shim.
    const Inference inference = _inference;
    const auto run = [pending, inference, call = std::move(call)]() mutable {
        pending->setId(QStringLiteral("resp_") + QString::number(platform::now().micros()));
        if (!inference) {
            ShimTurn turn;
            turn.error = QStringLiteral("Could not reach the Quarnhold model: no model bridge is connected.");
            pending->setTurn(std::move(turn));
            return;
        }
        // The coroutine gets its state as parameters, which are copied into its frame. Captures
        // would be gone once the lambda object is destroyed, while the model call is still
        // suspended.
        const auto asking = [](std::shared_ptr<PendingTurn> pending, Inference inference,
                               ShimInferenceCall call) -> QCoro::Task<> {
            ShimTurn turn;
            try {
                auto calling = inference(std::move(call));
                turn = co_await std::move(calling);
            } catch (const std::exception &e) {
                // A thrown error becomes a failed turn, so setTurn below still runs and releases
                // the request thread.
                turn = ShimTurn();
                turn.error = QStringLiteral("Could not reach the Quarnhold model: ") + QString::fromUtf8(e.what());
            }
            pending->setTurn(std::move(turn));
        };
        platform::fireAndForget(asking(pending, inference, std::move(call)), QStringLiteral("[codex-shim] model call"));
    };
    // Queued, so the function runs from the event loop of the context's thread. A call still
    // waiting there when the context is destroyed is dropped by Qt; stop has answered its turn by
    // then.
    QMetaObject::invokeMethod(_uiContext.get(), std::move(run), Qt::QueuedConnection);
    return pending;
}

int CodexShim::start() {
    if (_server) return _server->port;
    auto server = std::make_unique<Server>();
    http::ServerConfig config;
    // Several agent requests may wait on the model at once; each holds one worker.
    config.threads = 16;
    // Idle and stalled connections end, so they cannot hold every worker; a job's many calls
    // still share one connection.
    config.keepAliveMaxCount = 1000;
    config.keepAliveSeconds = _limits.idleSeconds;
    config.readSeconds = _limits.readSeconds;
    config.payloadMaxLength = _limits.maxBodyBytes;
    // Returning true ends the request with the error already written; false lets it go on to the
    // routes.
    config.preRouting = [this](const http::Request &req, http::Response &res) {
        if (!_tokenMatches(QString::fromStdString(req.header("Authorization")))) {
            jsonError(res, 401, "This endpoint belongs to Quarnhold and needs its token.", "invalid_request_error");
            return true;
        }
        // Each header counts its name, its value and 4 more for the separator and line end: "Host:
        // a" counts 4 + 1 + 4 = 9. With the default limit of 65536 a head of exactly that size
        // still passes.
        size_t head = req.method().size() + req.target().size() + req.version().size();
        req.forEachHeader([&head](const std::string &name, const std::string &value) { head += name.size() + value.size() + 4; });
        if (head > _limits.maxHeadBytes) {
            jsonError(res, 431, "The request's head is too large.", "invalid_request_error");
            return true;
        }
        return false;
    };
    config.onError = [](const http::Request &, http::Response &res) {
        if (res.status() == 404) res.clearBody();
        if (res.status() == 413) jsonError(res, 413, "The request is too large.", "invalid_request_error");
    };
    config.routes.push_back({http::Route::Method::Get, R"(.*/models)", [](const http::Request &, http::Response &res) {
        res.setStatus(200);
        const Json body{{"object", "list"},
                        {"data", Json::array({Json{{"id", "quarnhold"}, {"object", "model"}, {"owned_by", "quarnhold"}}})}};
        res.setContent(dumpJson(body).toStdString(), kJson);
    }});
    config.routes.push_back({http::Route::Method::Post, R"(.*/responses)",
                             [this](const http::Request &req, http::Response &res) { _respond(req, res); }});
    server->http = std::make_unique<http::EmbeddedServer>(std::move(config));
    server->port = server->http->listen();
    // The server is not stored yet, so it is destroyed on return and a later start can try again.
    if (server->port <= 0) return 0;
    {
        // The token is made once listening has succeeded; a request that arrives before this is
        // refused with 401.
        std::lock_guard lock(_mutex);
        _token = codexShimToken();
    }
    _server = std::move(server);
    return _server->port;
}

void CodexShim::_respond(const http::Request &req, http::Response &res) {
    try {
        const Json body = parseJson(std::string_view(req.body()));
        if (!body.is_object()) {
            jsonError(res, 400, "Body was not JSON.", "invalid_request_error");
            return;
        }
        std::shared_ptr<CreditCeiling> budget;
        {
            // The budget is taken once and kept for the whole call, so the cost goes to the job
            // that was open at this moment even if another job opens while the model answers.
            std::lock_guard lock(_mutex);
            budget = _open;
        }
        // The cost is known only after the model answers: a call admitted at 399 of 400 credits
        // may end above the limit, and the next one gets 402.
        if (budget && budget->refuses()) {
            const std::string message = "This coding job has reached its spending limit of " +
                                        std::to_string(qint64(budget->limit())) +
                                        " credits. Nothing further will run. Start a new job to continue.";
            res.setStatus(402);
            res.setContent(dumpJson(Json{{"error", Json{{"message", message}, {"type", "insufficient_quota"}}}}).toStdString(), kJson);
            return;
        }
        const ShimChatRequest chat = responsesToChat(body);
        ShimInferenceCall call;
        call.messages = chat.messages;
        call.tools = chat.tools;
        if (chat.model && !chat.model->isEmpty() && *chat.model != QLatin1String("auto")) call.model = chat.model;
        call.maxTokens = chat.maxTokens;
        // For "auto" or an empty name no model is set and the reply is labelled "quarnhold". The
        // name must be read before the call is moved away on the next line.
        const QString modelName = call.model.value_or(QStringLiteral("quarnhold"));
        const std::shared_ptr<PendingTurn> pending = _runOnUiThread(std::move(call));
        if (chat.stream) {
            res.setStatus(200);
            res.setHeader("Cache-Control", "no-cache");
            res.setHeader("Connection", "keep-alive");
            // The provider outlives this method, so it holds shared pointers to the turn and the
            // budget by value.
            res.setChunkedProvider("text/event-stream; charset=utf-8", [pending, modelName, budget](size_t, http::Sink &sink) {
                const QString id = pending->waitId();
                const QByteArray created = ResponsesStreamBuilder(id, modelName).created();
                if (!sink.write(created.constData(), size_t(created.size()))) return false;
                const ShimTurn turn = pending->waitTurn();
                if (budget) budget->record(turn.credits);
                const QList<QByteArray> frames = responsesSseFrames(turn, modelName, id);
                // Starts at 1 because the first frame, the created event, has already been sent
                // above with the same id and model name.
                for (qsizetype i = 1; i < frames.size(); ++i)
                    if (!sink.write(frames[i].constData(), size_t(frames[i].size()))) return false;
                sink.done();
                return true;
            });
            return;
        }
        const QString id = pending->waitId();
        const ShimTurn turn = pending->waitTurn();
        if (budget) budget->record(turn.credits);
        res.setStatus(200);
        res.setContent(dumpJson(responsesJson(turn, modelName, id)).toStdString(), kJson);
    } catch (const std::exception &e) {
        // The failure is reported as an event in the response format and not as an HTTP error
        // status.
        res.setStatus(200);
        const QByteArray frame = ResponsesStreamBuilder(QStringLiteral("resp_error"), QStringLiteral("quarnhold"))
                                     .failed(QStringLiteral("The Quarnhold bridge failed: ") + QString::fromUtf8(e.what()));
        res.setContent(frame.toStdString(), "text/event-stream; charset=utf-8");
    }
}

std::optional<QString> CodexShim::token() const {
    std::lock_guard lock(_mutex);
    return _token;
}

// The former budget is not closed here. Its job keeps its own pointer, and calls already under way
// still record on it.
std::shared_ptr<CreditCeiling> CodexShim::openBudget() {
    auto budget = std::make_shared<CreditCeiling>();
    std::lock_guard lock(_mutex);
    _open = budget;
    return budget;
}

double CodexShim::spent() const {
    std::lock_guard lock(_mutex);
    return _open ? _open->spent() : 0;
}

std::shared_ptr<CreditCeiling> CodexShim::openedBudget() const {
    std::lock_guard lock(_mutex);
    return _open;
}

// When job A ends after job B has opened its budget, A is marked closed and B stays the open one.
void CodexShim::closeBudget(const std::shared_ptr<CreditCeiling> &budget) {
    if (!budget) return;
    budget->_closed = true;
    std::lock_guard lock(_mutex);
    if (_open == budget) _open.reset();
}

// The order matters: the token goes first so that new requests get 401, then the waiting calls are
// answered, then the connections and the server are closed. A second call returns early because
// the server is gone.
void CodexShim::stop() {
    {
        std::lock_guard lock(_mutex);
        _token.reset();
        _open.reset();
    }
    if (!_server) return;
    // Request threads waiting on the model would wait on this (UI) thread while it joins them.
    {
        std::lock_guard lock(_server->pendingMutex);
        _server->stopping = true;
        for (const auto &weak : _server->pending) {
            if (const auto pending = weak.lock()) {
                ShimTurn turn;
                turn.error = QStringLiteral("The coding agent was shut down.");
                pending->setTurn(std::move(turn));
            }
        }
        _server->pending.clear();
    }
    // Runs after pendingMutex is released, since a request thread may still need that lock before
    // it can finish and be joined.
    platform::net::shutdownConnections(_server->port);
    _server->http->stop();
    _server.reset();
}

} // namespace qh
