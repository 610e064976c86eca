/*
 * Builds the queries and live watches that read avatar conversations from the cloud database, and
 * turns stored message documents into chat messages. References grow from conversation():
 * messages() hangs off it, newestMessages() filters and sorts that collection, and olderMessages()
 * moves a cursor through the same query. Both watches hand a cloud listener and an id extractor to
 * LiveAvatarNames, and the returned Watch owns the resulting subscription. Field values go through
 * the tolerant readers of AvatarConversationView, so a missing or oddly typed field gives an empty
 * value rather than a failure.
 */
#include "services/chat/avatar_conversation_store.h"

#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

const QString kConversations = QStringLiteral("conversations");
// Shared by the range filter, the sort order and readTime(), which must all look at the same
// field.
const QString kCreatedAt = QStringLiteral("createdAt");

// Keeps "absent" apart from "empty": a missing or null field gives nullopt, while a stored ""
// comes back as "". Values of other types are turned into text by _text.
std::optional<QString> optionalText(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return std::nullopt;
    return AvatarConversationView::_text(v);
}

// A live-names watch over one of the store's listeners.
class Watch final : public AvatarConversationWatch {
public:
    explicit Watch(platform::Subscription subscription) : _subscription(std::move(subscription)) {}
    // Destroying the watch ends the stream, so the caller must hold the returned pointer for as
    // long as it wants snapshots. After an explicit cancel() the destructor cancels a second time.
    ~Watch() override { cancel(); }
    void cancel() override { _subscription.cancel(); }

private:
    platform::Subscription _subscription;
};

// A cloud listener's errors as the watch passes them on.
std::function<void(const cloud::CloudException &)> errorsTo(std::function<void(std::exception_ptr)> onError) {
    // LiveAvatarNames carries errors as exception_ptr, so a cloud error is packed here and
    // unpacked again by errorsFrom() before it reaches the caller. An empty callback is tolerated
    // on both sides.
    return [onError = std::move(onError)](const cloud::CloudException &e) {
        if (onError) onError(std::make_exception_ptr(e));
    };
}

std::function<void(std::exception_ptr)> errorsFrom(cloud::ErrorCallback onError) {
    return [onError = std::move(onError)](std::exception_ptr error) {
        if (!onError) return;
        try {
            // Rethrowing is how the typed error is recovered from an exception_ptr. Other
            // exception types stop here, because the callback can only take a CloudException.
            std::rethrow_exception(error);
        } catch (const cloud::CloudException &e) {
            onError(e);
        } catch (...) {
        }
    };
}

// For the watches, a document without a participants array simply has no names to follow.
QStringList idsOf(const cloud::CloudMap &data) { return AvatarConversationStore::_participantIds(data).value_or(QStringList()); }

} // namespace

cloud::DocumentReference AvatarConversationStore::conversation(const QString &conversationId) {
    cloud::CloudDb *db = AppCloud::db();
    // Without a database the result is a default-constructed reference; inbox() answers with a
    // default query in the same way.
    return db ? db->collection(kConversations).doc(conversationId) : cloud::DocumentReference();
}

cloud::CollectionReference AvatarConversationStore::messages(const QString &conversationId) {
    return conversation(conversationId).collection(QStringLiteral("messages"));
}

cloud::Query AvatarConversationStore::newestMessages(const QString &conversationId, const std::optional<EntryDate> &after) {
    cloud::Query query = messages(conversationId);
    // The bound is strict: with after at 12:00:00, a message stamped exactly 12:00:00 is left out
    // and one from 12:00:01 is kept.
    if (after) query = query.where(cloud::FieldPath(kCreatedAt), QStringLiteral(">"), cloud::CloudValue(after->instant()));
    return query.orderBy(cloud::FieldPath(kCreatedAt), cloud::Direction::Descending).limit(PageSize);
}

// Repeats the first page's query and continues behind lastDocument, which should be the last, and
// so oldest, document of the previous page. Pass the same after as for that page, or the cursor
// runs over a different set. With 70 matching messages the pages hold 30, 30 and 10.
cloud::Query AvatarConversationStore::olderMessages(const QString &conversationId, const std::optional<EntryDate> &after,
                                                    const cloud::DocumentSnapshot &lastDocument) {
    return newestMessages(conversationId, after).startAfter(lastDocument);
}

cloud::Query AvatarConversationStore::inbox(const QString &userId) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) return {};
    // Membership is tested on participantUserIds, a flat array of user ids, because array-contains
    // matches whole elements and the participants array holds maps. The type filter keeps other
    // kinds of conversation out of the list.
    return db->collection(kConversations)
        .where(cloud::FieldPath(QStringLiteral("participantUserIds")), QStringLiteral("array-contains"), cloud::CloudValue(userId))
        .where(cloud::FieldPath(QStringLiteral("type")), QStringLiteral("=="), cloud::CloudValue(QStringLiteral("avatar")))
        .orderBy(cloud::FieldPath(QStringLiteral("updatedAt")), cloud::Direction::Descending)
        .limit(PageSize);
}

std::unique_ptr<AvatarConversationWatch> AvatarConversationStore::watchInbox(const QString &userId, QueryListener onNext,
                                                                             cloud::ErrorCallback onError) {
    // The id is captured by value, since the source may be run after this function has returned.
    // The listener is opened when the source runs, not here.
    LiveAvatarNames::Source<cloud::QuerySnapshot> source = [userId](std::function<void(const cloud::QuerySnapshot &)> onData,
                                                                     std::function<void(std::exception_ptr)> onError) {
        return inbox(userId).onSnapshot(std::move(onData), errorsTo(std::move(onError)));
    };
    // Collects the avatar ids of the whole page; an avatar that takes part in several
    // conversations appears several times in the list.
    auto ids = [](const cloud::QuerySnapshot &s) {
        QStringList all;
        for (const auto &doc : s.docs()) all << idsOf(doc.data());
        return all;
    };
    return std::make_unique<Watch>(LiveAvatarNames::watch<cloud::QuerySnapshot>(std::move(source), ids, std::move(onNext),
                                                                                errorsFrom(std::move(onError))));
}

std::unique_ptr<AvatarConversationWatch> AvatarConversationStore::watchConversation(const QString &conversationId,
                                                                                    DocumentListener onNext,
                                                                                    cloud::ErrorCallback onError) {
    LiveAvatarNames::Source<cloud::DocumentSnapshot> source = [conversationId](std::function<void(const cloud::DocumentSnapshot &)> onData,
                                                                               std::function<void(std::exception_ptr)> onError) {
        return conversation(conversationId).onSnapshot(std::move(onData), errorsTo(std::move(onError)));
    };
    auto ids = [](const cloud::DocumentSnapshot &s) { return idsOf(s.data()); };
    return std::make_unique<Watch>(LiveAvatarNames::watch<cloud::DocumentSnapshot>(std::move(source), ids, std::move(onNext),
                                                                                   errorsFrom(std::move(onError))));
}

// Returns nullopt when participants is missing or not an array, and an empty list when the array
// holds no usable id. Malformed entries are skipped one by one: [{avatarId: "a"}, 5, {avatarId:
// 7}] gives ["a"].
std::optional<QStringList> AvatarConversationStore::_participantIds(const cloud::CloudMap &data) {
    const cloud::CloudValue *participants = data.find(QStringLiteral("participants"));
    if (!participants || !participants->isArray()) return std::nullopt;
    QStringList ids;
    for (const cloud::CloudValue &item : participants->toArray()) {
        if (!item.isMap()) continue;
        const cloud::CloudValue *id = item.toMap().find(QStringLiteral("avatarId"));
        if (id && id->type() == cloud::CloudValue::Type::String) ids << id->toString();
    }
    return ids;
}

// The map is taken by value so that the coroutine keeps its own copy and does not depend on the
// caller's snapshot.
QCoro::Task<> AvatarConversationStore::loadNames(cloud::CloudMap data) {
    co_await LiveAvatarNames::load(_participantIds(data).value_or(QStringList()));
}

namespace {

// Attachments as message documents store them: "kind" else "type", "bytes" else "size";
// entries without an address are dropped.
QList<chat_model::MessageAttachment> storedAttachments(const cloud::CloudValue *value) {
    QList<chat_model::MessageAttachment> out;
    if (!value || !value->isArray()) return out;
    auto text = [](const cloud::CloudMap &m, const char *a, const char *b) {
        const cloud::CloudValue *v = m.find(QString::fromLatin1(a));
        // The second key is tried only when the first is missing or null. A kind of "" or of a
        // wrong type therefore still wins over type and gives an empty string.
        if ((!v || v->isNull()) && b) v = m.find(QString::fromLatin1(b));
        return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
    };
    for (const cloud::CloudValue &item : value->toArray()) {
        if (!item.isMap()) continue;
        const cloud::CloudMap &m = item.toMap();
        chat_model::MessageAttachment a;
        a.url = text(m, "url", nullptr);
        if (a.url.isEmpty()) continue;
        a.name = text(m, "name", nullptr);
        a.kind = text(m, "kind", "type");
        const cloud::CloudValue *bytes = m.find(QStringLiteral("bytes"));
        // Unlike the text fields, the size falls back whenever bytes is not a number: {bytes:
        // "big", size: 2048} gives 2048, while {bytes: 0, size: 2048} gives 0. With neither, the
        // attachment keeps its default.
        if (!bytes || !bytes->isNumber()) bytes = m.find(QStringLiteral("size"));
        if (bytes && bytes->isNumber()) a.bytes = bytes->toInt();
        out << a;
    }
    return out;
}

} // namespace

std::optional<EntryDate> AvatarConversationStore::readTime(const cloud::CloudMap &data) {
    return AvatarConversationView::_time(data.find(kCreatedAt));
}

chat_model::Message AvatarConversationStore::messageFrom(const cloud::DocumentSnapshot &doc, const RoleFor &roleFor) {
    return messageFrom(doc.id(), doc.data(), roleFor);
}

// Works on a plain id and map, so a message can be built without a snapshot. The role is left to
// the caller's roleFor, which gets nullopt when the document names no sender avatar; without a
// roleFor the role stays empty.
chat_model::Message AvatarConversationStore::messageFrom(const QString &id, const cloud::CloudMap &data,
                                                               const RoleFor &roleFor) {
    chat_model::Message m;
    const auto senderAvatarId = optionalText(data, "senderAvatarId");
    // The live name is preferred, so a renamed avatar shows its current name on old messages too.
    // The name stored with the message is the fallback when no live one is known.
    if (senderAvatarId) m.senderDisplayName = LiveAvatarNames::name(*senderAvatarId);
    if (!m.senderDisplayName) m.senderDisplayName = optionalText(data, "senderAvatarName");
    m.content = optionalText(data, "content").value_or(QString());
    m.role = roleFor ? roleFor(senderAvatarId) : QString();
    const auto time = readTime(data);
    // A document without a readable createdAt gets the time of this conversion, so converting it
    // again later gives a different time.
    m.time = time ? time->toIso() : EntryDate::local(platform::now()).toIso();
    m.senderId = optionalText(data, "senderUserId").value_or(QString());
    m.id = id;
    m.attachments = storedAttachments(data.find(QStringLiteral("attachments")));
    m.replyToMessageId = optionalText(data, "replyToMessageId");
    m.replyPreview = optionalText(data, "replyPreview");
    m.replySenderName = optionalText(data, "replySenderName");
    return m;
}

} // namespace qh
