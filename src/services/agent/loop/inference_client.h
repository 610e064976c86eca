#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/loop/failure.h"
#include "services/agent/loop/transcript_view.h"
#include "services/ai/credit_refusal.h"

namespace qh::platform { class CancelSignal; }

namespace qh {

// One tool call the model asked for; it arrives whole in one event.
struct InferenceToolCall {
    QString id;
    QString name;
    Json arguments = Json::object();  // always a map
    // The model's arguments were not a JSON object (cut off or garbled): the call is never run,
    // the model is told instead. `arguments` is then empty and the text is kept here.
    bool malformed = false;
    QString rawArguments;
};

// The outcome of one model call. `message` is set exactly when the call failed.
struct InferenceResult {
    std::optional<Json> needsApproval;
    std::optional<QString> modelNotice;
    QString content;
    QString reasoning;
    QList<InferenceToolCall> toolCalls;
    std::optional<Json> usage;
    std::optional<double> creditsCharged;
    std::optional<QString> message;
    std::optional<Failure> failure;

    bool wantsTools() const { return !toolCalls.isEmpty(); }
    bool failed() const { return message.has_value(); }
};

// The model proxy refused the call for lack of credits (HTTP 402).
class InsufficientCreditsException : public std::runtime_error {
public:
    InsufficientCreditsException(std::optional<double> available, std::optional<CreditRefusal> refusal,
                                 std::optional<Failure> failure)
        : std::runtime_error("Not enough credits to run the agent."),
          available(available),
          refusal(std::move(refusal)),
          failure(std::move(failure)) {}

    std::optional<double> available;
    std::optional<CreditRefusal> refusal;
    std::optional<Failure> failure;
};

// What one model call sends and how it reports while the reply streams in.
struct InferenceRequest {
    TranscriptView messages;        // the transcript, sent unchanged
    TranscriptView tools;           // provider JSON of the offered tools, shared with the round's offer
    std::optional<QString> model;
    double temperature = 0.7;
    std::function<void(const QString &)> onText;
    std::function<void(const QString &)> onReasoning;
    // Before each wait to try the call again after a failed attempt.
    std::function<void()> onRetry;
    std::optional<QString> activityId;
    // The stop of the call: the loop's either-token of the run's token and a model-call token.
    std::shared_ptr<platform::CancelSignal> cancel;
    std::optional<int> maxTokens;
    bool reasoning = true;
    std::optional<QString> reasoningEffort;
    bool requireTool = false;
    std::optional<QString> turnRun;
};

// Every model call of the agent on this computer: POST "/api/agent/inference" on the product
// server, read the reply's "data: " event lines, retry transient statuses, watch for a silent
// stream, and turn every failure into a message and a Failure — except 402, which throws.
// Keeps no state between calls; a call can outlive the client.
class InferenceClient {
public:
    // The product server's origin (EnvConfig's when empty).
    explicit InferenceClient(QString baseUrl = {});

    QCoro::Task<InferenceResult> complete(InferenceRequest request);
    // The access manager is the thread's shared one, so there is nothing of ours to close.
    void dispose() {}

    const QString &baseUrl() const { return _baseUrl; }

    // The request body, keys in the protocol's order, each only under its condition.
    static Json inferenceRequestBody(const InferenceRequest &request);
    // The failure that a status without a failure object in its body stands for.
    static Failure _statusFailure(int status, const QString &body, std::optional<qint64> retryAfter);
    // Failure.fromJson of the body, else of its `detail`.
    static std::optional<Failure> _failureIn(const Json &body);
    // 429, 502–504 and 520–524.
    static bool isRetryableStatus(int status);
    // The wait before attempt n + 1: Retry-After (1–15 s) when given, else 1, 2, 4, 8 s.
    static int retryDelaySeconds(int attempt, const QByteArray &retryAfterHeader);

    static constexpr int MaxAttempts = 5;
    // A call ends when no line (an event, or the proxy's keep-alive comment) came for
    // IdleSeconds, or when it has run MaxCallSeconds in all, or when its reply passes
    // MaxReplyBytes.
    static constexpr int IdleSeconds = 60;
    static constexpr int MaxCallSeconds = 30 * 60;
    static constexpr qint64 MaxReplyBytes = 32 * 1024 * 1024;

private:
    QString _baseUrl;
};

} // namespace qh
