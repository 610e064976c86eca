/*
 * Reads and writes an image entry; a missing address or source becomes an empty text, while a
 * missing title stays absent and its key is not written.
 */
#include "services/ai/image_result.h"
#include "services/ai/events/event_json.h"

namespace qh {

ImageResult ImageResult::fromJson(const Json &json) {
    using J = EventJson;
    if (!json.is_object()) throw EventFormatError("an image entry is not a map");
    // The values fill the struct by position, so their order must follow the order of its fields.
    return {J::strictText(J::at(json, "imageUrl"), "imageUrl").value_or(QString()),
            J::strictText(J::at(json, "source"), "source").value_or(QString()),
            J::strictText(J::at(json, "title"), "title")};
}

Json ImageResult::toJson() const {
    Json m = Json::object();
    m["imageUrl"] = imageUrl.toStdString();
    m["source"] = source.toStdString();
    if (title) m["title"] = title->toStdString();
    return m;
}

} // namespace qh
