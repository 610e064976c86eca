/*
 * Defines how agent threads are named and read in storage, shared by the save, load and edit code.
 * Patterns decide whether an id is a numbered slot, a ULID or one that a load must have
 * remembered. References are built from threadsOf downwards with conversationIdFor applied on the
 * way, so both forms of a thread id reach the same document. Stored values travel as Json, where a
 * time is an object with one tagged entry. The shared state is the signed-in person's registries.
 */
#include "services/chat/thread_documents.h"
#include "platform/json_fields.h"
#include "platform/cloud/db/cloud_json.h"
#include <QRegularExpression>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

using platform::Timestamp;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {
// millis and toCloud take an object for a time only when this is its sole key and the value is an
// integer; any other object stays a plain map.
const char *const kTimestampKey = "__timestamp";

const QRegularExpression &appChatId() {
    // The \A and \z anchors tie the match to the whole text; a $ would also accept a trailing
    // newline.
    static const QRegularExpression re(QStringLiteral("\\Achat_[0-9]+\\z"));
    return re;
}
const QRegularExpression &positionalId() {
    static const QRegularExpression re(QStringLiteral("\\Am([0-9]{6})\\z"));
    return re;
}
const QRegularExpression &editorThreadId() {
    static const QRegularExpression re(QStringLiteral("\\Ac_(image|board|video|music)_"));
    return re;
}
const QRegularExpression &ulid() {
    // Capital letters only, without I, L, O and U, which the ULID alphabet leaves out.
    static const QRegularExpression re(QStringLiteral("\\A[0-9A-HJKMNP-TV-Z]{26}\\z"));
    return re;
}
} // namespace

ThreadDocuments::Registries &ThreadDocuments::registries() { return *platform::personState<Registries>(); }

QString ThreadDocuments::conversationIdFor(const QString &threadId) {
    // chat_12 becomes c_legacy_chat_12, and that result passes through unchanged, so applying the
    // mapping twice does no harm.
    if (!threadId.startsWith(QLatin1String("c_legacy_")) && appChatId().match(threadId).hasMatch())
        return QStringLiteral("c_legacy_") + threadId;
    return threadId;
}

// m000042 gives 42; m42 and m0000042 give nullopt, since exactly six digits must match.
std::optional<qint64> ThreadDocuments::indexOfMessageId(const QString &messageId) {
    const auto m = positionalId().match(messageId);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toLongLong();
}

bool ThreadDocuments::isEditorThread(const QString &threadId) { return editorThreadId().match(threadId).hasMatch(); }

bool ThreadDocuments::isUlid(const QString &id) { return ulid().match(id).hasMatch(); }

bool ThreadDocuments::isStoredElsewhere(const QString &threadId, const QString &messageId) {
    // Numbered ids answer false here, so callers that want both kinds test isPositional as well.
    if (messageId.isEmpty() || isPositional(messageId)) return false;
    if (isUlid(messageId)) return true;
    // Other ids count only if rememberStoredElsewhere noted them for this conversation; a ULID
    // needs no such record.
    const auto &sets = registries().storedElsewhere;
    const auto it = sets.constFind(conversationIdFor(threadId));
    return it != sets.constEnd() && it->contains(messageId);
}

// Slot 42 becomes m000042. The zero padding makes text order equal number order for slots 0 to
// 999999, which ThreadLoad's id range queries rely on.
QString ThreadDocuments::msgId(qint64 slot) { return QStringLiteral("m") + QStringLiteral("%1").arg(slot, 6, 10, QLatin1Char('0')); }

qint64 ThreadDocuments::storedBase(std::optional<qint64> storedCount, qint64 counted) {
    // A stored count of 0 still wins over the counted value, because presence is tested and not
    // size.
    return storedCount ? *storedCount : counted;
}

QString ThreadDocuments::text(const Json *value) { return json::scalarText(value); }

QString ThreadDocuments::text(const Json &map, const char *key) { return json::scalarText(map, key); }

std::optional<QString> ThreadDocuments::optionalText(const Json *value) {
    QString t = text(value);
    if (t.isEmpty()) return std::nullopt;
    return t;
}

qint64 ThreadDocuments::millis(const Json *value) {
    if (!value) return 0;
    if (value->is_object() && value->size() == 1 && value->contains(kTimestampKey) && (*value)[kTimestampKey].is_number_integer())
        return Timestamp::fromMicros((*value)[kTimestampKey].get<std::int64_t>()).millis();
    if (value->is_number_integer()) {
        const qint64 n = value->is_number_unsigned() ? qint64(value->get<std::uint64_t>()) : value->get<std::int64_t>();
        // Above 10^12 the number is read as milliseconds, otherwise as seconds: 1700000000 becomes
        // 1700000000000, while 1700000000000 stays as it is.
        return n > 1'000'000'000'000LL ? n : n * 1000;
    }
    if (value->is_string()) {
        const auto t = platform::text::parseIso(QString::fromStdString(value->get<std::string>()));
        return t ? t->millis() : 0;
    }
    return 0;
}

Timestamp ThreadDocuments::time(const Json *value) {
    const qint64 ms = millis(value);
    // 0 stands for no readable time, so a missing or malformed value becomes the present moment.
    return ms == 0 ? platform::now() : Timestamp::fromMillis(ms);
}

std::optional<qint64> ThreadDocuments::count(const Json *value) { return json::truncatedInt(value); }

bool ThreadDocuments::isPlaceholderTitle(const QString &title) {
    const QString t = title.trimmed().toLower();
    return t.isEmpty() || t == QLatin1String("untitled") || t == QLatin1String("chat") || t == QLatin1String("new chat") ||
           t == QLatin1String("new conversation");
}

Json ThreadDocuments::timestampJson(Timestamp t) { return platform::cloud::taggedTimestamp(t); }

Json ThreadDocuments::toJson(const CloudValue &value) { return platform::cloud::toJson(value); }

Json ThreadDocuments::toJson(const CloudMap &map) { return platform::cloud::toJson(map); }

CloudValue ThreadDocuments::toCloud(const Json &json) {
    if (json.is_object()) {
        // Tested before the map conversion; otherwise a time would be stored as a map holding a
        // number.
        if (json.size() == 1 && json.contains(kTimestampKey) && json[kTimestampKey].is_number_integer())
            return Timestamp::fromMicros(json[kTimestampKey].get<std::int64_t>());
        return toCloudMap(json);
    }
    if (json.is_array()) {
        platform::cloud::CloudArray a;
        a.reserve(json.size());
        for (const Json &e : json) a.push_back(toCloud(e));
        return a;
    }
    return CloudValue::fromJson(json);
}

CloudMap ThreadDocuments::toCloudMap(const Json &json) {
    CloudMap m;
    if (!json.is_object()) return m;
    for (auto it = json.begin(); it != json.end(); ++it) m.insert(QString::fromStdString(it.key()), toCloud(it.value()));
    return m;
}

platform::cloud::CollectionReference ThreadDocuments::threadsOf(const QString &userId) {
    auto *db = AppCloud::db();
    // threadRef starts from this collection and so throws the same error.
    if (!db)
        throw platform::cloud::CloudException(platform::cloud::CloudService::Database, platform::cloud::codes::Unavailable,
                                              QStringLiteral("The cloud database is not open"));
    return db->collection(QStringLiteral("users")).doc(userId).collection(QStringLiteral("conversations"));
}

platform::cloud::DocumentReference ThreadDocuments::threadRef(const QString &threadId, const QString &userId) {
    return threadsOf(userId).doc(conversationIdFor(threadId));
}

platform::cloud::DocumentReference ThreadDocuments::messageRef(const platform::cloud::DocumentReference &thread, const QString &id) {
    return thread.collection(QStringLiteral("messages")).doc(id);
}

const Json *ThreadDocuments::field(const Json &map, const char *key) { return json::member(map, key); }

} // namespace qh
