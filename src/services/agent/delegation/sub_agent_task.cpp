#include "services/agent/delegation/sub_agent_task.h"
#include "platform/async/cancellation_token.h"
#include "platform/time/clock.h"
#include "services/agent/loop/local_agent_loop.h"

namespace qh {

QString subAgentStateName(SubAgentState state) {
    switch (state) {
    case SubAgentState::running: return QStringLiteral("running");
    case SubAgentState::completed: return QStringLiteral("completed");
    case SubAgentState::failed: return QStringLiteral("failed");
    case SubAgentState::stopped: return QStringLiteral("stopped");
    }
    return QStringLiteral("running");
}

QString subAgentStateText(SubAgentState state) { return QStringLiteral("SubAgentState.") + subAgentStateName(state); }

SubAgentTask::SubAgentTask(QString app_, QString brief_, QString conversationId_, QString taskId_,
                           platform::Timestamp startedAt_)
    : taskId(std::move(taskId_)), conversationId(std::move(conversationId_)), brief(std::move(brief_)),
      app(std::move(app_)), startedAt(startedAt_) {}

SubAgentTask::~SubAgentTask() = default;

qint64 SubAgentTask::seconds() const {
    const platform::Timestamp end = finishedAt.value_or(platform::now());
    return (end.micros() - startedAt.micros()) / 1'000'000;
}

Json SubAgentTask::snapshot(bool includeResult) const {
    Json recent = Json::array();
    for (const QString &line : recentProgress(6)) recent.push_back(toStd(line));
    Json map{{"task_id", toStd(taskId)}, {"state", toStd(subAgentStateName(state))}, {"brief", toStd(brief)}};
    if (!app.isEmpty()) map["app"] = toStd(app);
    map["seconds"] = seconds();
    map["recent"] = std::move(recent);
    if (includeResult && result) map["result"] = toStd(*result);
    if (error) map["error"] = toStd(*error);
    return map;
}

} // namespace qh
