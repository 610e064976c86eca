#pragma once
#include <QString>
#include <optional>

namespace qh {

enum class ApprovalAnswer { allowed, always, denied, stopped, unreachable, timedOut };

// What the approval gate decided about one action.
struct GateOutcome {
    bool allows = false;
    // The person's answer; none when the policy decided without asking.
    std::optional<ApprovalAnswer> answer;
    // Refused outright by a rule, with the rule's reason.
    bool refusedByRule = false;
    QString reason;

    static GateOutcome run() { return GateOutcome{true, std::nullopt, false, {}}; }
    static GateOutcome refused(QString why) { return GateOutcome{false, std::nullopt, true, std::move(why)}; }
    static GateOutcome answered(ApprovalAnswer a) {
        return GateOutcome{a == ApprovalAnswer::allowed || a == ApprovalAnswer::always, a, false, {}};
    }
};

} // namespace qh
