#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// The kind of an action the agent is about to take on this computer. The order is fixed:
// the index is stored and the bare name appears in per-run answered keys.
enum class ApprovalClass {
    ordinary,
    read,
    secretRead,
    createNew,
    changeInside,
    editOutside,
    removeOutside,
    install,
    installFound,
    system,
    wipe,
    purchase,
    appAction,
    forbidden,
    // Run again outside the sandbox after it stopped the command: always asked, never remembered.
    outsideSandbox,
};

// "wipe" for ApprovalClass::wipe.
QString approvalClassName(ApprovalClass c);
// "ApprovalClass.wipe".
QString approvalClassText(ApprovalClass c);

// One cell of the policy table.
enum class ApprovalVerdict { run, ask, refuse };
// What an "always" answer to a card may remember.
enum class RememberKind { folder, installs };
// The person's answer to one card, as the gate sees it.
enum class ApprovalAnswer { allowed, always, denied, unreachable, timedOut, stopped };
// How a capability in ask mode is handled when another device asks for it.
enum class AskedDeviceStep { run, card, judgedBelow };
// The end of a card raised for another device's request.
enum class AskOutcome { approved, denied, unreachable };

// "ApprovalVerdict.ask" and the like: the forms log lines and texts use.
QString approvalVerdictText(ApprovalVerdict v);
QString rememberKindText(RememberKind k);
QString approvalAnswerText(ApprovalAnswer a);
QString askedDeviceStepText(AskedDeviceStep s);
QString askOutcomeText(AskOutcome o);

// One action described for the approval policy, built by the code that understands it.
struct ApprovalFacts {
    ApprovalClass approvalClass = ApprovalClass::ordinary;
    QString what;
    QString target;
    QString reason;
    // What a write or an edit changes, as its step shows it afterwards; empty for other asks.
    QString change;
    std::optional<QString> rememberNote;
    QStringList createdPaths;
    QStringList deletedPaths;
    bool oncePerRun = false;
    // The person's own settings: asked in every mode, tainted or not, never settled by a
    // standing answer, an earlier yes in the run or the person's words.
    bool alwaysAsk = false;

    static ApprovalFacts of(ApprovalClass c, const QString &what, const QString &target, const QString &reason = {}) {
        ApprovalFacts f;
        f.approvalClass = c;
        f.what = what;
        f.target = target;
        f.reason = reason;
        return f;
    }

    ApprovalFacts withTarget(const QString &newTarget) const {
        ApprovalFacts copy = *this;
        copy.target = newTarget;
        return copy;
    }
};

} // namespace qh
