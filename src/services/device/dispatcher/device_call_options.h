#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

class ToolFailureMailbox;
namespace platform {
class CancelSignal;
}

// How one device tool call is made: who it is for, whether it came from another device, and
// the calling run's values the handlers read.
struct DeviceCallOptions {
    std::optional<QString> agentId;
    // The name the agent profile must allow (the local tool's name); the tool name when empty.
    QString grantName;
    bool remote = false;
    // The calling run's zqRunConversationId and zqRunAgentId.
    QString runConversationId;
    QString runAgentId;
    // zqRunActivityId when it is text (also when empty), and zqLinkedInSponsorTakeover.
    std::optional<QString> activityId;
    bool sponsorTakeover = false;
    // zqApprovedScheduledPost and zqApprovedScheduledPostPayload of the calling run.
    bool approvedScheduledPost = false;
    std::optional<Json> approvedScheduledPostPayload;
    // zqRunFailureLedger of the calling run; null outside a claimed run.
    std::shared_ptr<ToolFailureMailbox> failureLedger;
    // The running step's stop token (the person's stop ends a render with its renderer).
    std::shared_ptr<platform::CancelSignal> stop;
    // Registers the step as one that honours a stop while an approval card waits.
    std::function<platform::Subscription()> honourStop;
};

} // namespace qh
