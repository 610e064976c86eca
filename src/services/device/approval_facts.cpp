#include "services/device/approval_facts.h"

#include <array>

namespace qh {

QString approvalClassName(ApprovalClass c) {
    static const std::array<const char *, 14> names = {
        "ordinary", "read",   "secretRead", "createNew", "changeInside", "editOutside", "removeOutside",
        "install",  "installFound", "system", "wipe",   "purchase",     "appAction",   "forbidden"};
    const auto i = static_cast<std::size_t>(c);
    return i < names.size() ? QString::fromLatin1(names[i]) : QString();
}

QString approvalClassText(ApprovalClass c) { return QStringLiteral("ApprovalClass.") + approvalClassName(c); }

} // namespace qh
