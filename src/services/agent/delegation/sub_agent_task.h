#pragma once
#include <QString>
#include <memory>
#include <optional>
#include "platform/async/result_slot.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/agent/delegation/delegate_reporter.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

class LocalAgentLoop;

enum class SubAgentState { running, completed, failed, stopped };

// The bare name tool results carry: "running", "completed", "failed", "stopped".
QString subAgentStateName(SubAgentState state);
// "SubAgentState." followed by the name.
QString subAgentStateText(SubAgentState state);

// One background sub-agent: a second agent loop with its own transcript. Made and driven by
// SubAgentRegistry, which keeps it by id.
class SubAgentTask : public DelegateReporter {
public:
    SubAgentTask(QString app, QString brief, QString conversationId, QString taskId, platform::Timestamp startedAt);
    ~SubAgentTask() override;

    // "task_" and the registry's counter.
    const QString taskId;
    // The agent thread of the turn that started it (may be empty).
    const QString conversationId;
    // The job as the model wrote it.
    const QString brief;
    // Lower-case name of the application it specialises in, or empty.
    const QString app;
    const platform::Timestamp startedAt;

    SubAgentState state = SubAgentState::running;
    // The sub-agent's final text, trimmed.
    std::optional<QString> result;
    // The last error it reported, or the failure text.
    std::optional<QString> error;
    std::optional<platform::Timestamp> finishedAt;
    std::shared_ptr<platform::CancellationToken> cancel;
    std::shared_ptr<LocalAgentLoop> loop;
    // Completes once, when the run has really ended (after a stop that can be a little later).
    const std::shared_ptr<platform::ResultSlot<void>> done = std::make_shared<platform::ResultSlot<void>>();

    bool isRunning() const { return state == SubAgentState::running; }
    // Whole seconds from the start to the end, or to now while unfinished.
    qint64 seconds() const;
    // What the task and wait tools show of it.
    Json snapshot(bool includeResult = false) const;
};

} // namespace qh
