/*
 * Turns the approval enums into the names used in keys and log lines, by using a value's index to
 * look up a table. Each table must keep the declaration order of its enum, so adding or moving a
 * value in the header needs the same change here.
 */
#include "services/device/approval/approval_facts.h"

#include <array>

namespace qh {

QString approvalClassName(ApprovalClass c) {
    static const std::array<const char *, 15> names = {
        "ordinary", "read",   "secretRead", "createNew", "changeInside", "editOutside", "removeOutside",
        "install",  "installFound", "system", "wipe",   "purchase",     "appAction",   "forbidden",
        "outsideSandbox"};
    const auto i = static_cast<std::size_t>(c);
    // A value past the table gives an empty string. A negative one becomes a very large size_t and
    // ends here too.
    return i < names.size() ? QString::fromLatin1(names[i]) : QString();
}

QString approvalClassText(ApprovalClass c) { return QStringLiteral("ApprovalClass.") + approvalClassName(c); }

namespace {
// N is deduced from the caller's list, so the bound follows the table. An index outside it leaves
// the type and the dot: 3 for ApprovalVerdict gives "ApprovalVerdict.".
template <std::size_t N>
QString approvalEnumText(const char *type, const std::array<const char *, N> &names, int index) {
    const auto i = static_cast<std::size_t>(index);
    return QString::fromLatin1(type) + QLatin1Char('.') + (i < N ? QString::fromLatin1(names[i]) : QString());
}
} // namespace

QString approvalVerdictText(ApprovalVerdict v) {
    return approvalEnumText("ApprovalVerdict", std::array{"run", "ask", "refuse"}, int(v));
}
QString rememberKindText(RememberKind k) { return approvalEnumText("RememberKind", std::array{"folder", "installs"}, int(k)); }
QString approvalAnswerText(ApprovalAnswer a) {
    return approvalEnumText("ApprovalAnswer", std::array{"allowed", "always", "denied", "unreachable", "timedOut", "stopped"},
                    int(a));
}
QString askedDeviceStepText(AskedDeviceStep s) {
    return approvalEnumText("AskedDeviceStep", std::array{"run", "card", "judgedBelow"}, int(s));
}
QString askOutcomeText(AskOutcome o) {
    return approvalEnumText("AskOutcome", std::array{"approved", "denied", "unreachable"}, int(o));
}

} // namespace qh
