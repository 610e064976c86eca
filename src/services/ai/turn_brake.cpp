#include "services/ai/turn_brake.h"
#include <cmath>
#include "services/ai/credit_refusal.h"
#include "services/ai/event_json.h"

namespace qh {

std::optional<TurnBrake> TurnBrake::parse(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    TurnBrake b;
    b.reason = CreditRefusal::_s(EventJson::at(*value, "reason"));
    if (b.reason.isEmpty()) return std::nullopt;
    // std::round takes halves away from zero.
    if (const auto n = CreditRefusal::number(EventJson::at(*value, "count")); n && std::isfinite(*n))
        b.count = static_cast<qint64>(std::round(*n));
    return b;
}

} // namespace qh
