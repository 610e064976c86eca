/*
 * Converts a chat attachment between its JSON map and the struct, and makes changed copies of it.
 * Reading accepts two spellings of some keys while writing uses only the snake_case one, so a map
 * read with thumbnailUrl is written back with thumbnail_url. Unset optional fields are left out of
 * the written map.
 */
#include "services/chat/chat_media_attachment.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

ChatMediaAttachment ChatMediaAttachment::fromJson(const Json &json) {
    if (!json.is_object()) throw EventFormatError("an attachment is not a map");
    ChatMediaAttachment a;
    a.type = J::strictText(J::at(json, "type"), "type").value_or(QStringLiteral("unknown"));
    a.url = J::strictText(J::at(json, "url"), "url").value_or(QString());
    a.title = J::strictText(J::at(json, "title"), "title");
    a.description = J::strictText(J::at(json, "description"), "description");
    a.thumbnailUrl = J::strictText(J::firstOf(json, {"thumbnail_url", "thumbnailUrl"}), "thumbnail_url");
    a.duration = J::strictInt(J::at(json, "duration"), "duration");
    if (const Json *m = J::strictMap(J::at(json, "metadata"), "metadata")) a.metadata = *m;
    a.localPath = J::strictText(J::firstOf(json, {"local_path", "localPath"}), "local_path");
    // A flag counts only as a JSON boolean true; the text "true" or the number 1 reads as false
    // here and does not throw.
    auto isTrue = [&json](const char *k) {
        const Json *v = J::at(json, k);
        return v && v->is_boolean() && v->get<bool>();
    };
    a.localOnly = isTrue("local_only") || isTrue("localOnly");
    return a;
}

Json ChatMediaAttachment::toJson() const {
    Json m = Json::object();
    m["type"] = J::std(type);
    m["url"] = J::std(url);
    if (title) m["title"] = J::std(*title);
    if (description) m["description"] = J::std(*description);
    if (thumbnailUrl) m["thumbnail_url"] = J::std(*thumbnailUrl);
    if (duration) m["duration"] = *duration;
    if (metadata) m["metadata"] = *metadata;
    if (localPath) m["local_path"] = J::std(*localPath);
    if (localOnly) m["local_only"] = true;
    return m;
}

// An unset newDescription means "keep the old one", so removing it takes clearDescription, which
// wins when both are given. A context can be replaced this way but not removed.
ChatMediaAttachment ChatMediaAttachment::copyWith(std::optional<QString> newDescription, bool clearDescription,
                                                  std::optional<Json> newContext) const {
    ChatMediaAttachment c = *this;
    if (clearDescription) c.description.reset();
    else if (newDescription) c.description = std::move(newDescription);
    if (newContext) c.context = std::move(newContext);
    return c;
}

} // namespace qh
