/*
 * Reads a source with its address under "link" or "url" and writes it back under "link"; missing
 * texts become empty and are still written.
 */
#include "services/ai/source.h"
#include "services/ai/events/event_json.h"

namespace qh {

Source Source::fromJson(const Json &json) {
    using J = EventJson;
    return {J::strictText(J::at(json, "title"), "title").value_or(QString()),
            J::strictText(J::firstOf(json, {"link", "url"}), "link").value_or(QString())};
}

Json Source::toJson() const {
    Json m = Json::object();
    m["title"] = title.toStdString();
    m["link"] = link.toStdString();
    return m;
}

} // namespace qh
