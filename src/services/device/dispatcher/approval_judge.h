#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"

namespace qh {

struct GateOutcome;
enum class DeviceTrust;

// Who judges a device tool's step: the approval gate and the device policy's trust in the
// device that asked. The default is the process's gate and policy.
class ApprovalJudge {
public:
    virtual ~ApprovalJudge() = default;
    virtual QCoro::Task<GateOutcome> gate(ApprovalFacts facts, ApprovalRun run, QString kind, bool alreadyAsked,
                                          bool forceAsk) = 0;
    virtual DeviceTrust trust(const std::optional<Json> &requester) const = 0;
};

} // namespace qh
