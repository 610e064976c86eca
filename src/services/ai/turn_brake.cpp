/*
 * Reads the server's pause from a map; without a reason there is no pause at all, whereas an
 * unusable count only leaves the count absent.
 */
#include "services/ai/turn_brake.h"
#include "platform/json_fields.h"
#include "services/ai/credit_refusal.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::optional<TurnBrake> TurnBrake::parse(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    TurnBrake b;
    b.reason = CreditRefusal::_s(EventJson::at(*value, "reason"));
    if (b.reason.isEmpty()) return std::nullopt;
    // Halves round away from zero.
    if (const auto n = CreditRefusal::number(EventJson::at(*value, "count")))
        if (const auto whole = json::roundedInt(*n)) b.count = whole;
    return b;
}

} // namespace qh
