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
};

// "wipe" for ApprovalClass::wipe.
QString approvalClassName(ApprovalClass c);
// "ApprovalClass.wipe".
QString approvalClassText(ApprovalClass c);

// One action described for the approval policy, built by the code that understands it.
// Still to come: the policy table, decide and the remembered answers around it.
struct ApprovalFacts {
    ApprovalClass approvalClass = ApprovalClass::ordinary;
    QString what;
    QString target;
    QString reason;
    std::optional<QString> rememberNote;
    QStringList createdPaths;
    QStringList deletedPaths;
    bool oncePerRun = false;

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
