#pragma once
#include <qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "services/agent/runs/run_context.h"

namespace qh {

class LocalToolRunner;
class SubAgentRegistry;
struct DelegateStep;

// One call of the task tool.
struct TaskToolCall {
    // The parent's tools; a started sub-agent shares its device tools.
    std::shared_ptr<LocalToolRunner> tools;
    Json arguments = Json::object();
    QString conversationId;
    // Already made routable by the dispatcher.
    std::optional<QString> model;
    // The parent turn's delegated-step callback; a started task's steps go there.
    std::function<void(std::shared_ptr<const DelegateStep>)> onStep;
    std::optional<QString> reasoningEffort;
    RunContext context;
};

// The task tool: start, wait for, look at, stop and list background sub-agents. Answers a tool
// result map; a wrongly typed argument throws (std::invalid_argument), which the dispatcher
// turns into an error result.
QCoro::Task<Json> runTaskTool(TaskToolCall call, SubAgentRegistry *registry = nullptr);

} // namespace qh
