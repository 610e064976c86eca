#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/coding/shim_turn.h"

class QObject;
namespace qh::platform::http { class Request; class Response; }

namespace qh {

// What one coding job may spend through the model bridge. Owned by its job: the job reads it
// and closes it, and no other job's end can touch it.
class CreditCeiling {
public:
    static constexpr double kLimit = 400;

    double limit() const { return kLimit; }
    double spent() const { return _spent.load(); }
    // Adds what one model call cost; none, zero and negative charges count nothing.
    void record(std::optional<double> credits) {
        if (credits && *credits > 0) _spent.store(_spent.load() + *credits);
    }
    void charge(double credits) { record(credits); }
    // Refuses every further call while open, spent or not (a job past its time limit).
    void refuseFurther() { _refusing.store(true); }
    bool refuses() const { return _refusing.load() || _spent.load() >= kLimit; }
    bool isClosed() const { return _closed.load(); }

private:
    friend class CodexShim;
    std::atomic<double> _spent{0};
    std::atomic<bool> _refusing{false};
    std::atomic<bool> _closed{false};
};
using CodexBudget = CreditCeiling;

// One model call the shim asks of the product's model.
struct ShimInferenceCall {
    Json messages = Json::array();
    Json tools = Json::array();
    // None: the server's default ("auto").
    std::optional<QString> model;
    std::optional<qint64> maxTokens;
    std::function<void(const QString &)> onText;
    std::function<void(const QString &)> onReasoning;
};

// What one connection to the shim may send and how long it may sit idle. A request's body
// holds the whole conversation the agent keeps, so its bound is generous.
struct CodexShimLimits {
    size_t maxHeadBytes = 64 * 1024;
    size_t maxBodyBytes = 64 * 1024 * 1024;
    // Between two requests on one kept-alive connection.
    int idleSeconds = 60;
    // Waiting for the next piece of a request that has begun.
    int readSeconds = 30;
};

// The loopback HTTP server the coding agent calls its model through. It checks the bearer token
// before anything else, turns the agent's Responses requests into chat calls of the inference
// function (run on the UI thread, never blocking it), answers as event frames or one JSON object,
// and refuses calls with 402 once the open job's budget is spent.
class CodexShim {
public:
    using Inference = std::function<QCoro::Task<ShimTurn>(ShimInferenceCall)>;

    using Limits = CodexShimLimits;

    explicit CodexShim(Inference inference = {}, Limits limits = {});
    ~CodexShim();
    CodexShim(const CodexShim &) = delete;
    CodexShim &operator=(const CodexShim &) = delete;

    // Binds on the first call; later calls answer the same port. 0 when binding failed.
    int start();
    // The bearer token, none until started and after stop.
    std::optional<QString> token() const;
    // Replaces the open budget with a fresh one and gives it to its job.
    std::shared_ptr<CreditCeiling> openBudget();
    // Credits spent on the open budget; 0 when none is open.
    double spent() const;
    // Closes the given budget; it stops being the open one only if it still is.
    void closeBudget(const std::shared_ptr<CreditCeiling> &budget);
    std::shared_ptr<CreditCeiling> openedBudget() const;
    // Closes the server (open connections too) and clears token and budget. Calls waiting on
    // the model are answered with a failure first.
    void stop();

    // The status an incoming model call gets before it is forwarded (0 when admitted).
    int _admission(const QString &authorization) const;
    // The "authorization" value with a leading "Bearer" (any case) and its blanks removed.
    static QString _bearerOf(const QString &authorization);

private:
    struct Server;
    struct PendingTurn;
    bool _tokenMatches(const QString &authorization) const;
    void _respond(const platform::http::Request &req, platform::http::Response &res);
    std::shared_ptr<PendingTurn> _runOnUiThread(ShimInferenceCall call);

    Inference _inference;
    const Limits _limits;
    std::unique_ptr<QObject> _uiContext;
    std::unique_ptr<Server> _server;
    mutable std::mutex _mutex;
    std::optional<QString> _token;
    std::shared_ptr<CreditCeiling> _open;
};

} // namespace qh
