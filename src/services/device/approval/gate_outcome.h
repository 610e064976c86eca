#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"

namespace qh {

// What the approval gate decided about one action.
struct GateOutcome {
    // The action may run.
    bool allows = false;
    // The person's answer when a card was raised or the step was stopped; none when the policy
    // decided without asking.
    std::optional<ApprovalAnswer> answer;
    // Refused outright by a rule, with the rule's reason.
    bool refusedByRule = false;
    // The refusal, or the card's reason when a card was raised or the step was stopped.
    QString reason;
    ApprovalFacts facts;
    // The raised card.
    std::optional<QString> approvalId;
    // Allowed because the person's own words, or the server's intent check, already cover it.
    bool saidAlready = false;

    static GateOutcome run() {
        GateOutcome o;
        o.allows = true;
        return o;
    }
    static GateOutcome refused(QString why) {
        GateOutcome o;
        o.refusedByRule = true;
        o.reason = std::move(why);
        return o;
    }
    static GateOutcome answered(ApprovalAnswer a) {
        GateOutcome o;
        o.allows = a == ApprovalAnswer::allowed || a == ApprovalAnswer::always;
        o.answer = a;
        return o;
    }

    // The tool result the model reads for an outcome that did not let the action run.
    // stoppedResult is the tool result of a stopped step (the agent loop's own); it is used
    // when the step was stopped while it waited.
    Json toToolResult(const Json &stoppedResult) const;
};

} // namespace qh
