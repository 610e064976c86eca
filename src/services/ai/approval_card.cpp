#include "services/ai/approval_card.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::optional<Json> approvalCardOf(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    if (EventJson::trimmedText(EventJson::at(*value, "approval_id")).isEmpty()) return std::nullopt;
    return *value;
}

} // namespace qh
