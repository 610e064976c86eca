/*
 * Converts an agent thread between its struct and the cached JSON form, and derives what the chat
 * shows of it: title, preview, message count and surface label. Reading is strict, so one bad
 * value rejects the whole thread. Changes are made on copies: adding and cutting messages both go
 * through withMessages(), which stamps a new update time and drops the values that described the
 * old list. The display methods prefer a stored value and fall back to the messages held.
 */
#include "services/chat/agent_chat_conversation.h"
#include "base/cloud/app_cloud.h"
#include "base/chat/thread_titles.h"
#include "common/markdown_preview.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

namespace {
// Reads a time a thread cannot do without: a missing text and one that does not parse both throw,
// each with the key in its message.
platform::Timestamp requiredTime(const Json &json, const char *key) {
    const auto text = J::strictText(J::at(json, key), key);
    if (!text) throw EventFormatError(std::string("a thread has no \"") + key + "\"");
    const auto t = platform::text::parseIso(*text);
    if (!t) throw EventFormatError(std::string("\"") + key + "\" is no ISO-8601 time");
    return *t;
}
} // namespace

AgentChatConversation AgentChatConversation::fromJson(const Json &json) {
    if (!json.is_object()) throw EventFormatError("a thread is not a map");
    AgentChatConversation c;
    // A missing id, title or user id becomes empty text, while the optional fields further down
    // stay none, so toJson() can leave them out again.
    c.id = J::strictText(J::at(json, "id"), "id").value_or(QString());
    c.title = J::strictText(J::at(json, "title"), "title").value_or(QString());
    c.createdAt = requiredTime(json, "created_at");
    c.updatedAt = requiredTime(json, "updated_at");
    // A message that fails to parse throws out of here too, so a thread is never returned with
    // part of its messages.
    if (const Json *l = J::strictList(J::at(json, "messages"), "messages"))
        for (const Json &m : *l) c.messages << AgentChatMessage::fromJson(m);
    c.userId = J::strictText(J::at(json, "user_id"), "user_id").value_or(QString());
    c.source = J::strictText(J::at(json, "source"), "source");
    c.chatKind = J::strictText(J::at(json, "chat_kind"), "chat_kind");
    c.agentId = J::strictText(J::at(json, "agent_id"), "agent_id");
    c.surface = J::strictText(J::at(json, "surface"), "surface");
    // The kind is checked before the conversion, which drops a fraction: 3.7 is read as 3.
    if (const Json *n = J::at(json, "message_count")) {
        if (!n->is_number()) throw EventFormatError("\"message_count\" is not a number");
        c.messageCount = J::truncatedInt(n);
    }
    c.lastMessagePreview = J::strictText(J::at(json, "last_message_preview"), "last_message_preview");
    return c;
}

Json AgentChatConversation::toJson() const {
    Json m = Json::object();
    // Writes an optional text only when it is set; a key left out is read back as none.
    auto put = [&m](const char *k, const std::optional<QString> &v) {
        if (v) m[k] = v->toStdString();
    };
    m["id"] = J::std(id);
    m["title"] = J::std(title);
    m["created_at"] = platform::text::isoLocal(createdAt).toStdString();
    m["updated_at"] = platform::text::isoLocal(updatedAt).toStdString();
    Json list = Json::array();
    for (const AgentChatMessage &msg : messages) list.push_back(msg.toJson());
    m["messages"] = list;
    m["user_id"] = J::std(userId);
    put("source", source);
    put("chat_kind", chatKind);
    put("agent_id", agentId);
    put("surface", surface);
    if (messageCount) m["message_count"] = *messageCount;
    put("last_message_preview", lastMessagePreview);
    return m;
}

// None means "keep", so this method cannot clear an optional field; withMessages() resets the
// count and preview itself for that reason.
AgentChatConversation AgentChatConversation::copyWith(std::optional<QString> newId, std::optional<QString> newTitle,
                                                      std::optional<platform::Timestamp> newUpdatedAt,
                                                      std::optional<QList<AgentChatMessage>> newMessages,
                                                      std::optional<qint64> newCount) const {
    AgentChatConversation c = *this;
    if (newId) c.id = *newId;
    if (newTitle) c.title = *newTitle;
    if (newUpdatedAt) c.updatedAt = *newUpdatedAt;
    if (newMessages) c.messages = *newMessages;
    if (newCount) c.messageCount = newCount;
    return c;
}

AgentChatConversation AgentChatConversation::addMessage(const AgentChatMessage &message) const {
    QList<AgentChatMessage> next = messages;
    next << message;
    return withMessages(std::move(next));
}

// The index is the number of messages kept, clamped to the list: of 5 messages, 2 keeps the first
// two, -1 keeps none and 9 keeps all. The update time moves even when nothing is cut.
AgentChatConversation AgentChatConversation::truncateAt(qsizetype index) const {
    return withMessages(messages.mid(0, qBound<qsizetype>(0, index, messages.size())));
}

// The thread's own fields (agent, surface, kind, source) stay; the count and preview describe
// the old messages, so they go and are derived again.
AgentChatConversation AgentChatConversation::withMessages(QList<AgentChatMessage> next) const {
    AgentChatConversation c = *this;
    c.updatedAt = platform::now();
    c.messages = std::move(next);
    c.messageCount.reset();
    c.lastMessagePreview.reset();
    return c;
}

AgentChatMessage AgentChatConversation::createMessage(const QString &text, const QString &conversationId,
                                                      const std::optional<Json> &metadata, const QString &role,
                                                      std::optional<QList<ChatMediaAttachment>> mediaAttachments,
                                                      std::optional<QString> senderId) {
    // On the clock the computers agree on: a thread written from two reads in the order said.
    const platform::Timestamp now = AppCloud::agreedNow();
    AgentChatMessage m;
    // The id joins the thread id and the message's own time in milliseconds: thread "t1" at
    // 1700000000000 gives "t1_msg_1700000000000".
    m.id = conversationId + QStringLiteral("_msg_") + QString::number(now.millis());
    m.role = role;
    m.content = text;
    m.timestamp = now;
    m.metadata = metadata;
    m.mediaAttachments = std::move(mediaAttachments);
    m.senderId = std::move(senderId);
    return m;
}

// The text decides the title whenever messageWords() finds something in it; the attachments name
// the thread only when it finds nothing.
QString AgentChatConversation::titleFor(const QString &text, const std::optional<QList<ChatMediaAttachment>> &attachments) {
    const QString words = messageWords(text);
    if (!words.isEmpty()) return generateTitle(words);
    QList<TitleFile> files;
    if (attachments)
        for (const ChatMediaAttachment &a : *attachments) files << TitleFile{a.type, a.url, a.title.value_or(QString())};
    return filesTitle(files);
}

// Up to 50 UTF-16 units stay whole. A longer text is cut at 47, which with the three dots comes to
// no more than 50.
QString AgentChatConversation::generateTitle(const QString &text) {
    const QString t = text.trimmed();
    if (t.size() <= 50) return t;
    return platform::text::cutUtf16(t, 47) + QStringLiteral("...");
}

// Removes each follow-up block with its tags, in the spellings FOLLOWUP, FOLLOW-UP and their
// plurals. The lazy match stops at the first closing tag, so text between two blocks survives. A
// block that is never closed runs to the end: "Done. [FOLLOW-UP]More" becomes "Done.".
QString AgentChatConversation::withoutFollowups(const QString &text) {
    using platform::text::EcmaRegex;
    // EcmaRegex's $ is the end of the whole text, as the tag rule needs.
    static const EcmaRegex followups(QStringLiteral("\\[FOLLOW-?UPS?\\][\\s\\S]*?(?:\\[/FOLLOW-?UPS?\\]|$)"),
                                     EcmaRegex::Global | EcmaRegex::IgnoreCase);
    return followups.replace(text, QStringLiteral(" ")).trimmed();
}

// The stored count wins over the list's size. With neither a count nor messages the answer is none
// rather than 0, as the number is then not known.
std::optional<qint64> AgentChatConversation::displayMessageCount() const {
    if (messageCount) return messageCount;
    if (!messages.isEmpty()) return messages.size();
    return std::nullopt;
}

// A thread with no surface, an empty one or "chat" belongs to the chat itself; another surface
// marks an editor's thread.
bool AgentChatConversation::isEditorThread() const {
    return surface && !surface->isEmpty() && *surface != QLatin1String("chat");
}

QString AgentChatConversation::surfaceLabel() const {
    if (!isEditorThread()) return {};
    // Only the first letter changes: "video" becomes "Video".
    return surface->left(1).toUpper() + surface->mid(1);
}

// A stored preview is used even when it is empty; the last message serves only when there is none.
QString AgentChatConversation::displayPreview() const {
    QString text;
    if (lastMessagePreview) text = *lastMessagePreview;
    // A row shows a line of it: a reply of megabytes is not converted whole.
    else if (!messages.isEmpty()) text = platform::text::cutUtf16(messages.last().content, 4000);
    // Follow-ups go after the cut above: a block that lost its closing tag to the cut is still
    // removed, because an open block runs to the end of the text.
    return markdownToPreview(withoutFollowups(text));
}

} // namespace qh
