#include "services/agent/runs/waiting_server_steps.h"

#include "platform/text/text_forms.h"

namespace qh {

void WaitingServerSteps::note(const QString &tool, const Json &result) {
    if (!result.is_object()) return;
    const auto waits = result.find("awaiting_approval");
    if (waits == result.end() || !waits->is_boolean() || !waits->get<bool>()) return;
    const auto id = result.find("approval_id");
    if (id == result.end() || id->is_null()) return;
    const QString approvalId = platform::text::defaultText(*id).trimmed();
    if (!approvalId.isEmpty()) _approvalIds.insert(tool, approvalId);
}

std::optional<Json> WaitingServerSteps::refusal(const QString &tool) const {
    if (!_approvalIds.contains(tool)) return std::nullopt;
    return Json{{"success", false},
                {"not_run", true},
                {"error", toStd(QStringLiteral("Not run: ") + tool +
                                QStringLiteral(" already waits for the user's OK on its card in this chat. Do not "
                                               "call it again in this turn; carry on with what does not need it, or "
                                               "tell them in one sentence what needs their OK."))}};
}

} // namespace qh
