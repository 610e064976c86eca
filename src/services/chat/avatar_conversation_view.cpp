/*
 * Turns a raw conversation document into one person's view of it, and that view into a JSON entry
 * for the local cache. from() first decides which participant is the person and which is the other
 * side, then reads the rest relative to that choice, including the per-user maps. Small helpers
 * absorb missing keys and unexpected types, so only an unusable participants list makes from()
 * give up. Avatar names come from LiveAvatarNames when it knows them, otherwise from the document.
 */
#include "services/chat/avatar_conversation_view.h"

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

const cloud::CloudMap &mapOf(const cloud::CloudMap &data, const char *key) {
    // Static because the function returns a reference: callers can keep it even when the key is
    // missing or holds no map. Otherwise the reference points into data, which must outlive it.
    static const cloud::CloudMap empty;
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->isMap() ? v->toMap() : empty;
}

QString field(const cloud::CloudMap &map, const char *key) {
    return AvatarConversationView::_text(map.find(QString::fromLatin1(key)));
}

QString liveName(const QString &avatarId, const QString &stored) {
    if (const auto n = LiveAvatarNames::name(avatarId)) return *n;
    return stored;
}

} // namespace

// Missing and null both give an empty string. A value that is not a string is shown as the default
// text of its JSON form instead of being dropped.
QString AvatarConversationView::_text(const cloud::CloudValue *value) {
    if (!value || value->isNull()) return {};
    if (value->type() == cloud::CloudValue::Type::String) return value->toString();
    return platform::text::defaultText(value->toJson());
}

// Accepts both stored forms of a time, a database timestamp and a string. Any other type gives
// nullopt, so a plain number such as 1700000000000 is not read as a time.
std::optional<EntryDate> AvatarConversationView::_time(const cloud::CloudValue *value) {
    if (!value) return std::nullopt;
    if (value->type() == cloud::CloudValue::Type::Timestamp) return EntryDate::local(value->toTimestamp());
    if (value->type() == cloud::CloudValue::Type::String) return EntryDate::parse(value->toString());
    return std::nullopt;
}

std::optional<AvatarConversationView> AvatarConversationView::from(const QString &conversationId, const cloud::CloudMap &data,
                                                                   const QString &myUserId,
                                                                   const std::optional<QString> &avatarId) {
    const cloud::CloudValue *participants = data.find(QStringLiteral("participants"));
    if (!participants || !participants->isArray()) return std::nullopt;
    const cloud::CloudMap *me = nullptr;
    const cloud::CloudMap *other = nullptr;
    for (const cloud::CloudValue &item : participants->toArray()) {
        if (!item.isMap()) continue;
        const cloud::CloudMap &p = item.toMap();
        // The user id alone is not enough when both avatars belong to the same person, so avatarId
        // picks the side. With participants A and B both owned by u1 and avatarId B, A fails this
        // test and becomes the other side, then B becomes me. Without avatarId, A would be me and
        // B the other.
        if (!me && field(p, "userId") == myUserId && (!avatarId || field(p, "avatarId") == *avatarId)) {
            me = &p;
        } else if (!other) {
            other = &p;
        }
    }
    // Both sides are required; a list with a single usable participant gives no view.
    if (!me || !other) return std::nullopt;

    const cloud::CloudMap &last = mapOf(data, "lastMessage");
    const cloud::CloudMap &unread = mapOf(data, "unreadCounts");
    const cloud::CloudMap &cursors = mapOf(data, "readCursors");
    const cloud::CloudMap &cleared = mapOf(data, "clearedAt");

    AvatarConversationView v;
    v.conversationId = conversationId;
    v.userId = myUserId;
    v.avatarId = field(*me, "avatarId");
    v.avatarName = liveName(v.avatarId, field(*me, "avatarName"));
    v.imageUrl = field(*me, "imageUrl");
    v.otherUserId = field(*other, "userId");
    v.otherAvatarId = field(*other, "avatarId");
    v.otherAvatarName = liveName(v.otherAvatarId, field(*other, "avatarName"));
    v.otherImageUrl = field(*other, "imageUrl");
    v.title = field(data, "title");
    v.lastMessagePreview = field(last, "preview");
    // Without a lastMessage map the lookups run on the empty map, so the sender id and stored name
    // are both empty.
    v.lastSenderName = liveName(field(last, "senderAvatarId"), field(last, "senderAvatarName"));
    v.lastMessageId = field(last, "id");
    v.lastMessageAt = _time(last.find(QStringLiteral("at")));
    // Counts, read cursors and clear times are keyed by user id, not avatar id. A missing or
    // non-numeric count leaves the field at its default.
    if (const cloud::CloudValue *n = unread.find(myUserId); n && n->isNumber()) v.unreadCount = n->toInt();
    if (const cloud::CloudValue *n = data.find(QStringLiteral("messageCount")); n && n->isNumber()) v.messageCount = n->toInt();
    v.lastUpdated = _time(data.find(QStringLiteral("updatedAt")));
    // The cursor is taken from the other user's key, whereas the clear time below is the person's
    // own.
    v.otherReadAt = _time(cursors.find(v.otherUserId));
    v.clearedAt = _time(cleared.find(myUserId));
    return v;
}

// Writes the person as side 1 and the other as side 2, both in the participants array and in the
// flat user and avatar keys, whatever order the document had. lastMessageAt, otherReadAt and
// clearedAt are not part of the entry, so they cannot be restored from it.
Json AvatarConversationView::toLocalCacheEntry() const {
    auto s = [](const QString &t) { return Json(t.toStdString()); };
    auto participant = [&](const QString &uid, const QString &aid, const QString &name, const QString &image) {
        return Json{{"userId", s(uid)}, {"avatarId", s(aid)}, {"avatarName", s(name)}, {"imageUrl", s(image)}, {"type", "avatar"}};
    };
    // The entry needs a lastUpdated text, so a view without one is stamped with the current time.
    const QString updated = lastUpdated ? lastUpdated->toIso() : EntryDate::local(platform::now()).toIso();
    Json entry = Json::object();
    entry["conversationId"] = s(conversationId);
    entry["type"] = "avatar";
    entry["title"] = s(title);
    entry["participants"] = Json::array({participant(userId, avatarId, avatarName, imageUrl),
                                         participant(otherUserId, otherAvatarId, otherAvatarName, otherImageUrl)});
    entry["user1Id"] = s(userId);
    entry["user2Id"] = s(otherUserId);
    entry["avatar1Id"] = s(avatarId);
    entry["avatar1Name"] = s(avatarName);
    entry["avatar1ImageUrl"] = s(imageUrl);
    entry["avatar2Id"] = s(otherAvatarId);
    entry["avatar2Name"] = s(otherAvatarName);
    entry["avatar2ImageUrl"] = s(otherImageUrl);
    entry["last_message_preview"] = s(lastMessagePreview);
    entry["last_sender"] = s(lastSenderName);
    entry["lastMessageId"] = s(lastMessageId);
    entry["unreadCount"] = unreadCount;
    entry["messageCount"] = messageCount;
    entry["lastUpdated"] = s(updated);
    return entry;
}

} // namespace qh
