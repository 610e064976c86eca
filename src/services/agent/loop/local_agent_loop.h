#pragma once

#include <qcoroasyncgenerator.h>
#include <qcorotask.h>
#include <QSet>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/loop_run_host.h"
#include "services/agent/loop/loop_sinks.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/tools/tool_offering.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

class LocalToolRunner;

// Runs one agent turn at a time on this computer: each round brings the prompt up to date,
// asks the model proxy with the round's tools, streams the reply to the sinks and runs the
// reply's tool calls, until the reply ends the turn, a guard stops it or the person does.
// run() only drives the round's phases (RoundSetup, RoundPrompt, RoundSteering,
// RoundModelCall, ReplyRules, ToolStep, HandoffRules); the rules live in those, the ways out
// in TurnEnd.
class LocalAgentLoop {
public:
    struct Options {
        QSet<QString> excludeTools;
        double maxCredits = std::numeric_limits<double>::infinity();
        int maxIterations = 200;
        std::optional<QString> model;
    };
    struct RunOptions {
        bool allowProseCompletion = false;
        std::shared_ptr<platform::CancellationToken> cancel;
        QString personMessage;
        LoopSinks sinks;
        // The run-scoped values every tool call receives (conversation, ledger, activity, agent id, …).
        RunContext context;
        // None: the model the loop was made with.
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
    };
    // The model call; the inference client's by default, an in-process script in benchmarks.
    using ModelCall = std::function<QCoro::Task<InferenceResult>(InferenceRequest)>;

    explicit LocalAgentLoop(std::shared_ptr<LocalToolRunner> tools);
    LocalAgentLoop(std::shared_ptr<LocalToolRunner> tools, Options options);

    // The events of one turn. The transcript is the caller's and is extended in place; the
    // turn runs while the caller reads the stream and its closing steps run on every end,
    // also when the caller drops the stream early.
    QCoro::AsyncGenerator<AgentEvent> run(std::shared_ptr<Json> transcript, RunOptions options);
    QCoro::AsyncGenerator<AgentEvent> run(std::shared_ptr<Json> transcript);

    bool steer(const QString &text) { return _host.steer(text); }
    bool isRunning() const { return _host.isRunning(); }
    // Stops the tool step in flight only; the turn goes on.
    bool stopCurrentTool() { return _host.stopCurrentTool(); }
    void newConversation();
    void dispose() { _client.dispose(); }

    void setModelCall(ModelCall call) { _modelCall = std::move(call); }

    static QString stoppedWords();
    // The note that keeps the current request in front of the model; empty for no request.
    static QString requestNote(const Json &transcript, const QString &request);
    // "Paused after using …" for the spent credits and the limit.
    static QString creditLimitMessage(double spent, double limit);
    // The activity id a chat-run conversation id carries, else absent.
    static std::optional<QString> activityIdOf(const QString &conversationId);
    // Tools that always answer afresh and are never served from the turn's cache.
    static const QSet<QString> &_alwaysFresh();

    const std::optional<QString> &model() const { return _model; }
    TodoTree tasks;
    const QSet<QString> &excludeTools() const { return _excludeTools; }
    int maxIterations() const { return _maxIterations; }
    LoopRunHost &host() { return _host; }

private:
    std::shared_ptr<LocalToolRunner> _tools;
    QSet<QString> _excludeTools;
    std::optional<QString> _model;
    double _maxCredits;
    int _maxIterations;
    InferenceClient _client;
    ModelCall _modelCall;
    LoopRunHost _host;
    ToolOffering _offering;
};

} // namespace qh
