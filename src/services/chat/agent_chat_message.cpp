/*
 * Converts one chat message to and from the JSON kept inside a cached thread. Reading goes field
 * by field through the strict readers, and the nested attachments, tool calls and sources parse
 * themselves by way of one shared list helper. Writing mirrors it, and stored streaming events
 * pass through as raw JSON.
 */
#include "services/chat/agent_chat_message.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

namespace {
// Keeps a missing list (none) apart from an empty one. An element that does not parse throws,
// which fails the whole message.
template <class T>
std::optional<QList<T>> listOf(const Json &json, const char *key) {
    const Json *l = J::strictList(J::at(json, key), key);
    if (!l) return std::nullopt;
    QList<T> out;
    for (const Json &e : *l) out << T::fromJson(e);
    return out;
}

// None becomes JSON null instead of an empty array, so the two stay distinct in the stored text.
template <class T>
Json listJson(const std::optional<QList<T>> &list) {
    if (!list) return nullptr;
    Json a = Json::array();
    for (const T &e : *list) a.push_back(e.toJson());
    return a;
}
} // namespace

AgentChatMessage AgentChatMessage::fromJson(const Json &json) {
    if (!json.is_object()) throw EventFormatError("a message is not a map");
    AgentChatMessage m;
    // Missing id, role or content is tolerated as empty text; the timestamp below is the one field
    // that must be there.
    m.id = J::strictText(J::at(json, "id"), "id").value_or(QString());
    m.role = J::strictText(J::at(json, "role"), "role").value_or(QString());
    m.content = J::strictText(J::at(json, "content"), "content").value_or(QString());
    const auto time = J::strictText(J::at(json, "timestamp"), "timestamp");
    if (!time) throw EventFormatError("a message has no \"timestamp\"");
    const auto parsed = platform::text::parseIso(*time);
    if (!parsed) throw EventFormatError("a message's \"timestamp\" is no ISO-8601 time");
    m.timestamp = *parsed;
    if (const Json *meta = J::strictMap(J::at(json, "metadata"), "metadata")) m.metadata = *meta;
    if (const Json *events = J::strictList(J::at(json, "streamingEvents"), "streamingEvents")) {
        QList<Json> list;
        // Each event is checked to be a map but not interpreted, so kinds unknown here survive a
        // read and a write.
        for (const Json &e : *events) {
            if (!e.is_object()) throw EventFormatError("a stored event is not a map");
            list << e;
        }
        m.streamingEvents = list;
    }
    m.mediaAttachments = listOf<ChatMediaAttachment>(json, "media_attachments");
    m.toolCalls = listOf<ChatToolCall>(json, "tool_calls");
    m.sources = listOf<ChatWebSource>(json, "sources");
    m.senderId = J::strictText(J::at(json, "sender_id"), "sender_id");
    return m;
}

Json AgentChatMessage::toJson() const {
    Json m = Json::object();
    m["id"] = J::std(id);
    m["role"] = J::std(role);
    m["content"] = J::std(content);
    m["timestamp"] = platform::text::isoLocal(timestamp).toStdString();
    // An absent value is written as an explicit null here and for the lists below, so these keys
    // are present in every message.
    m["metadata"] = metadata ? *metadata : Json(nullptr);
    if (streamingEvents) {
        Json a = Json::array();
        for (const Json &e : *streamingEvents) a.push_back(e);
        m["streamingEvents"] = a;
    } else {
        m["streamingEvents"] = nullptr;
    }
    m["media_attachments"] = listJson(mediaAttachments);
    m["tool_calls"] = listJson(toolCalls);
    m["sources"] = listJson(sources);
    // Unlike the keys above, this one is left out when there is no sender.
    if (senderId) m["sender_id"] = J::std(*senderId);
    return m;
}

// None keeps the old value, so an attachment list is emptied by passing an empty list.
AgentChatMessage AgentChatMessage::copyWith(std::optional<Json> newMetadata, std::optional<QList<Json>> newEvents,
                                            std::optional<QList<ChatMediaAttachment>> newAttachments) const {
    AgentChatMessage c = *this;
    if (newMetadata) c.metadata = std::move(newMetadata);
    if (newEvents) c.streamingEvents = std::move(newEvents);
    if (newAttachments) c.mediaAttachments = std::move(newAttachments);
    return c;
}

} // namespace qh
