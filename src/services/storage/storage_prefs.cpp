#include "services/storage/storage_prefs.h"
#include <QAssociativeIterable>
#include <QDateTime>
#include <QSequentialIterable>
#include <QSet>
#include <algorithm>
#include <memory>
#include "platform/async/async_mutex.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "app/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "services/storage/avatar_chat_store.h"
#include "services/storage/host_lookup.h"
#include "services/chat/reasoning_effort_store.h"
#include "services/storage/storage_prefs_detail.h"

Q_LOGGING_CATEGORY(lcStoragePrefs, "StoragePrefs")
Q_LOGGING_CATEGORY(lcChatSync, "ChatSync")

namespace qh {


using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

Json StoragePrefs::toJsonSafeValue(const CloudValue &value, int depth) {
    if (depth > JsonSafeMaxDepth) return nullptr;
    switch (value.type()) {
    case CloudValue::Type::Null: return nullptr;
    case CloudValue::Type::Bool: return value.toBool();
    case CloudValue::Type::Integer: return value.toInt();
    case CloudValue::Type::Double: return value.toDouble();
    case CloudValue::Type::String: return value.toString().toStdString();
    case CloudValue::Type::Timestamp: {
        const platform::Timestamp t = value.toTimestamp();
        return t.seconds() * 1000 + t.nanoseconds() / 1'000'000;
    }
    case CloudValue::Type::Reference: return value.referencePath().toStdString();
    case CloudValue::Type::GeoPoint: {
        const auto point = value.toGeoPoint();
        return Json{{"latitude", point.latitude}, {"longitude", point.longitude}};
    }
    case CloudValue::Type::Map: {
        Json out = Json::object();
        for (const auto &[key, field] : value.toMap()) out[key.toStdString()] = toJsonSafeValue(field, depth + 1);
        return out;
    }
    case CloudValue::Type::Array: {
        Json out = Json::array();
        for (const CloudValue &element : value.toArray()) out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    case CloudValue::Type::Bytes:
    case CloudValue::Type::Sentinel: break;
    }
    return value.debugString().toStdString();
}

Json StoragePrefs::toJsonSafeValue(const QVariant &value, int depth) {
    if (depth > JsonSafeMaxDepth || !value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort: return value.toLongLong();
    case QMetaType::ULongLong: return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QDateTime:
        return platform::text::isoUtc(platform::Timestamp::fromDateTime(value.toDateTime())).toStdString();
    default: break;
    }
    if (value.metaType() == QMetaType::fromType<CloudValue>()) return toJsonSafeValue(value.value<CloudValue>(), depth);
    if (value.metaType() == QMetaType::fromType<Json>()) return toJsonSafeValue(value.value<Json>(), depth);
    // Maps of any key type before lists: a map is iterable too.
    if (value.canConvert<QAssociativeIterable>()) {
        const QAssociativeIterable map = value.value<QAssociativeIterable>();
        Json out = Json::object();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[it.key().toString().toStdString()] = toJsonSafeValue(it.value(), depth + 1);
        return out;
    }
    if (value.canConvert<QSequentialIterable>() && value.typeId() != QMetaType::QByteArray) {
        Json out = Json::array();
        for (const QVariant &element : value.value<QSequentialIterable>())
            out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    return value.toString().toStdString();
}

Json StoragePrefs::toJsonSafeValue(const Json &value, int depth) {
    if (depth > JsonSafeMaxDepth) return nullptr;
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto &[key, field] : value.items()) out[key] = toJsonSafeValue(field, depth + 1);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value) out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    return value;
}

Json StoragePrefs::toJsonSafeMap(const CloudMap &map) { return toJsonSafeValue(CloudValue(map), 0); }

Json StoragePrefs::toJsonSafeMap(const QVariantMap &map) { return toJsonSafeValue(QVariant(map), 0); }

Json StoragePrefs::toJsonSafeMap(const Json &map) {
    Json out = toJsonSafeValue(map, 0);
    return out.is_object() ? out : Json::object();
}


// ---- shared helpers

namespace storage_detail {

QString idText(const Json &entry) {
    if (!entry.is_object()) return {};
    const auto it = entry.find("id");
    if (it == entry.end() || it->is_null()) return {};
    return it->is_string() ? qs(it->get<std::string>()) : platform::text::defaultText(*it);
}

QString textOf(const Json &entry, const char *key) {
    if (!entry.is_object()) return {};
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? qs(it->get<std::string>()) : QString();
}

bool isDeviceSource(const Json &entry) {
    const QString source = textOf(entry, "source");
    return source == QLatin1String("DEVICE") || source == QLatin1String("VR");
}

std::optional<EntryDate> dateOf(const Json &entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find("date");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return EntryDate::parse(qs(it->get<std::string>()));
}

std::optional<QList<Json>> readList(platform::prefs::Prefs &prefs, const QString &key) {
    const auto text = prefs.getString(key);
    if (!text) return std::nullopt;
    const Json parsed = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) throw std::runtime_error("the cached \"" + ss(key) + "\" is not a JSON list");
    QList<Json> out;
    out.reserve(qsizetype(parsed.size()));
    for (const Json &e : parsed) out << e;
    return out;
}

void writeList(platform::prefs::Prefs &prefs, const QString &key, const QList<Json> &list) {
    Json array = Json::array();
    for (const Json &e : list) array.push_back(e);
    prefs.setString(key, qs(array.dump()));
}

void sortNewestFirst(QList<Json> &entries) {
    std::vector<std::pair<std::optional<platform::Timestamp>, Json>> keyed;
    keyed.reserve(entries.size());
    for (Json &e : entries) {
        const auto d = dateOf(e);
        keyed.emplace_back(d ? std::optional(d->instant()) : std::nullopt, std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    entries.clear();
    for (auto &k : keyed) entries << std::move(k.second);
}

void ById::put(const QString &id, Json value) {
    const auto it = _index.constFind(id);
    if (it != _index.constEnd()) {
        _values[*it] = std::move(value);
    } else {
        _index.insert(id, _values.size());
        _values << std::move(value);
    }
}

Json toJson(const platform::cloud::CloudValue &value) { return StoragePrefs::toJsonSafeValue(value); }

platform::cloud::CloudValue toCloud(const Json &value) { return platform::cloud::CloudValue::fromJson(value); }

} // namespace storage_detail

using namespace storage_detail;
using platform::Timestamp;
using platform::cloud::CloudDb;
using platform::cloud::Direction;
using platform::cloud::FieldPath;
using platform::cloud::ListenerRegistration;
using platform::cloud::QuerySnapshot;
using platform::prefs::Prefs;

namespace {

constexpr std::int64_t kDayMicros = 86'400LL * 1'000'000;
constexpr std::int64_t kDeviceWindowMicros = 90 * kDayMicros;   // 7,776,000 s
constexpr std::int64_t kWatermarkLagMicros = 300LL * 1'000'000;

const QString kDeviceEntriesKey = QStringLiteral("deviceEntries");
const QString kDeviceSyncKey = QStringLiteral("last_sync_device");

// The signed-in person's device-entry listener; dropped (and so cancelled) at sign-out.
struct DeviceEntryListener {
    std::unique_ptr<ListenerRegistration> registration;
};

std::unique_ptr<ListenerRegistration> &deviceSubscription() {
    return platform::personState<DeviceEntryListener>()->registration;
}

struct StorageProcessState {
    platform::AsyncMutex syncLock;
    StoragePrefs::CurrentAvatarIdSource currentAvatarIdSource;  // none: the user document
};

StorageProcessState &storageProcessState() { return platform::processState<StorageProcessState>(); }

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString trimmedText(const CloudValue *value) {
    return value && value->type() == CloudValue::Type::String ? value->toString().trimmed() : QString();
}

// The user document's "currentAvatar": a map with "id", or an older bare id.
QCoro::Task<std::optional<QString>> currentAvatarIdFromUserDoc() {
    const QString uid = StoragePrefs::_getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        const auto snap = co_await StoragePrefs::_firestore().collection(QStringLiteral("users")).doc(uid).get();
        const CloudValue *current = snap.data().find(QStringLiteral("currentAvatar"));
        QString id;
        if (current && current->isMap()) id = trimmedText(current->toMap().find(QStringLiteral("id")));
        else id = trimmedText(current);
        if (id.isEmpty()) co_return std::nullopt;
        co_return id;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Newest "date" first; an entry without one counts as now, one with an unreadable date
// (only older caches hold such) goes last.
void sortDeviceEntries(QList<Json> &entries) {
    const Timestamp now = platform::now();
    std::vector<std::pair<std::optional<Timestamp>, Json>> keyed;
    for (Json &e : entries) {
        std::optional<Timestamp> key;
        const auto it = e.find("date");
        if (it == e.end() || it->is_null()) key = now;
        else if (const auto d = dateOf(e)) key = d->instant();
        keyed.emplace_back(key, std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    entries.clear();
    for (auto &k : keyed) entries << std::move(k.second);
}

QList<Json> readDeviceCache(Prefs &prefs) {
    QList<Json> cached = readList(prefs, kDeviceEntriesKey).value_or(QList<Json>());
    for (const Json &e : cached)
        if (!e.is_object()) throw std::runtime_error("a cached device entry is not a map");
    return cached;
}

// A device entry that may join the cache: a map with an id and, when it has a date, a
// readable one. An unreadable date would break every later sort, so the entry is left out.
bool usableDeviceEntry(const Json &e) {
    if (!e.is_object()) return false;
    const auto id = e.find("id");
    if (id == e.end() || id->is_null()) return false;
    const auto date = e.find("date");
    if (date != e.end() && !date->is_null() && !dateOf(e)) {
        qCWarning(lcStoragePrefs).noquote() << "Skipping device entry " + idText(e) + " with an unreadable date";
        return false;
    }
    return true;
}

const char *changeTypeName(platform::cloud::DocumentChange::Type type) {
    switch (type) {
    case platform::cloud::DocumentChange::Type::Added: return "added";
    case platform::cloud::DocumentChange::Type::Modified: return "modified";
    case platform::cloud::DocumentChange::Type::Removed: return "removed";
    }
    return "";
}

} // namespace

// ---- set-up

QString StoragePrefs::_getUserId() { return SignedInUser::uid(); }

CloudDb &StoragePrefs::_firestore() {
    if (CloudDb *db = AppCloud::db()) return *db;
    throw platform::cloud::CloudException(platform::cloud::CloudService::Database, platform::cloud::codes::Unavailable,
                                          QStringLiteral("The cloud database is not open"));
}

platform::AsyncMutex &StoragePrefs::_syncLock() { return storageProcessState().syncLock; }

void StoragePrefs::setCurrentAvatarIdSource(CurrentAvatarIdSource source) {
    storageProcessState().currentAvatarIdSource = std::move(source);
}

QCoro::Task<std::optional<QString>> StoragePrefs::_currentAvatarId() {
    if (const CurrentAvatarIdSource &source = storageProcessState().currentAvatarIdSource) return source();
    return currentAvatarIdFromUserDoc();
}

QString StoragePrefs::_syncTimeKey(const QString &collection) {
    static const QHash<QString, QString> keys = {
        {QStringLiteral("journal_entries"), QStringLiteral("last_sync_journal")},
        {QStringLiteral("device_entries"), QStringLiteral("last_sync_device")},
        {QStringLiteral("vr_entries"), QStringLiteral("last_sync_vr")},
        {QStringLiteral("analysis_chat_history"), QStringLiteral("last_sync_analysis_chat")},
        {QStringLiteral("general_chat_history"), QStringLiteral("last_sync_general_chat")},
    };
    return keys.value(collection, QStringLiteral("last_sync_") + collection);
}

QCoro::Task<> StoragePrefs::_updateLastSyncTime(QString collection) {
    try {
        Prefs::instance().setString(_syncTimeKey(collection),
                                    platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto));
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Failed to update sync time: " + what(e);
    }
    co_return;
}

QCoro::Task<std::optional<EntryDate>> StoragePrefs::_getLastSyncTime() {
    const auto stored = Prefs::instance().getString(kDeviceSyncKey);
    if (!stored) co_return std::nullopt;
    const auto date = EntryDate::parse(*stored);
    if (!date) qCWarning(lcStoragePrefs).noquote() << "Failed to get last sync time: Invalid date format: " + *stored;
    co_return date;
}

void StoragePrefs::clearLocalCaches() {
    deviceSubscription().reset();
    Prefs &prefs = Prefs::instance();
    for (const char *key : {"entries", "last_sync_journal", "deviceEntries", "last_sync_device"})
        prefs.remove(QString::fromLatin1(key));
}

// ---- device entries

const QString StoragePrefs::NetworkCheckHost = QStringLiteral("example.com");

bool StoragePrefs::isDeviceSyncActive() { return deviceSubscription() && deviceSubscription()->isActive(); }

QCoro::Task<> StoragePrefs::initializeSync() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "No user logged in for sync initialization";
        co_return;
    }
    try {
        if (deviceSubscription()) deviceSubscription()->cancel();
        qCInfo(lcStoragePrefs).noquote() << "Initializing device entries sync for user: " + uid;

        Timestamp start = Timestamp::fromMicros(platform::now().micros() - kDeviceWindowMicros);
        if (const auto stored = Prefs::instance().getString(kDeviceSyncKey)) {
            const auto date = EntryDate::parse(*stored);
            if (!date) throw std::runtime_error("Invalid date format: " + ss(*stored));
            start = date->instant();
        }
        const auto query = _firestore()
                               .collection(QStringLiteral("users"))
                               .doc(uid)
                               .collection(QStringLiteral("device_entries"))
                               .where(FieldPath("last_updated"), QStringLiteral(">"), CloudValue(start))
                               .orderBy(FieldPath("last_updated"), Direction::Descending);
        deviceSubscription() = std::make_unique<ListenerRegistration>(query.onSnapshot(
            [](const QuerySnapshot &snapshot) {
                if (snapshot.metadata().fromCache) return;
                platform::fireAndForget(handleDeviceSnapshot(snapshot), QStringLiteral("[StoragePrefs] device entries"));
            },
            [](const platform::cloud::CloudException &e) {
                qCWarning(lcStoragePrefs).noquote() << "Device entries sync stream error: " + e.message();
            }));
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to initialize device entries sync: " + what(e);
        throw StoragePrefsError("Failed to initialize device entries sync");
    }
}

QCoro::Task<> StoragePrefs::handleDeviceSnapshot(QuerySnapshot snapshot) {
    qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries snapshot with %1 changes").arg(snapshot.docChanges().size());
    auto guard = co_await _syncLock().lock();
    try {
        Prefs &prefs = Prefs::instance();
        for (const auto &change : snapshot.docChanges()) {
            const auto &doc = change.document;
            qCInfo(lcStoragePrefs).noquote()
                << "Device entries change: " + doc.id() + " (" + QString::fromLatin1(changeTypeName(change.type)) + ")";
            const CloudValue *entries = doc.exists() ? doc.data().find(QStringLiteral("entries")) : nullptr;
            if (!entries || entries->isNull()) continue;
            _processDeviceEntries(toJson(*entries), prefs);
            qCInfo(lcStoragePrefs) << "Successfully processed device entries batch";
        }

        std::optional<Timestamp> newest;
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *updated = doc.data().find(QStringLiteral("last_updated"));
            std::optional<Timestamp> t;
            if (updated && updated->type() == CloudValue::Type::Timestamp) t = updated->toTimestamp();
            else if (updated && updated->type() == CloudValue::Type::String) t = platform::text::parseIso(updated->toString());
            if (t && (!newest || *t > *newest)) newest = t;
        }
        if (newest) {
            const Timestamp candidate = Timestamp::fromMicros(newest->micros() - kWatermarkLagMicros);
            const auto stored = prefs.getString(kDeviceSyncKey);
            const auto storedDate = stored ? EntryDate::parse(*stored) : std::nullopt;
            if (!storedDate || candidate > storedDate->instant())
                prefs.setString(kDeviceSyncKey, platform::text::isoUtc(candidate, platform::text::IsoFraction::Auto));
        }
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error processing device entries: " + what(e);
    }
}

void StoragePrefs::_processDeviceEntries(const Json &incoming, Prefs &prefs) {
    try {
        QList<Json> cached = readDeviceCache(prefs);
        QSet<QString> ids;
        for (const Json &e : cached) ids.insert(idText(e));
        if (!incoming.is_array()) throw std::runtime_error("\"entries\" is not a list");
        int added = 0;
        for (const Json &e : incoming) {
            if (!usableDeviceEntry(e)) continue;
            const QString id = idText(e);
            if (ids.contains(id)) continue;
            ids.insert(id);
            cached << e;
            ++added;
        }
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Added %1 new device entries").arg(added);
        sortDeviceEntries(cached);
        writeList(prefs, kDeviceEntriesKey, cached);
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries cache now holds %1 entries").arg(cached.size());
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error processing device entries batch: " + what(e);
        throw StoragePrefsError("Failed to process device entries");
    }
}

QCoro::Task<QList<Json>> StoragePrefs::readDeviceEntries() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return {};
    auto guard = co_await _syncLock().lock();
    try {
        Prefs &prefs = Prefs::instance();
        QList<Json> cached = readDeviceCache(prefs);
        const Timestamp now = platform::now();
        const EntryDate lower =
            (co_await _getLastSyncTime()).value_or(EntryDate::local(Timestamp::fromMicros(now.micros() - kDeviceWindowMicros)));
        const QString from = lower.dayKey();
        const QString to = EntryDate::local(now).dayKey();
        qCInfo(lcStoragePrefs).noquote() << "Reading device entries from " + from + " to " + to;

        const auto snapshot = co_await _firestore()
                                  .collection(QStringLiteral("users"))
                                  .doc(uid)
                                  .collection(QStringLiteral("device_entries"))
                                  .where(FieldPath::documentId(), QStringLiteral(">="), CloudValue(from))
                                  .where(FieldPath::documentId(), QStringLiteral("<="), CloudValue(to))
                                  .get();
        QSet<QString> ids;
        for (const Json &e : cached) ids.insert(idText(e));
        bool added = false;
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *entries = doc.data().find(QStringLiteral("entries"));
            if (!entries || !entries->isArray()) continue;
            for (const Json &e : toJson(*entries)) {
                if (!usableDeviceEntry(e)) continue;
                const QString id = idText(e);
                if (ids.contains(id)) continue;
                ids.insert(id);
                cached << e;
                added = true;
            }
        }
        if (added) {
            sortDeviceEntries(cached);
            writeList(prefs, kDeviceEntriesKey, cached);
            co_await _updateLastSyncTime(QStringLiteral("device_entries"));
            qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries cache now holds %1 entries").arg(cached.size());
        } else {
            qCInfo(lcStoragePrefs) << "No new device entries found";
        }
        co_return cached;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read device entries: " + what(e);
    }
    co_return {};
}

QCoro::Task<QList<Json>> StoragePrefs::readDeviceEntriesCacheOnly() {
    try {
        Prefs &prefs = Prefs::instance();
        if (!prefs.getString(kDeviceEntriesKey)) {
            qCInfo(lcStoragePrefs) << "readDeviceEntriesCacheOnly: No cached entries found";
            co_return {};
        }
        co_return readDeviceCache(prefs);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Failed to read device entries cache: " + what(e);
    }
    co_return {};
}

QCoro::Task<bool> StoragePrefs::isNetworkAvailable() {
    try {
        const QList<QHostAddress> addresses = co_await HostLookup::current().lookup(NetworkCheckHost);
        co_return !addresses.isEmpty() && !addresses.first().isNull();
    } catch (const std::exception &e) {
        qCInfo(lcChatSync).noquote() << "No network: " + what(e);
    }
    co_return false;
}

QCoro::Task<> StoragePrefs::dispose() {
    try {
        if (deviceSubscription()) deviceSubscription()->cancel();
        qCInfo(lcStoragePrefs) << "StoragePrefs disposed successfully";
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Failed to dispose StoragePrefs: " + what(e);
    }
    co_return;
}

// ---- current avatar and model choices

namespace {
QString avatarDataKey(const QString &uid) { return QStringLiteral("currentAvatarData_") + uid; }
QString avatarNameKey(const QString &uid) { return QStringLiteral("currentAvatarName_") + uid; }
QString modelKey(const QString &uid) { return QStringLiteral("selectedAiModel_") + uid; }
} // namespace

QCoro::Task<> StoragePrefs::cacheCurrentAvatarMap(Json avatar, QString uid) {
    try {
        const QString signedIn = _getUserId();
        if (signedIn.isEmpty() || !avatar.is_object() || avatar.empty() || uid != signedIn) co_return;
        Prefs &prefs = Prefs::instance();
        if (_getUserId() != uid) co_return;  // the person changed while the store opened
        prefs.setString(avatarDataKey(uid), qs(toJsonSafeMap(avatar).dump()));
        const QString name = textOf(avatar, "name").trimmed();
        if (!name.isEmpty()) co_await cacheCurrentAvatarName(name, uid);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "cacheCurrentAvatarMap failed: " + what(e);
    }
}

QCoro::Task<> StoragePrefs::cacheCurrentAvatarName(QString name, std::optional<QString> forUid) {
    try {
        const QString uid = _getUserId();
        if (uid.isEmpty() || (forUid && *forUid != uid)) co_return;
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty()) co_return;
        Prefs &prefs = Prefs::instance();
        if (_getUserId() != uid) co_return;
        prefs.setString(avatarNameKey(uid), trimmed);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "cacheCurrentAvatarName failed: " + what(e);
    }
}

QCoro::Task<std::optional<Json>> StoragePrefs::getCachedCurrentAvatarMap() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const auto text = Prefs::instance().getString(avatarDataKey(uid));
    if (!text || text->isEmpty()) co_return std::nullopt;
    const Json parsed = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        qCWarning(lcStoragePrefs) << "getCachedCurrentAvatarMap failed: the cached avatar is not a map";
        co_return std::nullopt;
    }
    co_return parsed;
}

QCoro::Task<std::optional<QString>> StoragePrefs::getCachedCurrentAvatarName() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const QString name = Prefs::instance().getString(avatarNameKey(uid), QString()).trimmed();
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

QCoro::Task<std::optional<QString>> StoragePrefs::_getCurrentAvatarName() {
    if (auto cached = co_await getCachedCurrentAvatarName()) co_return cached;
    const QString uid = _getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: No authenticated user";
        co_return std::nullopt;
    }
    try {
        const auto userRef = _firestore().collection(QStringLiteral("users")).doc(uid);
        const auto user = co_await userRef.get();
        if (!user.exists()) {
            qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: User document not found";
            co_return std::nullopt;
        }
        const CloudValue *current = user.data().find(QStringLiteral("currentAvatar"));
        if (!current || current->isNull()) {
            qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: No currentAvatar field in user doc";
            co_return std::nullopt;
        }
        if (!current->isMap()) throw std::runtime_error("\"currentAvatar\" is not a map");
        const CloudValue *name = current->toMap().find(QStringLiteral("name"));
        if (name && name->type() == CloudValue::Type::String && !name->toString().isEmpty()) {
            co_await cacheCurrentAvatarName(name->toString());
            co_return name->toString();
        }
        const QString id = trimmedText(current->toMap().find(QStringLiteral("id")));
        if (id.isEmpty()) co_return std::nullopt;
        const auto avatar = co_await userRef.collection(QStringLiteral("avatars")).doc(id).get();
        if (!avatar.exists()) {
            qCWarning(lcStoragePrefs).noquote() << "_getCurrentAvatarName: Avatar doc not found for ID: " + id;
            co_return std::nullopt;
        }
        const CloudValue *avatarName = avatar.data().find(QStringLiteral("name"));
        if (!avatarName || avatarName->type() != CloudValue::Type::String) co_return std::nullopt;
        if (!avatarName->toString().trimmed().isEmpty()) co_await cacheCurrentAvatarName(avatarName->toString());
        co_return avatarName->toString();
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Error getting current avatar name: " + what(e);
    }
    co_return std::nullopt;
}

QCoro::Task<> StoragePrefs::clearCurrentAvatarCache(QString uid) {
    Prefs &prefs = Prefs::instance();
    prefs.remove(avatarDataKey(uid));
    prefs.remove(avatarNameKey(uid));
    co_return;
}

QCoro::Task<> StoragePrefs::saveSelectedAiModel(QString modelId) {
    try {
        const QString uid = _getUserId();
        if (uid.isEmpty()) co_return;
        const QString id = modelId.trimmed();
        if (id.isEmpty()) Prefs::instance().remove(modelKey(uid));
        else Prefs::instance().setString(modelKey(uid), id);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "saveSelectedAiModel failed: " + what(e);
    }
}

QCoro::Task<std::optional<QString>> StoragePrefs::getSelectedAiModel() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const QString id = Prefs::instance().getString(modelKey(uid), QString()).trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    co_return id;
}

QCoro::Task<> StoragePrefs::saveReasoningEffort(QString modelId, std::optional<QString> level) {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return;
    try {
        const Json chosen = level ? Json(level->toStdString()) : Json();
        co_await ReasoningEffortStore::save(Prefs::instance(), uid, modelId, chosen);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "saveReasoningEffort failed: " + what(e);
    }
}

QCoro::Task<Json> StoragePrefs::getReasoningEfforts() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return Json::object();
    try {
        co_return co_await ReasoningEffortStore::load(Prefs::instance(), uid);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "getReasoningEfforts failed: " + what(e);
    }
    co_return Json::object();
}

// ---- avatar-chat conversations

QCoro::Task<> StoragePrefs::sync_conversations(bool force, QString uid) { return AvatarChatStore::sync_conversations(force, std::move(uid)); }
Json StoragePrefs::readAllConversationsLocal(const QString &uid) { return AvatarChatStore::readAllConversationsLocal(uid); }
void StoragePrefs::saveAllConversationsLocal(const Json &records, const QString &uid) { AvatarChatStore::saveAllConversationsLocal(records, uid); }
QCoro::Task<> StoragePrefs::addMessageToConversation(QString conversationId, Json message, QString uid) {
    return AvatarChatStore::addMessageToConversation(std::move(conversationId), std::move(message), std::move(uid));
}
Json StoragePrefs::sanitizeFirestoreData(const CloudValue &value) { return AvatarChatStore::sanitizeFirestoreData(value); }

} // namespace qh
