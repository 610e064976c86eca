#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "services/agent/delegation/delegate_reporter.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/delegation/sub_agent_task.h"

namespace qh {

class LocalToolRunner;

// Keeps the background sub-agents of this process: starts each on its own agent loop, finds,
// lists and stops them, and forgets finished ones two hours after they ended. One per process;
// a test may make its own.
class SubAgentRegistry {
public:
    // How long a finished task stays findable.
    static constexpr qint64 kKeepFinishedSeconds = 7200;

    SubAgentRegistry();
    ~SubAgentRegistry();
    SubAgentRegistry(const SubAgentRegistry &) = delete;
    SubAgentRegistry &operator=(const SubAgentRegistry &) = delete;

    static SubAgentRegistry &instance();

    struct StartOptions {
        QString app;
        QString brief;
        QString conversationId;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        // The parent's tools: the sub-agent shares its device tools.
        std::shared_ptr<LocalToolRunner> tools;
        // The run-scoped values of the call that starts it; its own tool calls see them.
        RunContext context;
        // Follows every step of the task, for the life of its step stream.
        DelegateReporter::StepListener onStep;
    };
    // Makes the task and starts its run in the background; the task comes back already running.
    std::shared_ptr<SubAgentTask> start(StartOptions options);
    // Newest start first.
    QList<std::shared_ptr<SubAgentTask>> list(bool runningOnly = false);
    std::shared_ptr<SubAgentTask> get(const QString &taskId) const;
    // Stops a running task, the step it is running included; answers what happened.
    Json stop(const QString &taskId);
    // Drops finished tasks that ended more than two hours ago; running ones stay.
    void _evict();
    // At sign-out: stops every running task and forgets them all, so the next person to sign in
    // neither sees the previous person's tasks nor has them run on.
    void forgetPerson();

    static QString _subAgentPrompt(const QString &app);
    // Tools a sub-agent is never offered: it cannot start sub-agents or drive an editor.
    static const QSet<QString> &excludedTools();

private:
    QList<std::shared_ptr<SubAgentTask>> _tasks;
    qint64 _counter = 0;
};

} // namespace qh
