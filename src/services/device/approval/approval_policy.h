#pragma once
#include <QString>
#include <optional>
#include <variant>
#include "services/device/approval/approval_facts.h"

namespace qh {

struct RememberedAnswers;

// One row of the policy table: what happens to one kind of action in each situation.
struct ApprovalRow {
    const char *rule;
    const char *label;
    // Ask mode, or a forced ask.
    ApprovalVerdict careful;
    // Auto mode, no outside words read in the run.
    ApprovalVerdict autoClean;
    // Auto mode after outside words.
    ApprovalVerdict autoTainted;
    std::optional<RememberKind> remember;
};

// The three answers of the policy.
struct RunIt {};
struct RefuseIt {
    // Given back to the model as it is.
    QString reason;
};
struct AskFirst {
    // Shown on the card.
    QString reason;
    // Which "always" choice the card may offer.
    std::optional<RememberKind> rememberKind;
    // The ask exists only because of outside words, so the server's intent check may settle it.
    bool fromOutsideWords = false;
};
using ApprovalDecision = std::variant<RunIt, RefuseIt, AskFirst>;

// The fixed consent rules: for each kind of action and situation, run, refuse or ask. Holds no
// I/O; its one piece of state is the record of paths the agent created in the current
// conversation, shared by every agent loop of the process (the approval rules treat changes
// inside them as the agent's own work).
class ApprovalPolicy {
public:
    ApprovalPolicy() = delete;

    static const ApprovalRow &row(ApprovalClass c);

    // attended: somebody is at the computer where it runs; autoMode: the approval mode is auto
    // and the caller did not force an ask; tainted: the run read outside words.
    static ApprovalDecision decide(const ApprovalFacts &facts, bool attended, bool autoMode,
                                   const RememberedAnswers &remembered, bool tainted);

    // "it spends real money" -> "It spends real money."
    static QString _sentence(const QString &clause);

    // The careful verdict of the class a device tool maps to, for another device's request;
    // none for a tool the map does not hold (those are judged action by action).
    static std::optional<ApprovalVerdict> askedDeviceVerdict(const QString &policyKey);

    // Remembers a path an action created (blank paths are ignored).
    static void noteCreated(const QString &path);
    // The path, or a folder above it, was created in this conversation.
    static bool madeHere(const QString &path);
    // A new conversation begins.
    static void forgetCreated();
};

} // namespace qh
