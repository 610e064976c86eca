/*
 * Reads the inner analysis section, using strict readers for the texts and the pattern map and
 * sharing the list and link parsing of OuterEvent with the other guidance sections.
 */
#include "services/ai/events/inner_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/outer_event.h"

namespace qh {

std::shared_ptr<const InnerEvent> InnerEvent::fromJson(const Json &json) {
    using J = EventJson;
    static const Json empty = Json::object();
    auto e = std::make_shared<InnerEvent>();
    e->analysis = J::strictText(J::at(json, "analysis"), "analysis").value_or(QString());
    e->dominantCenters = OuterEvent::textList(J::at(json, "dominantCenters"));
    const Json *ap = J::strictMap(J::at(json, "automaticPatterns"), "automaticPatterns");
    // The three keys are set even when "automaticPatterns" is absent, since the lookup then runs
    // on the empty object and each list comes out empty.
    for (const char *k : {"coreBeliefs", "thoughtPatterns", "behavioralLoops"})
        e->automaticPatterns[k] = J::list(OuterEvent::textList(J::at(ap ? *ap : empty, k)));
    e->consciousAction = J::strictText(J::at(json, "consciousAction"), "consciousAction").value_or(QString());
    e->links = OuterEvent::linksOf(json);
    return e;
}

} // namespace qh
