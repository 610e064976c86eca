// Where a story thread is kept: the cloud's Messages (written by the server), a local copy of
// its newest settled messages, and a local index of which threads belong to which entity.
#include "services/story/story_service.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/conversation_cache.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

const QString kTimestamp = QStringLiteral("timestamp");

// The collection users/{uid}/Conversations, shared by the message reads and the cloud part of the
// thread listing.
cloud::CollectionReference conversations(cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("Conversations"));
}

// Empty when nobody is signed in or there is no cloud database. The readers below then give an
// empty list rather than fail, so an empty result alone does not prove that the thread has no
// messages.
std::optional<cloud::CollectionReference> messagesOf(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) return std::nullopt;
    return conversations(*db, uid).doc(conversationId).collection(QStringLiteral("Messages"));
}

// Documents that fromStored turns down are left out, so a page of 30 documents can give fewer than
// 30 messages. The order of the documents is kept.
QList<StoryMessage> parse(const std::vector<cloud::DocumentSnapshot> &docs) {
    QList<StoryMessage> out;
    for (const cloud::DocumentSnapshot &doc : docs)
        if (auto m = StoryMessage::fromStored(doc.id(), cloud::toJson(doc.data()))) out << *m;
    return out;
}

// The query's messages, oldest first: a newest-first query's are turned round.
QCoro::Task<QList<StoryMessage>> oldestFirst(cloud::Query query, bool newestFirst) {
    auto reading = query.get();
    const cloud::QuerySnapshot snap = co_await std::move(reading);
    QList<StoryMessage> out = parse(snap.docs());
    if (newestFirst) std::reverse(out.begin(), out.end());
    co_return out;
}

// A missing, unparsable or non-object value reads as an empty object: the `false` makes the parser
// return a discarded value instead of throwing, and that is not an object either.
Json readObject(const QString &key) {
    const std::optional<QString> text = platform::prefs::Prefs::instance().getString(key);
    if (!text) return Json::object();
    Json value = Json::parse(text->toStdString(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

// An ISO text of fixed width, so that text order is time order.
QString isoNow() { return platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis); }

// Anything but a string gives no time, and the thread is then listed as undated.
std::optional<platform::Timestamp> isoTime(const Json *value) {
    if (!value || !value->is_string()) return std::nullopt;
    return platform::text::parseIso(json::string(value));
}

} // namespace

// The uid is part of the key, so two accounts on one device keep separate copies of a thread.
QString StoryService::_cacheKey(const QString &uid, const QString &conversationId) {
    return QStringLiteral("story_thread_v1_") + uid + QLatin1Char('_') + conversationId;
}

QString StoryService::_indexKey(const QString &uid) { return QStringLiteral("story_threads_v1_") + uid; }

// Descending order makes the limit pick the newest messages; ascending order would pick the start
// of the thread. Of messages 1 to 100 the default limit fetches 100 down to 71, which are then
// turned round to 71 up to 100.
QCoro::Task<QList<StoryMessage>> StoryService::newest(QString conversationId, int limit) {
    const auto messages = messagesOf(conversationId);
    if (!messages) co_return {};
    auto reading = oldestFirst(messages->orderBy(kTimestamp, cloud::Direction::Descending).limit(limit), true);
    co_return co_await std::move(reading);
}

// The comparison is strict, so the message at `time` itself does not come back. Ascending order
// fills a gap from its old end: with 100 newer messages at distinct times this gives the first 60,
// and a second call with the time of the 60th gives the other 40.
QCoro::Task<QList<StoryMessage>> StoryService::newerThan(QString conversationId, platform::Timestamp time) {
    const auto messages = messagesOf(conversationId);
    if (!messages) co_return {};
    auto reading = oldestFirst(
        messages->where(kTimestamp, QStringLiteral(">"), cloud::CloudValue(time)).orderBy(kTimestamp, cloud::Direction::Ascending).limit(60),
        false);
    co_return co_await std::move(reading);
}

// Descending order takes the 30 messages nearest before `time`. With ascending order the limit
// would jump to the start of the thread and leave a hole between the two pages.
QCoro::Task<QList<StoryMessage>> StoryService::olderThan(QString conversationId, platform::Timestamp time) {
    const auto messages = messagesOf(conversationId);
    if (!messages) co_return {};
    auto reading = oldestFirst(
        messages->where(kTimestamp, QStringLiteral("<"), cloud::CloudValue(time)).orderBy(kTimestamp, cloud::Direction::Descending).limit(30),
        true);
    co_return co_await std::move(reading);
}

// The reads run one after the other because the id of the second document is only known from the
// first. A missing line, a missing "reply_id" or a missing beat gives an empty list, not the line
// alone.
QCoro::Task<QList<StoryMessage>> StoryService::answerTo(QString conversationId, QString messageId) {
    const auto messages = messagesOf(conversationId);
    if (!messages) co_return {};
    auto readingLine = messages->doc(messageId).get();
    const cloud::DocumentSnapshot line = co_await std::move(readingLine);
    if (!line.exists()) co_return {};
    const QString replyId = line.data().value(QStringLiteral("reply_id")).toString();
    // The id has to be stored as a string; a value of another type counts as no answer, whatever
    // text toString gives for it.
    if (replyId.isEmpty() || line.data().value(QStringLiteral("reply_id")).type() != cloud::CloudValue::Type::String) co_return {};
    auto readingReply = messages->doc(replyId).get();
    const cloud::DocumentSnapshot reply = co_await std::move(readingReply);
    if (!reply.exists()) co_return {};
    QList<StoryMessage> out = parse({line, reply});
    co_return out;
}

// Replaces the thread's whole cache entry; nothing is merged with what was there. `messages` must
// be oldest first, because the cut below keeps the end of the list. A failed write is logged and
// not passed on.
void StoryService::writeCache(const QString &conversationId, const QList<StoryMessage> &messages, bool hasOlder) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    try {
        // Messages still on their way or failed are filtered out before the cut, so they take none
        // of the 150 places.
        QList<StoryMessage> kept;
        for (const StoryMessage &m : messages)
            if (m.status == StoryMessageStatus::Sent) kept << m;
        // Has to be worked out before the cut, since the size is 150 afterwards. With 160 settled
        // messages mid(10) keeps the last 150, and "hasOlder" is stored as true even if the caller
        // passed false, because the ten cut ones are now older messages too.
        const bool dropped = kept.size() > CachedMessages;
        if (dropped) kept = kept.mid(kept.size() - CachedMessages);
        Json list = Json::array();
        for (const StoryMessage &m : kept) list.push_back(m.toCache());
        const Json value{{"messages", std::move(list)}, {"hasOlder", hasOlder || dropped}};
        platform::prefs::Prefs::instance().setString(_cacheKey(uid, conversationId), QString::fromStdString(value.dump()));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the thread cache was not written:" << e.what();
    }
}

// No value means there is no usable copy; a thread with an empty list means a copy was found that
// holds no readable messages.
std::optional<StoryService::CachedThread> StoryService::readCache(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return std::nullopt;
    const std::optional<QString> text = platform::prefs::Prefs::instance().getString(_cacheKey(uid, conversationId));
    if (!text) return std::nullopt;
    const Json value = Json::parse(text->toStdString(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    // A missing "messages" member still gives a thread, with an empty list, while one that is not
    // an array rejects the whole entry. Single bad items are merely skipped.
    const Json *messages = json::member(value, "messages");
    if (messages && !messages->is_array()) return std::nullopt;
    CachedThread thread;
    if (messages)
        for (const Json &item : *messages)
            if (item.is_object())
                if (auto m = StoryMessage::fromStored(json::text(json::member(item, "id")), item)) thread.messages << *m;
    thread.hasOlder = json::isTrue(json::member(value, "hasOlder"));
    return thread;
}

// Adds the thread or overwrites its entry, which also renews its time and so protects it longest
// from the trimming below.
void StoryService::rememberThread(const QString &conversationId, const QString &entityId, StoryKind kind, const QString &preview) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    try {
        // The index is one JSON value that is read, changed and written back whole. Nothing is
        // awaited in between, so no other coroutine on this thread can slip in its own change and
        // have it overwritten.
        Json index = readObject(_indexKey(uid));
        // The short keys are the ones threadsFor reads back, so a renamed key must change in both
        // places, and entries already stored would no longer match.
        index[conversationId.toStdString()] = Json{{"k", storyKindText(kind).toStdString()},
                                                   {"e", entityId.toStdString()},
                                                   {"p", platform::text::cutUtf16(preview, PreviewLength).toStdString()},
                                                   {"at", isoNow().toStdString()}};
        if (int(index.size()) > IndexedThreads) {
            // The times and keys are copied out first, so the erasing below does not disturb a
            // running iteration. The times are compared as text, which relies on the fixed width
            // of isoNow.
            std::vector<std::pair<std::string, std::string>> byTime;
            for (auto it = index.begin(); it != index.end(); ++it)
                byTime.emplace_back(json::string(it.value(), "at").toStdString(), it.key());
            std::stable_sort(byTime.begin(), byTime.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            // Erases from the oldest until 200 are left. With 201 entries i = 0 passes (200 < 201)
            // and erases one, then i = 1 fails (201 < 201). Adding on the left avoids an unsigned
            // subtraction that would wrap round for a shorter list.
            for (size_t i = 0; i + IndexedThreads < byTime.size(); ++i) index.erase(byTime[i].second);
        }
        platform::prefs::Prefs::instance().setString(_indexKey(uid), QString::fromStdString(index.dump()));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the thread index was not written:" << e.what();
    }
}

// Gathers the threads from the local index, then the chat store, then the cloud, merges them by id
// and sorts them newest first. A source that throws is logged, and what was found until then is
// still listed.
QCoro::Task<QList<StoryThreadEntry>> StoryService::threadsFor(StoryKind kind, QString entityId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return {};
    const QString kindText = storyKindText(kind);
    QHash<QString, StoryThreadEntry> found;
    // The first offer of an id is taken as it is. A later one counts only if it has a time and is
    // strictly newer than the held one, or the held one has none. An empty preview leaves the held
    // text: if the index gave "She waits" at 10:00 and the cloud offers no preview at 10:05, the
    // entry becomes "She waits" at 10:05. An offer at 10:00 would change nothing.
    auto offer = [&found](const QString &id, const QString &preview, std::optional<platform::Timestamp> at) {
        auto it = found.find(id);
        if (it != found.end()) {
            if (!at) return;
            if (it->at && !(*at > *it->at)) return;
            if (!preview.isEmpty()) it->preview = preview;
            it->at = at;
            return;
        }
        found.insert(id, StoryThreadEntry{at, id, preview});
    };
    // One try covers both local sources: if the chat store throws, the index's offers stay, but a
    // throw while the index is read skips the chat store as well.
    try {
        const Json index = readObject(_indexKey(uid));
        for (auto it = index.begin(); it != index.end(); ++it) {
            const Json &entry = it.value();
            // The index holds the threads of all stories of this person. The kind is compared
            // along with the id, so a character and a scene with equal ids stay apart.
            if (!entry.is_object() || json::string(entry, "k") != kindText || json::string(entry, "e") != entityId) continue;
            offer(QString::fromStdString(it.key()), json::string(entry, "p"), isoTime(json::member(entry, "at")));
        }
        // The story's newest cached threads, a page of the chat store's index: not every
        // conversation the person has.
        const auto field = kind == StoryKind::Character ? ConversationCache::StoryField::Character : ConversationCache::StoryField::Scenario;
        for (const ConversationCache::Row &row : ConversationCache::instance().newestNaming(uid, field, entityId, ListedThreads)) {
            const Json &chat = row.record;
            if (!chat.is_object()) continue;
            const Json *updated = json::member(chat, "updated_at");
            // The older key is used only where "updated_at" is missing; an "updated_at" that is
            // not a string leaves the thread undated.
            if (!updated) updated = json::member(chat, "lastUpdated");
            offer(row.id, json::string(chat, "last_message_preview"), isoTime(updated));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the local threads could not be read:" << e.what();
    }
    if (cloud::CloudDb *db = AppCloud::db()) {
        try {
            auto query = conversations(*db, uid).where(storyEntityKey(kind), QStringLiteral("=="), cloud::CloudValue(entityId)).limit(ListedThreads).get();
            // A slow cloud becomes an exception after six seconds and is caught below, so the list
            // then shows the local threads alone.
            auto limited = platform::withTimeout(std::move(query), ThreadListTimeout);
            const cloud::QuerySnapshot snap = co_await std::move(limited);
            for (const cloud::DocumentSnapshot &doc : snap.docs()) {
                const cloud::CloudMap &data = doc.data();
                const cloud::CloudValue *type = data.find(QStringLiteral("type"));
                // A document without "type" counts as the kind asked for, since the query has
                // already matched that kind's own id key.
                if ((type ? type->toString() : kindText) != kindText) continue;
                QString preview = data.value(QStringLiteral("last_message_preview")).toString();
                if (preview.isEmpty()) preview = data.value(QStringLiteral("lastMessage")).toString();
                std::optional<platform::Timestamp> at;
                const cloud::CloudValue updated = data.value(QStringLiteral("updated_at"));
                // The time may be a cloud timestamp or, under the other key, ISO text. Unlike the
                // local branch, this one also falls back when "updated_at" is present with another
                // type.
                if (updated.type() == cloud::CloudValue::Type::Timestamp) at = updated.toTimestamp();
                else if (const cloud::CloudValue *last = data.find(QStringLiteral("lastUpdated")))
                    at = platform::text::parseIso(last->toString());
                offer(doc.id(), preview, at);
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[story] the cloud threads could not be listed:" << e.what();
        }
    }
    QList<StoryThreadEntry> out = found.values();
    // Undated threads stand in with the smallest possible time and so come last. Giving them a
    // value keeps the comparison consistent, which std::sort requires. Threads with equal times
    // have no fixed order.
    std::sort(out.begin(), out.end(), [](const StoryThreadEntry &a, const StoryThreadEntry &b) {
        const auto earliest = platform::Timestamp::fromMicros(std::numeric_limits<std::int64_t>::min());
        return a.at.value_or(earliest) > b.at.value_or(earliest);
    });
    co_return out;
}

// Runs the full listing, including its wait for the cloud, and takes the first entry; an undated
// thread is chosen only when no thread has a time.
QCoro::Task<std::optional<QString>> StoryService::latestThreadFor(StoryKind kind, QString entityId) {
    auto listing = threadsFor(kind, std::move(entityId));
    const QList<StoryThreadEntry> threads = co_await std::move(listing);
    if (threads.isEmpty()) co_return std::nullopt;
    QString id = threads.first().id;
    co_return id;
}

// Reads the messages held inside an old local chat record. An exception midway drops those already
// collected, so the caller gets the whole readable list or nothing.
QList<StoryMessage> StoryService::legacyLocal(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return {};
    QList<StoryMessage> out;
    try {
        const std::optional<Json> chat = ConversationCache::instance().read(uid, conversationId);
        const Json *messages = chat && chat->is_object() ? json::member(*chat, "messages") : nullptr;
        if (!messages || !messages->is_array()) return {};
        int counter = 0;
        for (const Json &item : *messages) {
            if (!item.is_object()) continue;
            const Json *id = json::member(item, "id");
            // The counter moves on only for items without an id: "a", none, none become "a",
            // "legacy-0", "legacy-1". Reading an unchanged record again therefore gives the same
            // ids.
            const QString messageId = id && !id->is_null() ? json::text(id) : QStringLiteral("legacy-") + QString::number(counter++);
            if (auto m = StoryMessage::fromStored(messageId, item)) out << *m;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the old local chat could not be read:" << e.what();
        return {};
    }
    return out;
}

// Makes an id only; nothing is stored under it here.
QString StoryService::newConversationId() { return cloud::detail::ResourcePath::newId(); }

} // namespace qh
