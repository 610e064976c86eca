/*
 * Reads and writes a link, accepting its address under "link" or "url" but writing it only as
 * "url".
 */
#include "services/ai/link.h"
#include "services/ai/events/event_json.h"

namespace qh {

Link Link::fromJson(const Json &json) {
    using J = EventJson;
    if (!json.is_object()) throw EventFormatError("a link is not a map");
    return {J::strictText(J::at(json, "title"), "title").value_or(QString()),
            J::strictText(J::firstOf(json, {"link", "url"}), "link").value_or(QString()),
            J::strictText(J::at(json, "snippet"), "snippet")};
}

Json Link::toJson() const {
    Json m = Json::object();
    m["title"] = title.toStdString();
    m["url"] = url.toStdString();
    // Both branches are spelled out as Json because the conditional needs one common type for a
    // text and a null.
    m["snippet"] = snippet ? Json(snippet->toStdString()) : Json(nullptr);
    return m;
}

} // namespace qh
