/*
 * Turns a guidance plan map into two JSON objects whose keys are set even when the input lacks
 * them, so readers need not test for a missing key. The texts go through the strict readers, while
 * the lists use OuterEvent::textList, which accepts a single text as well.
 */
#include "services/ai/events/guidance_plan_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/outer_event.h"

namespace qh {

std::shared_ptr<const GuidancePlanEvent> GuidancePlanEvent::fromJson(const Json &json) {
    using J = EventJson;
    // Static, so the references below can bind to it without a copy when a section is absent. An
    // input of {} then gives empty "daily", "longTerm" and "focus" texts and empty "practices" and
    // "milestones" lists.
    static const Json empty = Json::object();
    const Json *dp = J::strictMap(J::at(json, "detachmentPractices"), "detachmentPractices");
    const Json *pp = J::strictMap(J::at(json, "integrationPlan"), "integrationPlan");
    const Json &d = dp ? *dp : empty;
    const Json &p = pp ? *pp : empty;
    auto e = std::make_shared<GuidancePlanEvent>();
    e->detachmentPractices["daily"] = J::std(J::strictText(J::at(d, "daily"), "daily").value_or(QString()));
    e->detachmentPractices["longTerm"] = J::std(J::strictText(J::at(d, "longTerm"), "longTerm").value_or(QString()));
    e->integrationPlan["focus"] = J::std(J::strictText(J::at(p, "focus"), "focus").value_or(QString()));
    e->integrationPlan["practices"] = J::list(OuterEvent::textList(J::at(p, "practices")));
    e->integrationPlan["milestones"] = J::list(OuterEvent::textList(J::at(p, "milestones")));
    return e;
}

} // namespace qh
