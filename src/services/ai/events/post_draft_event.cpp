/*
 * Reads a post draft card from a plain map or from a tool result, and writes it back for storage.
 * Both readers return null when no draft id is found, so callers must check the pointer before
 * use. The map from toJson can be read again by fromJson.
 */
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const PostDraftEvent> PostDraftEvent::fromJson(const Json &json) {
    using J = EventJson;
    const QString id = J::trimmedText(J::firstOf(json, {"draft_id", "draftId"}));
    if (id.isEmpty()) return nullptr;
    auto e = std::make_shared<PostDraftEvent>();
    e->draftId = id;
    e->platforms = platformList(J::at(json, "platforms"));
    e->caption = J::text(J::at(json, "caption"));
    return e;
}

std::shared_ptr<const PostDraftEvent> PostDraftEvent::fromToolJson(const Json &json) {
    const Json *block = EventJson::at(json, "block");
    // Once a block is recognised as a post draft, its result is final: a block without an id gives
    // null, even if the outer map has one.
    if (block && block->is_object() && EventJson::text(EventJson::at(*block, "type")) == QLatin1String("post_draft"))
        return fromJson(*block);
    return fromJson(json);
}

QStringList PostDraftEvent::platformList(const Json *value) {
    QStringList out;
    if (!value) return out;
    if (value->is_array()) {
        for (const Json &e : *value) {
            const QString t = EventJson::trimmedText(e.is_null() ? nullptr : &e);
            if (!t.isEmpty()) out << t;
        }
    } else if (value->is_string()) {
        // Splitting "x, ,y" gives "x" and "y", as the blank part is dropped after trimming.
        // Repeated names are kept in both forms.
        for (const QString &part : EventJson::text(value).split(u',')) {
            const QString t = part.trimmed();
            if (!t.isEmpty()) out << t;
        }
    }
    return out;
}

Json PostDraftEvent::toJson() const {
    Json m = Json::object();
    m["type"] = "post_draft";
    m["draft_id"] = draftId.toStdString();
    m["platforms"] = EventJson::list(platforms);
    m["caption"] = caption.toStdString();
    return m;
}

} // namespace qh
