#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

namespace platform {
class CancelSignal;
}

// The approval context of one step, as the approval gate reads it. A caller without a run
// context uses the default: attended, not tainted, no messages.
struct ApprovalRun {
    // Somebody is at this computer for this call (a remote call or an unattended run is not).
    bool attended = true;
    // The run read outside words, or the requesting device carries them.
    bool tainted = false;
    // The person's own words in this turn, oldest first.
    QStringList personsMessages;
    std::optional<QString> conversationId;
    // Who asked for the step when it came from another device.
    std::optional<Json> requester;
    std::optional<QString> agentId;
    // The person's words the model passed as `confirmed`.
    std::optional<QString> confirmed;
    // The agent's last message before the person answered.
    std::optional<QString> lastAgentText;
    // Keys of once-per-run actions the person allowed in this run; shared by the run's steps,
    // and the gate adds to it.
    std::shared_ptr<QSet<QString>> answeredKeys;
    // The step's stop token (zqToolCancel): a stop ends a wait for the person at once.
    std::shared_ptr<platform::CancelSignal> stop;
    // Registers the step as one that honours a stop while a card waits; the handle lets go.
    std::function<platform::Subscription()> honourStop;
};

} // namespace qh
