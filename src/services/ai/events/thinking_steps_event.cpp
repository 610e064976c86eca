/*
 * Builds one event from a list of raw work-log steps, keeping their order; a single entry that is
 * not a map fails the whole event instead of being dropped.
 */
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const ThinkingStepsEvent> ThinkingStepsEvent::fromJson(const Json &json) {
    using J = EventJson;
    auto e = std::make_shared<ThinkingStepsEvent>();
    if (const Json *l = J::strictList(J::firstOf(json, {"thinking_steps", "steps"}), "thinking_steps"))
        for (const Json &s : *l) {
            if (!s.is_object()) throw EventFormatError("a thinking step is not a map");
            e->steps << ThinkingStep::fromJson(s);
        }
    return e;
}

} // namespace qh
