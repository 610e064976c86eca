/*
 * Reads a record-video card and writes it back for storage. A card without a script is refused
 * with null, so callers must check the pointer, and every event built here has a script with
 * visible text.
 */
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const RecordVideoEvent> RecordVideoEvent::fromJson(const Json &json) {
    using J = EventJson;
    const Json *type = J::at(json, "type");
    // A missing type is accepted, so a bare map with a script works; a type that is present must
    // match.
    if (type && J::text(type) != QLatin1String("record_video")) return nullptr;
    const QString script = J::trimmedText(J::at(json, "script"));
    if (script.isEmpty()) return nullptr;
    auto e = std::make_shared<RecordVideoEvent>();
    e->script = script;
    e->title = J::trimmedText(J::at(json, "title"));
    e->note = J::trimmedText(J::at(json, "note"));
    e->scriptId = J::trimmedText(J::firstOf(json, {"scriptId", "script_id"}));
    return e;
}

std::shared_ptr<const RecordVideoEvent> RecordVideoEvent::fromToolJson(const Json &json) {
    const Json *block = EventJson::at(json, "block");
    // Here the type is required, and there is no fallback to the whole tool result, unlike
    // PostDraftEvent::fromToolJson. A result with a "script" but no matching block gives null.
    if (!block || !block->is_object() || EventJson::text(EventJson::at(*block, "type")) != QLatin1String("record_video"))
        return nullptr;
    return fromJson(*block);
}

Json RecordVideoEvent::toJson() const {
    Json m = Json::object();
    m["type"] = "record_video";
    // The id and note are left out when empty, but the title is written even when it is empty.
    if (!scriptId.isEmpty()) m["scriptId"] = scriptId.toStdString();
    m["script"] = script.toStdString();
    m["title"] = title.toStdString();
    if (!note.isEmpty()) m["note"] = note.toStdString();
    return m;
}

} // namespace qh
