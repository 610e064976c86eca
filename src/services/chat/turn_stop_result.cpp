/*
 * Turns the decoded reply to a stop request into a TurnStopResult, supplying a state when the
 * reply carries none.
 */
#include "services/chat/turn_stop_result.h"
#include "platform/json_fields.h"

#include "platform/text/text_forms.h"

namespace qh {

TurnStopResult TurnStopResult::fromBody(const Json &body) {
    TurnStopResult result;
    result.ok = true;
    if (!body.is_object()) return result;
    result.answeredObject = true;
    const auto cancelled = body.find("cancelled");
    result.cancelled = cancelled != body.end() && cancelled->is_boolean() && cancelled->get<bool>();
    result.state = json::text(body, "state").trimmed();
    // A missing or blank state follows the flag: {"cancelled": true} gives "stopped", {} gives
    // "not_running".
    if (result.state.isEmpty()) result.state = result.cancelled ? QStringLiteral("stopped") : QStringLiteral("not_running");
    result.device = json::text(body, "device").trimmed();
    return result;
}

} // namespace qh
