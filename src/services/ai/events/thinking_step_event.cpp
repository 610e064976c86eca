/*
 * Reads one work-log step with its position, using strict readers for the wrapper map and the
 * numbers.
 */
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const ThinkingStepEvent> ThinkingStepEvent::fromJson(const Json &json) {
    using J = EventJson;
    auto e = std::make_shared<ThinkingStepEvent>();
    const Json *s = J::strictMap(J::at(json, "step"), "step");
    // Without a "step" map the outer map is itself read as the step, so both the wrapped and the
    // flat form work.
    e->step = ThinkingStep::fromJson(s ? *s : json);
    e->index = J::strictInt(J::at(json, "index"), "index").value_or(0);
    e->total = J::strictInt(J::at(json, "total"), "total").value_or(0);
    return e;
}

} // namespace qh
