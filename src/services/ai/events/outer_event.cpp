/*
 * Parses the practical-steps section and supplies the list and link helpers that InnerEvent,
 * GuidancePlanEvent and StoredEventList also use, so a change to a helper affects those sections
 * too.
 */
#include "services/ai/events/outer_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

QStringList OuterEvent::textList(const Json *value) {
    QStringList out;
    if (!value) return out;
    if (value->is_string()) return {EventJson::text(value)};
    // A null entry is handed on as a null pointer rather than skipped, so the result has one entry
    // for each array element and positions are kept.
    if (value->is_array())
        for (const Json &e : *value) out << EventJson::text(e.is_null() ? nullptr : &e);
    return out;
}

QList<Link> OuterEvent::linksOf(const Json &json) {
    QList<Link> out;
    // Without a "links" list the loop does not run and the result is empty.
    if (const Json *l = EventJson::strictList(EventJson::at(json, "links"), "links"))
        for (const Json &e : *l) out << Link::fromJson(e);
    return out;
}

Json OuterEvent::linksJson(const QList<Link> &links) {
    Json a = Json::array();
    for (const Link &l : links) a.push_back(l.toJson());
    return a;
}

std::shared_ptr<const OuterEvent> OuterEvent::fromJson(const Json &json) {
    auto e = std::make_shared<OuterEvent>();
    e->practicalSteps = textList(EventJson::at(json, "practicalSteps"));
    e->links = linksOf(json);
    return e;
}

} // namespace qh
