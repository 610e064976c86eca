#include "services/agent/turn_guards.h"

namespace qh::turn_guards {

bool pendsDecision(const Json &result) {
    if (!result.is_object()) return false;
    const auto isTrue = [&](const char *key) {
        const auto it = result.find(key);
        return it != result.end() && it->is_boolean() && it->get<bool>();
    };
    if (const auto it = result.find("needs_input"); it != result.end() && it->is_object()) return true;
    if (isTrue("awaiting_approval") || isTrue("requires_approval")) return true;
    if (const auto it = result.find("status"); it != result.end() && it->is_string()) {
        const std::string status = it->get<std::string>();
        return status == "needs_input" || status == "waiting_for_approval";
    }
    return false;
}

QString planNote(const QString &plan, bool earlierCopies) {
    if (!earlierCopies) return plan;
    return QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\n") + plan;
}

QString withModelNotice(const QString &reply, const std::optional<QString> &notice) {
    const QString n = notice.value_or(QString()).trimmed();
    if (n.isEmpty()) return reply;
    QString trimmedEnd = reply;
    while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace()) trimmedEnd.chop(1);
    if (trimmedEnd.endsWith(n)) return reply;
    if (trimmedEnd.isEmpty()) return n;
    return trimmedEnd + QStringLiteral("\n\n") + n;
}

} // namespace qh::turn_guards
