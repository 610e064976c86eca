/*
 * Builds an AvatarResult from each map in the list, skipping other entries; a missing or non-list
 * value gives an event without avatars.
 */
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const AvatarResultsEvent> AvatarResultsEvent::fromJson(const Json &json) {
    auto e = std::make_shared<AvatarResultsEvent>();
    const Json *l = EventJson::firstOf(json, {"avatar_results", "avatars"});
    if (l && l->is_array())
        for (const Json &a : *l)
            if (a.is_object()) e->avatars << AvatarResult::fromJson(a);
    return e;
}

} // namespace qh
