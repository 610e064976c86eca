/*
 * Keeps the facts behind the inbox rows: metadata records, unread and message counts, previews,
 * last activity and the current avatar. It also deletes conversations and checks that a character
 * or scenario exists. The facts live in hashes keyed by conversation id and are filled from the
 * signed-in person's documents. Resets and deletions change local state first and the database
 * after, so the screen does not wait on the network. Database errors are caught and logged here,
 * which lets callers await these coroutines without a handler of their own.
 */
#include "features/inbox/log_view_state.h"
#include "features/inbox/log_view_state_detail.h"

#include <QDebug>
#include <memory>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/inbox/inbox_cache.h"
#include "features/avatar_chat/avatar_chat_helpers.h"
#include "platform/async/when_all.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/conversation_cache.h"

namespace qh {

namespace cloud = platform::cloud;
using platform::Timestamp;
using namespace log_view_detail;

namespace {

// Beside the inbox cache's own textOf, which would hide it here in a unity build.
using log_view_detail::textOf;

// The metadata record of an avatar conversation read from the person's conversation document.
QVariantMap avatarRecord(const cloud::CloudMap &d, const QString &uid, qint64 count, const QString &preview) {
    // Two layouts are read: a participants list, and numbered fields for side 1 and side 2. The
    // list is tried first, and the numbered fields fill in when it gave no other side.
    QString myName, myImage, myAvatarId, otherName, otherImage, otherUserId;
    bool hasOther = false;
    if (const cloud::CloudValue *list = d.find(QStringLiteral("participants")); list && list->isArray()) {
        for (const cloud::CloudValue &p : list->toArray()) {
            if (!p.isMap()) continue;
            const cloud::CloudMap &m = p.toMap();
            // The entry with the person's own user id is their side. An entry with a different id
            // is the other side, and with several of those the last one stands.
            if (textOf(m, "userId") == uid) {
                myName = textOf(m, "avatarName");
                myImage = textOf(m, "imageUrl");
                myAvatarId = textOf(m, "avatarId");
            } else {
                // What counts is that the avatarName field is there, even if its text is empty;
                // without it the numbered fields below take over.
                hasOther = m.contains(QStringLiteral("avatarName"));
                otherName = textOf(m, "avatarName");
                otherImage = textOf(m, "imageUrl");
                otherUserId = textOf(m, "userId");
            }
        }
    }
    // Read in both cases, because the record carries the numbered fields whichever layout named
    // the two sides.
    const QString side1Name = textOf(d, "avatar1Name"), side1Image = textOf(d, "avatar1ImageUrl");
    const QString side2Name = textOf(d, "avatar2Name"), side2Image = textOf(d, "avatar2ImageUrl");
    if (!hasOther) {
        // Example: with uid "b" and user1Id "a", first is false, so the other user is "a", the
        // person's name and image come from side 2 and the other's from side 1.
        const bool first = textOf(d, "user1Id") == uid;
        otherUserId = textOf(d, first ? "user2Id" : "user1Id");
        myName = first ? side1Name : side2Name;
        myImage = first ? side1Image : side2Image;
        otherName = first ? side2Name : side1Name;
        otherImage = first ? side2Image : side1Image;
    }
    // The other user's id goes in as both id and otherUserId, and the other name as both name and
    // otherAvatarName, so code that handles character and scenario records too can read id and
    // name from all of them.
    return QVariantMap{{QStringLiteral("id"), otherUserId},          {QStringLiteral("type"), QStringLiteral("avatar")},
                       {QStringLiteral("imageUrl"), otherImage},     {QStringLiteral("otherAvatarName"), otherName},
                       {QStringLiteral("name"), otherName},          {QStringLiteral("myAvatarId"), myAvatarId},
                       {QStringLiteral("myAvatarName"), myName},     {QStringLiteral("myAvatarImageUrl"), myImage},
                       {QStringLiteral("myUserId"), uid},            {QStringLiteral("otherUserId"), otherUserId},
                       {QStringLiteral("avatar1Name"), side1Name},   {QStringLiteral("avatar1ImageUrl"), side1Image},
                       {QStringLiteral("avatar2Name"), side2Name},   {QStringLiteral("avatar2ImageUrl"), side2Image},
                       {QStringLiteral("user1Id"), textOf(d, "user1Id")}, {QStringLiteral("user2Id"), textOf(d, "user2Id")},
                       {QStringLiteral("title"), textOf(d, "title")}, {QStringLiteral("messageCount"), count},
                       {QStringLiteral("lastMessage"), preview}};
}

} // namespace

// ---- metadata, counts, deletion

bool LogViewState::isAvatarConversation(const QString &conversationId) const {
    // Either sign is enough. The id set still answers when the record is not loaded or was
    // removed, as happens to a cleared chat in the avatar listener.
    return conversationMetadata.value(conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar")
           || knownAvatarConversationIds.contains(conversationId);
}

QCoro::Task<> LogViewState::_loadConversationMetadata(QString conversationId, QString uid) {
    // Chats already known as avatar ones are left out here; the avatar listener writes their
    // records.
    if (isAvatarConversation(conversationId) || !oneSegment(conversationId)) co_return;
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    QPointer<LogViewState> self(this);
    try {
        const cloud::DocumentSnapshot doc = co_await conversationsOf(*db, uid).doc(conversationId).get();
        if (!self) co_return;
        if (doc.exists()) {
            const cloud::CloudMap &d = doc.data();
            const qint64 count = d.value(QStringLiteral("messageCount")).toInt();
            const QString preview = previewOf(d);
            // Characters and scenarios have the same record shape and differ only in the fields
            // they are read from, so one lambda takes those field names.
            const auto story = [&](const char *idKey, const char *type, const char *imageKey, const char *nameKey) {
                QString name = textOf(d, nameKey);
                // An empty name would make _preloadConversationMetadata load this conversation
                // again on its next run, so the title stands in.
                if (name.isEmpty()) name = textOf(d, "title");
                qCInfo(lcLogView).noquote() << QStringLiteral("Found %1 conversation: %2, name: %3")
                                                   .arg(QString::fromLatin1(type), d.value(QString::fromLatin1(idKey)).toString(), name);
                conversationMetadata.insert(conversationId, QVariantMap{{QStringLiteral("id"), d.value(QString::fromLatin1(idKey)).toString()},
                                                                        {QStringLiteral("type"), QString::fromLatin1(type)},
                                                                        {QStringLiteral("imageUrl"), textOf(d, imageKey)},
                                                                        {QStringLiteral("name"), name},
                                                                        {QStringLiteral("messageCount"), count},
                                                                        {QStringLiteral("lastMessage"), preview}});
            };
            // A field that is present but null counts as not given.
            const auto given = [&](const char *key) { const cloud::CloudValue *v = d.find(QString::fromLatin1(key)); return v && !v->isNull(); };
            // Order matters: a document with both ids is a character conversation, and the type
            // field is looked at only when neither id is given. A document that fits none of the
            // three gets no record.
            if (given("characterId")) story("characterId", "character", "characterImageUrl", "characterName");
            else if (given("scenarioId")) story("scenarioId", "scenario", "scenarioImageUrl", "scenarioName");
            else if (textOf(d, "type") == QLatin1String("avatar")) {
                const QVariantMap record = avatarRecord(d, uid, count, preview);
                conversationMetadata.insert(conversationId, record);
                qCInfo(lcLogView).noquote() << QStringLiteral("Found avatar conversation: %1 (other avatar: %2, my avatar: %3)")
                                                   .arg(record.value(QStringLiteral("title")).toString(), record.value(QStringLiteral("name")).toString(),
                                                        record.value(QStringLiteral("myAvatarName")).toString());
            }
        }
        if (!_disposed) rebuild();
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Error loading conversation metadata: " + QString::fromUtf8(e.what());
    }
}

// Fills in records for the rows on show. The uid is read once and handed to each load, so all of
// them read the same person's documents.
QCoro::Task<> LogViewState::_preloadConversationMetadata() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || chatHistory.isEmpty()) co_return;
    QList<QString> ids;
    // Stops at the shorter of the two: with 50 rows and a visibleCount of 20, rows 0 to 19 are
    // looked at; with 8 rows, all 8.
    for (qsizetype i = 0; i < chatHistory.size() && i < visibleCount; ++i) {
        const QString &id = chatHistory.at(i).conversationId;
        const auto it = conversationMetadata.constFind(id);
        if (it != conversationMetadata.constEnd()) {
            // A record with a name is complete enough to keep; one with an empty name goes on to
            // be loaded again.
            if (!it->value(QStringLiteral("name")).toString().isEmpty()) continue;
            qCInfo(lcLogView).noquote() << "🔄 [PRELOAD] Reloading metadata for " + id + " - name is empty";
        }
        // The id is copied out because the list can change while the loads run.
        ids.append(id);
    }
    if (ids.isEmpty()) co_return;
    qCInfo(lcLogView).noquote() << "Preloading metadata for " + QString::number(ids.size()) + " conversations";
    // Side by side: each load checks on its own that the screen is still there.
    std::vector<QCoro::Task<>> loads;
    loads.reserve(ids.size());
    // A QCoro task starts running when it is created, so the reads are already under way by the
    // time whenAll waits for them.
    for (const QString &id : ids) loads.push_back(_loadConversationMetadata(id, uid));
    co_await platform::whenAll(std::move(loads));
}

void LogViewState::_loadImageCaches() {
    auto &prefs = platform::prefs::Prefs::instance();
    // Both maps are replaced outright. A key that was never stored reaches the parser as an empty
    // string.
    characterImageCache = InboxCache::parseImageCacheMap(prefs.getString(QStringLiteral("character_image_cache_map"), QString()));
    scenarioImageCache = InboxCache::parseImageCacheMap(prefs.getString(QStringLiteral("scenario_image_cache_map"), QString()));
    qCInfo(lcLogView).noquote() << (scenarioImageCache.isEmpty() ? QStringLiteral("Initialized empty scenario image cache")
                                                                 : "Loaded scenario image cache with " + QString::number(scenarioImageCache.size()) + " entries");
}

// Leaves currentUserAvatar as it was when there is no avatar or the read fails, so callers have to
// test it after the await, as _findPeople does.
QCoro::Task<> LogViewState::_loadCurrentUserAvatar() {
    QPointer<LogViewState> self(this);
    try {
        const std::shared_ptr<HomeControllerPort> home = platform::Registry::instance().tryFind<HomeControllerPort>();
        std::optional<Json> avatar;
        if (home && home->hasCurrentAvatar()) avatar = co_await home->getCurrentAvatar(false);
        if (!self) co_return;
        if (!avatar) {
            qCWarning(lcLogView) << "⚠️ No current avatar found in cache";
            co_return;
        }
        currentUserAvatar = CurrentAvatar{json::scalarText(*avatar, "id"), json::string(*avatar, "name"), json::string(*avatar, "imageUrl"),
                                          SignedInUser::uid()};
        qCInfo(lcLogView).noquote() << "✅ Loaded current avatar from cache: " + currentUserAvatar->name;
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading current user avatar: " + QString::fromUtf8(e.what());
    }
}

// Refreshes four hashes in one pass over the person's documents. It does not rebuild the rows;
// that is left to the caller, as in _open.
QCoro::Task<> LogViewState::_loadUnreadCounts() {
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    QPointer<LogViewState> self(this);
    try {
        // The listener already holds these documents, so its last snapshot spares a read. The
        // query below runs only when there is none, with the same limit.
        std::optional<cloud::QuerySnapshot> snapshot = co_await _latestConversationsSnapshot();
        if (!self) co_return;
        if (!snapshot) {
            const cloud::Query query = conversationsOf(*db, uid).limit(ListenerLimit);
            snapshot = co_await query.get();
            if (!self) co_return;
        }
        // Collected in local hashes and moved in at the end: if a document throws halfway, the old
        // values stay whole instead of being mixed with new ones.
        QHash<QString, int> unread, counts;
        QHash<QString, QString> previews;
        QHash<QString, Timestamp> activity;
        for (const cloud::DocumentSnapshot &doc : snapshot->docs()) {
            const QString id = doc.id();
            const cloud::CloudMap &d = doc.data();
            // Zero is not stored, because a missing key means nothing unread: an unreadCount of 0
            // leaves the id out and one of 3 stores 3.
            if (const auto n = countOf(d, "unreadCount"); n && *n >= 1) unread.insert(id, int(*n));
            if (const auto n = countOf(d, "messageCount"); n && *n > 0) counts.insert(id, int(*n));
            if (const QString p = previewOf(d); !p.isEmpty()) previews.insert(id, p);
            if (const auto at = activityOf(d)) activity.insert(id, *at);
        }
        // The hashes are replaced, not merged, so an id that is not in the snapshot loses its old
        // values.
        unreadByConversation = std::move(unread);
        messageCountByConversation = std::move(counts);
        previewByConversation = std::move(previews);
        lastActivityByConversation = std::move(activity);
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading conversation metadata: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_resetUnreadCount(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    // The unread mark goes before the database is asked, so the row changes even if the write
    // fails or there is no connection.
    unreadByConversation.remove(conversationId);
    rebuild();
    // Avatar chats stop here with the local change; their counts are not written from this
    // function.
    if (isAvatarConversation(conversationId) || !oneSegment(conversationId)) co_return;
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    try {
        const cloud::CloudMap fields{{QStringLiteral("unreadCount"), cloud::CloudValue(std::int64_t(0))}};
        // Nothing after this await uses the object, so there is no check that it still exists.
        co_await conversationsOf(*db, uid).doc(conversationId).update(fields);
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Failed to reset unread count: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_deleteConversation(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    QPointer<LogViewState> self(this);
    // The list may still be filling in chunks. It is completed first, so that the removal below
    // sees all the rows and a later chunk cannot bring this one back.
    _finishHistory();
    // Asked before the removals, which wipe both the record and the known id that the answer rests
    // on. Asked later it would be false, and an avatar chat would take the path meant for the
    // others.
    const bool avatar = isAvatarConversation(conversationId);
    chatHistory.removeIf([&](const InboxEntry &e) { return e.conversationId == conversationId; });
    conversationMetadata.remove(conversationId);
    unreadByConversation.remove(conversationId);
    messageCountByConversation.remove(conversationId);
    previewByConversation.remove(conversationId);
    lastActivityByConversation.remove(conversationId);
    knownAvatarConversationIds.remove(conversationId);
    // The row disappears here, ahead of the slower deletes in the local store and the database.
    rebuild();
    try {
        // Has its own handler so that a failure in the local store does not stop the delete in the
        // database.
        ConversationCache::instance().remove(uid, conversationId);
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Failed to remove conversation from local cache: " + QString::fromUtf8(e.what());
    }
    // An avatar conversation is cleared through AvatarChatHelpers and the function ends there; the
    // removal of messages and document further down is for the other kinds.
    if (avatar) {
        try {
            co_await AvatarChatHelpers::clearConversation(conversationId);
        } catch (const std::exception &e) {
            qCCritical(lcLogView).noquote() << "Failed to clear avatar conversation: " + QString::fromUtf8(e.what());
            // The handler runs after an await, so both the object and the screen are checked
            // before the message is shown.
            if (self && !_disposed) showSnack(DeleteFailed);
        }
        co_return;
    }
    cloud::CloudDb *db = AppCloud::db();
    if (!db || !oneSegment(conversationId)) co_return;
    const cloud::DocumentReference ref = conversationsOf(*db, uid).doc(conversationId);
    // Every message goes, a batch at a time, before the conversation itself.
    try {
        const cloud::Query page = ref.collection(QStringLiteral("Messages")).limit(DeleteBatch);
        // The same query runs each round and returns what is left, since the commit has removed
        // the last page. With a limit of 2 and 5 messages the pages hold 2, 2 and 1, and the short
        // one ends the loop; with 4 messages a third, empty page ends it.
        for (;;) {
            const cloud::QuerySnapshot messages = co_await page.get();
            if (messages.empty()) break;
            cloud::WriteBatch batch = db->batch();
            for (const cloud::DocumentSnapshot &m : messages.docs()) batch.remove(m.reference());
            co_await batch.commit();
            if (messages.size() < DeleteBatch) break;
        }
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Could not delete messages subcollection: " + QString::fromUtf8(e.what());
    }
    try {
        co_await ref.remove();
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Failed to delete conversation from Firestore: " + QString::fromUtf8(e.what());
    }
}

// An empty id returns false. Otherwise true also stands for not known, so that a story is dropped
// from the inbox only on a real answer from the database.
QCoro::Task<bool> LogViewState::_doesExist(QString collection, QString id, QHash<QString, bool> *cache) {
    // The trimmed id is both the document id and the cache key, so the same id with and without
    // spaces around it shares one entry.
    id = id.trimmed();
    if (id.isEmpty()) co_return false;
    if (const auto it = cache->constFind(id); it != cache->constEnd()) {
        const bool cached = *it;
        co_return cached;
    }
    cloud::CloudDb *db = AppCloud::db();
    // No database is no answer.
    if (!db || id.contains(QLatin1Char('/'))) co_return true;
    QPointer<LogViewState> self(this);
    try {
        const cloud::DocumentSnapshot doc = co_await db->collection(collection).doc(id).get();
        // The cache pointer leads to a hash inside this object, so it must not be used once the
        // object is gone.
        if (!self) co_return true;
        // Both answers are kept, so a story found missing is not read again either.
        cache->insert(id, doc.exists());
        co_return doc.exists();
    } catch (const std::exception &e) {
        // Only real answers are kept: a read that failed leaves the row listed.
        qCWarning(lcLogView).noquote() << QStringLiteral("Error checking %1 existence for \"%2\": %3")
                                               .arg(collection == QLatin1String("characters") ? "character" : "scenario", id, QString::fromUtf8(e.what()));
    }
    co_return true;
}

// Each collection has its own cache, since a character and a scenario could have the same id.
QCoro::Task<bool> LogViewState::_doesCharacterExist(QString id) { return _doesExist(QStringLiteral("characters"), id, &characterExistsCache); }
QCoro::Task<bool> LogViewState::_doesScenarioExist(QString id) { return _doesExist(QStringLiteral("scenarios"), id, &scenarioExistsCache); }

} // namespace qh
