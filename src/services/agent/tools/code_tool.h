#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/approval/approval_run.h"

namespace qh {

class CodexJanitor;
class CodexSession;
class CodingJobRegistry;
class ProjectRegistry;
struct DelegateStep;

// One call of the code tool.
struct CodeToolCall {
    Json arguments = Json::object();
    QString conversationId;
    std::function<void(const QString &line)> onProgress;
    std::function<void(std::shared_ptr<const DelegateStep>)> onStep;
    // The approval context of the call; a job started here has its approvals judged with it.
    ApprovalRun approvals;
};

// What the code tool works on; each left null is the process's own.
struct CodeToolServices {
    CodingJobRegistry *jobs = nullptr;
    CodexSession *session = nullptr;
    ProjectRegistry *projects = nullptr;
    CodexJanitor *janitor = nullptr;
};

// How long a started job is waited for before it goes on in the background.
inline constexpr qint64 kCodeForegroundSeconds = 360;

// The code tool: hands coding work to the outside coding agent and waits for it a while, and
// looks at, steers, stops, restarts and cleans up after it. Answers a tool result map; a
// wrongly typed argument throws (std::invalid_argument), which the dispatcher turns into an
// error result.
QCoro::Task<Json> runCodeTool(CodeToolCall call, CodeToolServices services = {});

} // namespace qh
