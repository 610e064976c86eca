#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/async/cancellation_token.h"
#include "services/device/approval/approval_run.h"

namespace qh {

struct DeviceToolResult;

// The agent profile a call is judged by (the named agent's, else the active one): its name
// for refusals and the MCP apps it may use (none: every app).
struct AppScope {
    QString agentName;
    std::optional<QStringList> mcpApps;
};

// What an MCP call reads of the dispatcher and of its run's values.
struct McpCallContext {
    // None when no profile is loaded: every app is in scope.
    std::optional<AppScope> scope;
    // The dispatcher's approval run of the call; made here from the arguments when absent.
    std::optional<ApprovalRun> approvalRun;
    // zqRunActivityId when it is text (also when empty).
    std::optional<QString> activityId;
    // zqLinkedInSponsorTakeover is true.
    bool sponsorTakeover = false;
    // zqApprovedScheduledPost is true.
    bool approvedScheduledPost = false;
    // The step's stop token; a stop ends a wait for the person's approval.
    std::shared_ptr<platform::CancelSignal> stop;
};

// Where "mcp_call" goes: scope, approval, the app's call and what it leaves behind. The
// default is the device tools' own MCP call.
class McpCaller {
public:
    using Progress = std::function<void(const Json &progress)>;
    virtual ~McpCaller() = default;
    virtual QCoro::Task<DeviceToolResult> call(Json arguments, Progress onProgress, bool remote,
                                               McpCallContext context) = 0;
};

} // namespace qh
