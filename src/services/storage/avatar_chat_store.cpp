/*
 * Keeps chat conversations in a local cache and exchanges them with the cloud in both directions.
 * Going down, sync_conversations() starts or joins a pull, and _syncConversations() lists the
 * conversations changed since a stored watermark, fetches messages and merges them into the cache
 * in one step at the end. Going up, addMessageToConversation() writes a message to the cache and
 * then to an outbox in the preferences, and flushOutbox() uploads the entries in order, removing
 * each after its upload. A pull also starts a flush when the outbox holds something.
 */
#include "services/storage/avatar_chat_store.h"
#include "platform/json_fields.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/process_instance.h"
#include <QHash>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>
#include "core/entry_date.h"
#include "platform/async/async_mutex.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/shared_task.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/conversation_cache.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

using platform::Timestamp;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::CollectionReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::FieldPath;
using platform::cloud::Query;
using platform::cloud::QuerySnapshot;
using platform::cloud::Source;
using platform::prefs::Prefs;

namespace {

// Pulls look back two minutes behind the last known time, so a change that became visible late is
// still found. What is read twice is filtered out by the date comparison or by mergeMessages().
constexpr std::int64_t kWatermarkLagMillis = 120'000;
constexpr std::int64_t kRemoteSyncLagMicros = 120LL * 1'000'000;
constexpr std::int64_t kDayMicros = 86'400LL * 1'000'000;
constexpr qsizetype kPreviewLimit = 50;
constexpr qsizetype kPreviewCut = 47;

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }
// "uid|forced" / "uid|plain" → the running pull of that kind.
struct AvatarChatPulls {
    QHash<QString, platform::SharedTask<>> inFlight;
    QHash<QString, std::shared_ptr<platform::AsyncMutex>> outboxLocks;
};

AvatarChatPulls &avatarChatPulls() { return platform::processInstance<AvatarChatPulls>(); }

QHash<QString, platform::SharedTask<>> &chatSyncInFlight() { return avatarChatPulls().inFlight; }

// One upload at a time per person, so a duplicate check never races another upload.
std::shared_ptr<platform::AsyncMutex> outboxLock(const QString &uid) {
    // The reference points into the hash and is used only until the return; callers get their own
    // shared pointer, which stays valid when the hash grows.
    auto &lock = avatarChatPulls().outboxLocks[uid];
    if (!lock) lock = std::make_shared<platform::AsyncMutex>();
    return lock;
}

std::optional<EntryDate> parseDate(const Json &value) {
    // A missing date, a value that is not text and text that does not parse all end as "no date",
    // which callers treat as never synced or never updated.
    if (!value.is_string()) return std::nullopt;
    return EntryDate::parse(QString::fromStdString(value.get<std::string>()));
}

QString nowUtcIso() { return EntryDate::utc(platform::now()).toIso(); }
QString nowLocalIso() { return EntryDate::local(platform::now()).toIso(); }

// "time" if present, else the text of "timestamp", else empty. A "time" that is not text
// at this point fails the pull.
QString sortKey(const Json &message) {
    const Json time = json::valueOf(message, "time");
    if (!time.is_null()) {
        if (!time.is_string()) throw std::runtime_error("message \"time\" is not text");
        return QString::fromStdString(time.get<std::string>());
    }
    const Json stamp = json::valueOf(message, "timestamp");
    if (!stamp.is_null()) return platform::text::defaultText(stamp);
    return {};
}

bool sameMessage(const Json &a, const Json &b) {
    return json::valueOf(a, "content") == json::valueOf(b, "content") && json::valueOf(a, "role") == json::valueOf(b, "role") &&
           (json::valueOf(a, "time") == json::valueOf(b, "time") || json::valueOf(a, "timestamp") == json::valueOf(b, "timestamp"));
}

// Joins the local and the fetched messages into one list ordered by time. Local messages go in
// first, so when both sides hold the same message the local copy stays and the fetched one is
// dropped.
Json mergeMessages(const Json &local, const QList<Json> &fetched) {
    std::vector<Json> merged;
    if (local.is_array()) merged.assign(local.begin(), local.end());
    for (const Json &m : fetched) {
        const bool present = std::any_of(merged.begin(), merged.end(), [&](const Json &x) { return sameMessage(x, m); });
        if (!present) merged.push_back(m);
    }
    std::vector<std::pair<QString, Json>> keyed;
    keyed.reserve(merged.size());
    // Each key is worked out once, before the sort. sortKey() may throw here, which ends the pull
    // before anything has been written.
    for (Json &m : merged) keyed.emplace_back(sortKey(m), std::move(m));
    // Keys are compared as text, so a message without any time has an empty key and comes first.
    // The stable sort keeps messages with equal keys in the order they were merged.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json out = Json::array();
    for (auto &[key, m] : keyed) out.push_back(std::move(m));
    return out;
}

CollectionReference conversations(const QString &uid) {
    return StoragePrefs::_firestore().collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("Conversations"));
}

QList<Json> sanitizedDocs(const std::vector<DocumentSnapshot> &docs) {
    QList<Json> out;
    for (const auto &doc : docs) {
        Json m = AvatarChatStore::sanitizeFirestoreData(CloudValue(doc.data()));
        // Anything that does not convert to an object is left out, so the merge can rely on
        // fields.
        if (m.is_object()) out.append(std::move(m));
    }
    return out;
}

// What one pull learnt about a conversation, applied to the local record at the end.
struct Replacement {
    QString id;
    Json fields;
    bool storyThread = false;
    QList<Json> fetched;
    // Empty when the document has no readable updated_at; the record is then stamped with the
    // present time.
    std::optional<EntryDate> remote;
};

// Gets the messages of one conversation that the local record may lack. Without a remoteSyncedAt
// it reads them in order; with one it asks for those after that time less two minutes. If such a
// query fails, it reads the whole collection.
QCoro::Task<QList<Json>> fetchMessages(QString uid, QString id, QString type, Json local) {
    const CollectionReference messages = conversations(uid).doc(id).collection(QStringLiteral("Messages"));
    const bool avatar = type == QLatin1String("avatar");
    const std::optional<EntryDate> synced = parseDate(json::valueOf(local, "remoteSyncedAt"));
    try {
        if (!synced) {
            const Query ordered = messages.orderBy(FieldPath(avatar ? "time" : "timestamp"));
            const QuerySnapshot snap = co_await ordered.get();
            co_return sanitizedDocs(snap.docs());
        }
        const Timestamp t = Timestamp::fromMicros(synced->instant().micros() - kRemoteSyncLagMicros);
        QList<QList<DocumentSnapshot>> lists;
        auto collect = [&lists](const auto &snap) { lists.append(QList<DocumentSnapshot>(snap.docs().begin(), snap.docs().end())); };
        // Firestore compares a range filter only with values of the same type, so one query cannot
        // cover the forms a time may have. These look for a timestamp in "timestamp", a timestamp
        // in "time" and text in "time".
        const Query byStamp = messages.where(FieldPath("timestamp"), QStringLiteral(">"), CloudValue(t));
        collect(co_await byStamp.get());
        if (avatar) {
            const Query byTime = messages.where(FieldPath("time"), QStringLiteral(">"), CloudValue(t));
            collect(co_await byTime.get());
            // Text is compared character by character, and the same moment reads differently in
            // another time zone. Going back one more day covers that difference: with a sync at
            // noon the text query starts the day before at 11:58.
            const EntryDate dayBefore = synced->isUtc() ? EntryDate::utc(Timestamp::fromMicros(t.micros() - kDayMicros))
                                                        : EntryDate::local(Timestamp::fromMicros(t.micros() - kDayMicros));
            const Query byText = messages.where(FieldPath("time"), QStringLiteral(">"), CloudValue(dayBefore.toIso()));
            collect(co_await byText.get());
        }
        // A message can match more than one of the queries, so the lists are joined by document
        // id.
        const auto joined = AvatarChatStore::unionById(lists, [](const DocumentSnapshot &d) { return d.id(); });
        co_return sanitizedDocs(std::vector<DocumentSnapshot>(joined.begin(), joined.end()));
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Message query failed for " + id + ", fetching all messages: " + what(e);
    }
    // Stands after the handler because co_await is not allowed inside a catch block. The order of
    // the answer does not matter, as mergeMessages() sorts; a failure here goes on to the caller
    // and ends the pull.
    const auto all = co_await messages.get();
    co_return sanitizedDocs(all.docs());
}

// The messages still to be uploaded, oldest first. A missing or malformed list reads as empty, and
// entries that are not objects are skipped.
QList<Json> readOutbox(const QString &uid) {
    QList<Json> out;
    const auto stored = Prefs::instance().getJson(AvatarChatStore::_outboxKey(uid));
    if (stored && stored->is_array())
        for (const Json &e : *stored)
            if (e.is_object()) out.append(e);
    return out;
}

void writeOutbox(const QString &uid, const QList<Json> &entries) {
    const QString key = AvatarChatStore::_outboxKey(uid);
    // An empty outbox is stored as no key at all.
    if (entries.isEmpty()) {
        Prefs::instance().remove(key);
        return;
    }
    Json list = Json::array();
    for (const Json &e : entries) list.push_back(e);
    Prefs::instance().setJson(key, list);
}

// Text of up to 50 UTF-16 units stays whole; from 51 units on it is cut to 47, and the three dots
// bring it back to at most 50.
QString preview(const QString &content) {
    return content.size() > kPreviewLimit ? platform::text::cutUtf16(content, kPreviewCut) + QStringLiteral("...") : content;
}

// Uploads one message: the duplicate check first, then the summary and the message document
// in one batch, so a retry never counts a message twice. Throws on failure.
QCoro::Task<> uploadOne(QString uid, QString id, Json message) {
    const CollectionReference messages = conversations(uid).doc(id).collection(QStringLiteral("Messages"));
    const CloudValue time = CloudValue::fromJson(json::valueOf(message, "time"));
    const CloudValue role = CloudValue::fromJson(json::valueOf(message, "role"));
    const Query sameTimeAndRole =
        messages.where(FieldPath("time"), QStringLiteral("=="), time).where(FieldPath("role"), QStringLiteral("=="), role).limit(1);
    // Asks the server itself, as a cached answer could miss a message that an earlier attempt did
    // deliver. Without this check a retry would add the message a second time and raise the count
    // again.
    const QuerySnapshot existing = co_await sameTimeAndRole.get(Source::Server);
    if (!existing.empty()) {
        qCInfo(lcChatSync).noquote() << "Skipped duplicate message on cloud for conversation: " + id;
        co_return;
    }

    // The local record supplies the pictures and the title. It may be absent, and the summary then
    // goes up without them.
    const Json record = ConversationCache::instance().read(uid, id).value_or(Json());
    CloudMap summary{{QStringLiteral("conversationId"), id},
                     {QStringLiteral("lastUpdated"), nowUtcIso()},
                     {QStringLiteral("updated_at"), CloudValue::serverTimestamp()},
                     {QStringLiteral("characterId"), nullptr}};
    for (const char *key : {"characterImageUrl", "scenarioImageUrl"})
        if (const Json v = json::valueOf(record, key); !v.is_null()) summary.insert(QString::fromLatin1(key), CloudValue::fromJson(v));
    if (const Json title = json::valueOf(record, "title"); !title.is_null())
        summary.insert(QStringLiteral("characterName"), CloudValue::fromJson(title));
    // This field receives the role of the sender; the text goes into last_message_preview.
    summary.insert(QStringLiteral("last_message"), role);
    const Json content = json::valueOf(message, "content");
    summary.insert(QStringLiteral("last_message_preview"),
                   content.is_string() ? CloudValue(preview(QString::fromStdString(content.get<std::string>())))
                                       : CloudValue::fromJson(content));
    // The server does the adding, so uploads from several devices do not overwrite each other's
    // count.
    summary.insert(QStringLiteral("messageCount"), CloudValue::increment(std::int64_t(1)));

    const Json displayName = json::valueOf(message, "sender_display_name");
    // "time" is the message's own value, which the duplicate check compares, while "timestamp" is
    // set by the server. A missing display name is stored as empty text, not as null.
    CloudMap doc{{QStringLiteral("content"), CloudValue::fromJson(content)},
                 {QStringLiteral("role"), role},
                 {QStringLiteral("time"), time},
                 {QStringLiteral("sender_id"), CloudValue::fromJson(json::valueOf(message, "sender_id"))},
                 {QStringLiteral("sender_display_name"), displayName.is_null() ? CloudValue(QString()) : CloudValue::fromJson(displayName)},
                 {QStringLiteral("timestamp"), CloudValue::serverTimestamp()}};

    auto batch = StoragePrefs::_firestore().batch();
    // Merging leaves the fields of the conversation that are not named in the summary as they are.
    batch.set(conversations(uid).doc(id), std::move(summary), {.merge = true});
    // doc() without a name makes a new id on each attempt, so a repeated upload can be recognised
    // only by the query above, not by its id.
    batch.set(messages.doc(), std::move(doc));
    co_await batch.commit();
    qCInfo(lcChatSync).noquote() << "Message synced to cloud for conversation: " + id;
}

} // namespace

QString AvatarChatStore::_localChatsKey(const QString &uid) { return ConversationCache::legacyKey(uid); }
QString AvatarChatStore::_chatWatermarkKey(const QString &uid) { return QStringLiteral("chat_sync_watermark_") + uid; }
QString AvatarChatStore::_chatSyncKey(const QString &uid) { return QStringLiteral("last_chat_sync_") + uid; }
QString AvatarChatStore::_outboxKey(const QString &uid) { return QStringLiteral("chat_outbox_") + uid; }

Json AvatarChatStore::sanitizeFirestoreData(const CloudValue &value) {
    // Times as the local ISO text the chat records keep; the database's own types untagged.
    static constexpr platform::cloud::CloudJsonForm form{
        .timestamp = [](platform::Timestamp t) -> Json { return toStd(EntryDate::local(t).toIso()); },
        .plain = true,
    };
    return platform::cloud::toJson(value, form);
}

// The same walk for data that is already JSON: it rebuilds objects and arrays at every depth and
// returns other values unchanged.
Json AvatarChatStore::sanitizeFirestoreData(const Json &value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto &[key, v] : value.items()) out[key] = sanitizeFirestoreData(v);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &v : value) out.push_back(sanitizeFirestoreData(v));
        return out;
    }
    return value;
}

// A known "type" decides alone. Otherwise a characterId or scenarioId that is not empty makes it a
// story thread: no type with characterId "c1" gives true, type "avatar" with the same id gives
// false.
bool AvatarChatStore::_isStoryThread(const Json &fields) {
    const Json type = json::valueOf(fields, "type");
    if (type == "character" || type == "scenario") return true;
    if (type == "avatar") return false;
    for (const char *key : {"characterId", "scenarioId"}) {
        const Json v = json::valueOf(fields, key);
        if (!v.is_null() && !platform::text::defaultText(v).isEmpty()) return true;
    }
    return false;
}

Json AvatarChatStore::readAllConversationsLocal(const QString &uid) {
    Json all = ConversationCache::instance().readAll(uid);
    if (all.empty()) qCInfo(lcChatSync).noquote() << "No local conversations for " + uid;
    return all;
}

void AvatarChatStore::saveAllConversationsLocal(const Json &records, const QString &uid) {
    ConversationCache::instance().saveAll(uid, sanitizeFirestoreData(records));
}

QList<Json> AvatarChatStore::pendingMessages(const QString &uid) { return readOutbox(uid); }

// Allows one pull of each kind per person. A running forced pull serves every caller; a plain
// request joins a running plain pull; a forced request waits for the running plain pull and then
// does its own.
QCoro::Task<> AvatarChatStore::sync_conversations(bool force, QString uid) {
    auto &inFlight = chatSyncInFlight();
    const QString forcedKey = uid + QStringLiteral("|forced");
    const QString plainKey = uid + QStringLiteral("|plain");
    platform::SharedTask<> forced = inFlight.value(forcedKey);
    platform::SharedTask<> plain = inFlight.value(plainKey);
    // Put back before run(), so the next caller's lookup finds the handle of the pull started
    // here.
    inFlight.insert(forcedKey, forced);
    inFlight.insert(plainKey, plain);
    // Passed only where a pull is already running, so run() joins that one and this body is not
    // needed.
    auto never = []() -> QCoro::Task<> { co_return; };
    if (forced.isRunning()) return forced.run(never);
    if (!force) return plain.run([uid] { return _syncConversations(false, uid); });
    std::shared_ptr<QCoro::Task<>> before;
    // A Task can be moved but not copied, so the shared pointer lets the lambda below be copied
    // along with it.
    if (plain.isRunning()) before = std::make_shared<QCoro::Task<>>(plain.run(never));
    return forced.run([uid, before]() -> QCoro::Task<> {
        // Waiting first keeps the two pulls from reading and writing the same watermark and
        // records at once.
        if (before) {
            try {
                co_await std::move(*before);
            } catch (const std::exception &) {
                // The plain pull's failure belongs to its own callers.
            }
        }
        co_await _syncConversations(true, uid);
    });
}

// One pull from the cloud. It collects what has changed while it waits on the network, and touches
// the cache and the stored times only after the last wait, so a pull that throws leaves them as
// they were and the next one covers the same range.
QCoro::Task<> AvatarChatStore::_syncConversations(bool force, QString uid) {
    Prefs &prefs = Prefs::instance();
    if (!force) {
        if (const auto last = prefs.getString(_chatSyncKey(uid))) {
            const auto at = platform::text::parseIso(*last);
            // A plain pull soon after the last one is skipped. A missing or unreadable time does
            // not block it, and a forced pull does not look at it.
            if (at && platform::now().micros() - at->micros() < SyncGateSeconds * 1'000'000) {
                qCInfo(lcChatSync).noquote() << "sync_conversations skipped — last pull at " + *last;
                co_return;
            }
        }
    }
    if (!co_await StoragePrefs::isNetworkAvailable()) {
        qCWarning(lcChatSync) << "No network, cannot sync conversations";
        co_return;
    }
    // The network is back: whatever waits in the outbox goes up beside the pull.
    if (!readOutbox(uid).isEmpty()) platform::fireAndForget(flushOutbox(uid), QStringLiteral("[ChatSync] outbox"));

    // Used to decide which conversations are out of date. It may be old by the end of the pull, so
    // the merge reads the cache again.
    const Json localAtStart = readAllConversationsLocal(uid);

    std::vector<DocumentSnapshot> listed;
    const auto storedWatermark = prefs.getInt(_chatWatermarkKey(uid));
    std::int64_t watermark = storedWatermark.value_or(0);
    const CollectionReference col = conversations(uid);
    // The first pull reads the whole collection, which also brings conversations without
    // updated_at; a query on that field would not return them.
    if (!storedWatermark) {
        const QuerySnapshot all = co_await col.get();
        listed = all.docs();
    } else {
        // With a watermark of 1000000 ms this asks for changes after 880000 ms. The order by the
        // same field gives startAfter() a fixed place to go on from.
        const Query query = col.where(FieldPath("updated_at"), QStringLiteral(">"),
                                      CloudValue(Timestamp::fromMillis(*storedWatermark - kWatermarkLagMillis)))
                                .orderBy(FieldPath("updated_at"))
                                .limit(PageSize);
        std::optional<DocumentSnapshot> last;
        for (;;) {
            // Named locals: GCC 12 mishandles temporaries of a conditional inside co_await.
            const Query pageQuery = last ? query.startAfter(*last) : query;
            const QuerySnapshot page = co_await pageQuery.get();
            listed.insert(listed.end(), page.docs().begin(), page.docs().end());
            // A page that is not full is the last. If the changes fill the pages exactly, one more
            // query returns nothing and ends the loop here, so back() is not called on an empty
            // page.
            if (page.size() < PageSize) break;
            last = page.docs().back();
        }
    }

    QList<Replacement> replacements;
    for (const DocumentSnapshot &doc : listed) {
        const QString id = doc.id();
        std::optional<EntryDate> remote;
        // A real timestamp moves the watermark as well as giving the date; a date in text form
        // serves only for the comparison below. As the maximum is taken, the watermark does not go
        // backwards.
        if (const CloudValue *updated = doc.data().find(QStringLiteral("updated_at"))) {
            if (updated->type() == CloudValue::Type::Timestamp) {
                remote = EntryDate::local(updated->toTimestamp());
                watermark = std::max(watermark, updated->toTimestamp().millis());
            } else if (updated->type() == CloudValue::Type::String) {
                remote = EntryDate::parse(updated->toString());
            }
        }
        const auto localIt = localAtStart.find(toStd(id));
        const bool isNew = localIt == localAtStart.end();
        const Json local = isNew ? Json(nullptr) : *localIt;
        const Json lastUpdated = json::valueOf(local, "lastUpdated");
        // lastUpdated comes first, and updated_at is read only when that is null.
        const std::optional<EntryDate> localTime = parseDate(lastUpdated.is_null() ? json::valueOf(local, "updated_at") : lastUpdated);
        // A cloud copy without a date is not counted as newer, so it is taken just when the
        // conversation is unknown here. A local record without a date gives way to a dated cloud
        // copy.
        const bool isNewer = remote && (!localTime || remote->instant() > localTime->instant());
        if (!isNew && !isNewer) {
            qCInfo(lcChatSync).noquote() << "Skipping " + id + ". Local is up to date.";
            continue;
        }
        Json fields = sanitizeFirestoreData(CloudValue(doc.data()));
        const bool story = _isStoryThread(fields);
        Replacement r{id, std::move(fields), story, {}, remote};
        // Messages of story threads are not fetched; the merge below keeps those the local record
        // has. The local record is passed for its remoteSyncedAt.
        if (!r.storyThread) r.fetched = co_await fetchMessages(uid, id, json::string(r.fields, "type"), local);
        replacements.append(std::move(r));
    }

    // Applied to the record as it is now, in one step without waiting, so a message added
    // or a record saved while the pull waited on the cloud is kept.
    if (!replacements.isEmpty()) {
        ConversationCache &cache = ConversationCache::instance();
        std::vector<std::pair<QString, Json>> changed;
        changed.reserve(std::size_t(replacements.size()));
        // A conversation listed twice builds on its first replacement.
        QHash<QString, std::size_t> at;
        for (const Replacement &r : replacements) {
            const auto earlier = at.constFind(r.id);
            // Reads the record as it is now instead of localAtStart, which is what keeps messages
            // added during the waits.
            const Json localNow = earlier != at.constEnd() ? changed[*earlier].second : cache.read(uid, r.id).value_or(Json());
            // Starts from the cloud's fields, so of the local record only the messages are carried
            // over.
            Json record = r.fields;
            if (r.storyThread) {
                const Json kept = json::valueOf(localNow, "messages");
                record["messages"] = kept.is_array() ? kept : Json::array();
            } else {
                record["messages"] = mergeMessages(json::valueOf(localNow, "messages"), r.fetched);
                // The next fetchMessages() starts from this time. It is the conversation's time in
                // the cloud and not the present one, so messages that arrive after the listing are
                // still asked for.
                if (r.remote) record["remoteSyncedAt"] = toStd(r.remote->toIso());
            }
            // Stamped with the cloud's time where there is one, so the next pull compares two
            // cloud times and does not depend on this computer's clock.
            const std::string stamp = toStd(r.remote ? r.remote->toIso() : nowLocalIso());
            record["updated_at"] = stamp;
            record["lastUpdated"] = stamp;
            if (earlier != at.constEnd()) {
                // Replaced in place, so the positions kept in the index stay right and putMany()
                // gets each conversation once.
                changed[*earlier].second = sanitizeFirestoreData(record);
            } else {
                at.insert(r.id, changed.size());
                changed.emplace_back(r.id, sanitizeFirestoreData(record));
            }
        }
        cache.putMany(uid, changed);
    }
    // Stored after the cache has been written: in the other order, a failure between the two would
    // make later pulls pass over changes that were never saved. A watermark of 0 is not stored, so
    // the next pull reads the whole collection again.
    if (watermark > 0) prefs.setInt(_chatWatermarkKey(uid), watermark);
    prefs.setString(_chatSyncKey(uid), nowLocalIso());
}

// Saves a message locally and queues it, then tries to upload. The local part has no wait in it,
// so nothing else on this thread can change the record between reading and writing it. Failures
// are logged and not thrown.
QCoro::Task<> AvatarChatStore::addMessageToConversation(QString conversationId, Json message, QString uid) {
    try {
        ConversationCache &cache = ConversationCache::instance();
        const std::string id = toStd(conversationId);
        const std::optional<Json> stored = cache.read(uid, conversationId);
        Json record = stored && stored->is_object()
                          ? *stored
                          : Json{{"conversationId", id}, {"messages", Json::array()}, {"lastUpdated", toStd(nowUtcIso())}, {"characterId", nullptr}};
        const Json clean = sanitizeFirestoreData(message);
        // Indexing a record without "messages" creates a null there, and this turns it, or any
        // other value that is no list, into an empty one.
        if (!record["messages"].is_array()) record["messages"] = Json::array();
        const bool known = std::any_of(record["messages"].begin(), record["messages"].end(), [&](const Json &m) {
            return json::valueOf(m, "content") == json::valueOf(clean, "content") && json::valueOf(m, "time") == json::valueOf(clean, "time") &&
                   json::valueOf(m, "role") == json::valueOf(clean, "role");
        });
        // A message already in the record leaves the record and its date alone, but still goes on
        // to the outbox check below.
        if (!known) {
            record["messages"].push_back(clean);
            record["lastUpdated"] = toStd(nowUtcIso());
            cache.put(uid, conversationId, sanitizeFirestoreData(record));
        }

        // Queued before any upload, so a message never lives only in memory.
        QList<Json> outbox = readOutbox(uid);
        const Json entry{{"conversationId", id}, {"message", clean}};
        // The same message waiting for the same conversation is not queued twice.
        if (!outbox.contains(entry)) {
            outbox.append(entry);
            writeOutbox(uid, outbox);
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to add message to conversation: " + what(e);
        // If saving or queueing failed, no upload is tried.
        co_return;
    }
    co_await flushOutbox(uid);
}

// Uploads what waits in the outbox, oldest first, until it is empty or an upload fails. Both the
// pull and addMessageToConversation() call it, so two calls may overlap; the lock makes the second
// wait.
QCoro::Task<> AvatarChatStore::flushOutbox(QString uid) {
    try {
        const auto lock = outboxLock(uid);
        auto guard = co_await lock->lock();
        // Checked under the lock, because the call that held it before may have emptied the
        // outbox.
        if (readOutbox(uid).isEmpty()) co_return;
        if (!co_await StoragePrefs::isNetworkAvailable()) {
            for (const Json &e : readOutbox(uid))
                qCWarning(lcChatSync).noquote() << "Network unavailable, message not synced to cloud for " + json::string(e, "conversationId");
            co_return;
        }
        for (;;) {
            QList<Json> outbox = readOutbox(uid);
            if (outbox.isEmpty()) break;
            const Json entry = outbox.first();
            try {
                co_await uploadOne(uid, json::string(entry, "conversationId"), json::valueOf(entry, "message"));
            } catch (const std::exception &e) {
                qCWarning(lcChatSync).noquote() << "Error syncing to cloud: " + what(e);
                // Stops at the first failure. The entry and those behind it stay queued in their
                // order for the next flush.
                break;
            }
            // Re-read: adds may have queued more while this upload waited.
            outbox = readOutbox(uid);
            // Removed by value after the upload has succeeded. If the program ends between the
            // two, the entry is sent again and the duplicate check in uploadOne() skips it.
            outbox.removeOne(entry);
            writeOutbox(uid, outbox);
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to add message to conversation: " + what(e);
    }
}

} // namespace qh
