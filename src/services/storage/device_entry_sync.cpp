/*
 * Keeps a local list of device entries in step with the cloud along two routes. initializeSync
 * opens a listener whose snapshots pass through handleDeviceSnapshot to _processDeviceEntries,
 * while readDeviceEntries pulls documents by day range. Both routes merge by entry id, sort newest
 * first and rewrite the same cached list, so both hold the sync lock while they do it. The
 * listener route also stores a time mark, and the next initializeSync starts its query from there.
 */
#include "services/storage/device_entry_sync.h"
#include <QSet>
#include <algorithm>
#include <memory>
#include "platform/async/async_mutex.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/host_lookup.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_prefs_detail.h"
#include "services/storage/storage_prefs_error.h"

namespace qh {

namespace sd = storage_detail;
using platform::Timestamp;
using platform::cloud::CloudValue;
using platform::cloud::Direction;
using platform::cloud::FieldPath;
using platform::Subscription;
using platform::cloud::QuerySnapshot;
using platform::prefs::Prefs;

namespace {

constexpr std::int64_t kDeviceDayMicros = 86'400LL * 1'000'000;
constexpr std::int64_t kDeviceWindowMicros = 90 * kDeviceDayMicros;   // 7,776,000 s
// Five minutes. The stored mark trails the newest update by this much, so recent documents are
// delivered again after a restart; merging by id makes the repeats harmless.
constexpr std::int64_t kWatermarkLagMicros = 300LL * 1'000'000;

// The signed-in person's device-entry listener; dropped (and so cancelled) at sign-out.
struct DeviceEntryListener {
    std::unique_ptr<Subscription> registration;
};

// Hands out the slot itself, so callers can fill or empty it. It is null until a listener has been
// opened, hence the null checks before use.
std::unique_ptr<Subscription> &deviceSubscription() {
    return platform::personState<DeviceEntryListener>()->registration;
}

// Newest "date" first; an entry without one counts as now, one with an unreadable date
// (only older caches hold such) goes last.
void sortDeviceEntries(QList<Json> &entries) {
    // Read once for the whole sort, so that all undated entries get the same key and keep their
    // relative order.
    const Timestamp now = platform::now();
    std::vector<std::pair<std::optional<Timestamp>, Json>> keyed;
    for (Json &e : entries) {
        std::optional<Timestamp> key;
        const auto it = e.find("date");
        // The key has to be worked out before the entry is moved into the pair below.
        if (it == e.end() || it->is_null()) key = now;
        else if (const auto d = sd::dateOf(e)) key = d->instant();
        keyed.emplace_back(key, std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // If either key is missing, the entry that has one comes first; two without keys count as
        // equal, which keeps the ordering consistent as stable_sort requires.
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    entries.clear();
    for (auto &k : keyed) entries << std::move(k.second);
}

// A missing cache reads as an empty list, but one element that is not a map makes the whole read
// throw, so callers need a try block around it.
QList<Json> readDeviceCache(Prefs &prefs) {
    QList<Json> cached = sd::readList(prefs, sd::DeviceEntriesKey).value_or(QList<Json>());
    for (const Json &e : cached)
        if (!e.is_object()) throw std::runtime_error("a cached device entry is not a map");
    return cached;
}

// An id is required because merging depends on it. A date is optional, but one that is present
// must be readable.
bool usableDeviceEntry(const Json &e) {
    if (!e.is_object() || !sd::hasKey(e, "id")) return false;
    if (sd::hasKey(e, "date") && !sd::dateOf(e)) {
        qCWarning(lcStoragePrefs).noquote() << "Skipping device entry " + sd::idText(e) + " with an unreadable date";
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

void DeviceEntrySync::stopListening() { deviceSubscription().reset(); }

bool DeviceEntrySync::isDeviceSyncActive() { return deviceSubscription() && deviceSubscription()->isActive(); }

// Returns quietly when nobody is signed in, but reports any failure during setup as a
// StoragePrefsError.
QCoro::Task<> DeviceEntrySync::initializeSync() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "No user logged in for sync initialization";
        co_return;
    }
    try {
        // The previous listener is cancelled before its replacement is created, so that two do not
        // feed the same cache.
        if (deviceSubscription()) deviceSubscription()->cancel();
        qCInfo(lcStoragePrefs).noquote() << "Initializing device entries sync for user: " + uid;

        Timestamp start = Timestamp::fromMicros(platform::now().micros() - kDeviceWindowMicros);
        // A stored mark replaces the 90-day default. One that cannot be parsed stops the setup
        // instead of falling back to the window.
        if (const auto stored = Prefs::instance().getString(sd::DeviceSyncKey)) {
            const auto date = EntryDate::parse(*stored);
            if (!date) throw std::runtime_error("Invalid date format: " + sd::ss(*stored));
            start = date->instant();
        }
        const auto query = StorageContext::_firestore()
                               .collection(QStringLiteral("users"))
                               .doc(uid)
                               .collection(QStringLiteral("device_entries"))
                               .where(FieldPath("last_updated"), QStringLiteral(">"), CloudValue(start))
                               .orderBy(FieldPath("last_updated"), Direction::Descending);
        deviceSubscription() = std::make_unique<Subscription>(query.onSnapshot(
            [](const QuerySnapshot &snapshot) {
                // Snapshots from the database's local cache are ignored, so only server results
                // are merged and move the time mark.
                if (snapshot.metadata().fromCache) return;
                // The callback cannot await, so the merge runs as a detached task; errors have to
                // be dealt with inside handleDeviceSnapshot.
                platform::fireAndForget(handleDeviceSnapshot(snapshot), QStringLiteral("[StoragePrefs] device entries"));
            },
            [](const platform::cloud::CloudException &e) {
                qCWarning(lcStoragePrefs).noquote() << "Device entries sync stream error: " + e.message();
            }));
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to initialize device entries sync: " + sd::what(e);
        throw StoragePrefsError("Failed to initialize device entries sync");
    }
}

// Takes the snapshot by value because the coroutine may still be running after the callback's
// reference has gone.
QCoro::Task<> DeviceEntrySync::handleDeviceSnapshot(QuerySnapshot snapshot) {
    qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries snapshot with %1 changes").arg(snapshot.docChanges().size());
    // readDeviceEntries takes the same lock. Without it, two merges could read the same old list
    // and the later write would drop the other's additions.
    auto guard = co_await StorageContext::_syncLock().lock();
    try {
        Prefs &prefs = Prefs::instance();
        for (const auto &change : snapshot.docChanges()) {
            const auto &doc = change.document;
            qCInfo(lcStoragePrefs).noquote()
                << "Device entries change: " + doc.id() + " (" + QString::fromLatin1(changeTypeName(change.type)) + ")";
            const CloudValue *entries = doc.exists() ? doc.data().find(QStringLiteral("entries")) : nullptr;
            if (!entries || entries->isNull()) continue;
            // Must come before the mark is moved: if a merge throws, the code below is skipped and
            // the stored mark still covers these documents for the next initializeSync.
            _processDeviceEntries(sd::jsonSafe(*entries), prefs);
            qCInfo(lcStoragePrefs) << "Successfully processed device entries batch";
        }

        std::optional<Timestamp> newest;
        // Looks at all documents in the snapshot, not just the changed ones. The update time may
        // be a timestamp or ISO text; a document with neither does not count.
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *updated = doc.data().find(QStringLiteral("last_updated"));
            std::optional<Timestamp> t;
            if (updated && updated->type() == CloudValue::Type::Timestamp) t = updated->toTimestamp();
            else if (updated && updated->type() == CloudValue::Type::String) t = platform::text::parseIso(updated->toString());
            if (t && (!newest || *t > *newest)) newest = t;
        }
        if (newest) {
            const Timestamp candidate = Timestamp::fromMicros(newest->micros() - kWatermarkLagMicros);
            const auto stored = prefs.getString(sd::DeviceSyncKey);
            const auto storedDate = stored ? EntryDate::parse(*stored) : std::nullopt;
            // The mark only moves forward, though an unreadable one is replaced. With a newest
            // update at 12:00 the candidate is 11:55, so a stored 11:57 stays and a stored 11:50
            // becomes 11:55.
            if (!storedDate || candidate > storedDate->instant())
                prefs.setString(sd::DeviceSyncKey, platform::text::isoUtc(candidate, platform::text::IsoFraction::Auto));
        }
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error processing device entries: " + sd::what(e);
    }
}

// Does not take the sync lock itself; handleDeviceSnapshot already holds it when calling. Merging
// only adds: an entry whose id is already cached keeps its cached content.
void DeviceEntrySync::_processDeviceEntries(const Json &incoming, Prefs &prefs) {
    try {
        QList<Json> cached = readDeviceCache(prefs);
        QSet<QString> ids;
        for (const Json &e : cached) ids.insert(sd::idText(e));
        if (!incoming.is_array()) throw std::runtime_error("\"entries\" is not a list");
        int added = 0;
        for (const Json &e : incoming) {
            if (!usableDeviceEntry(e)) continue;
            const QString id = sd::idText(e);
            if (ids.contains(id)) continue;
            // Recording the id at once also drops repeats within the batch. With a and b cached,
            // incoming a, c, c adds a single entry.
            ids.insert(id);
            cached << e;
            ++added;
        }
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Added %1 new device entries").arg(added);
        sortDeviceEntries(cached);
        sd::writeList(prefs, sd::DeviceEntriesKey, cached);
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries cache now holds %1 entries").arg(cached.size());
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error processing device entries batch: " + sd::what(e);
        throw StoragePrefsError("Failed to process device entries");
    }
}

QCoro::Task<QList<Json>> DeviceEntrySync::readDeviceEntries() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return {};
    // Held across the cloud query as well, so a listener merge arriving meanwhile waits until this
    // read has finished.
    auto guard = co_await StorageContext::_syncLock().lock();
    try {
        Prefs &prefs = Prefs::instance();
        QList<Json> cached = readDeviceCache(prefs);
        const Timestamp now = platform::now();
        const EntryDate lower =
            (co_await StorageContext::_getLastSyncTime()).value_or(EntryDate::local(Timestamp::fromMicros(now.micros() - kDeviceWindowMicros)));
        // The range is applied to document ids, so it relies on those ids being day keys whose
        // text order follows the calendar. Both ends are included, so the day of the last sync is
        // read again and entries added to it later are found.
        const QString from = lower.dayKey();
        const QString to = EntryDate::local(now).dayKey();
        qCInfo(lcStoragePrefs).noquote() << "Reading device entries from " + from + " to " + to;

        const auto snapshot = co_await StorageContext::_firestore()
                                  .collection(QStringLiteral("users"))
                                  .doc(uid)
                                  .collection(QStringLiteral("device_entries"))
                                  .where(FieldPath::documentId(), QStringLiteral(">="), CloudValue(from))
                                  .where(FieldPath::documentId(), QStringLiteral("<="), CloudValue(to))
                                  .get();
        QSet<QString> ids;
        for (const Json &e : cached) ids.insert(sd::idText(e));
        bool added = false;
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *entries = doc.data().find(QStringLiteral("entries"));
            // A document without a list is skipped here and the others still count, whereas
            // _processDeviceEntries throws for such a value.
            if (!entries || !entries->isArray()) continue;
            for (const Json &e : sd::jsonSafe(*entries)) {
                if (!usableDeviceEntry(e)) continue;
                const QString id = sd::idText(e);
                if (ids.contains(id)) continue;
                ids.insert(id);
                cached << e;
                added = true;
            }
        }
        // The cache and the last sync time are touched only when something new arrived, and the
        // list is written before the time is updated.
        if (added) {
            sortDeviceEntries(cached);
            sd::writeList(prefs, sd::DeviceEntriesKey, cached);
            co_await StorageContext::_updateLastSyncTime(QStringLiteral("device_entries"));
            qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Device entries cache now holds %1 entries").arg(cached.size());
        } else {
            qCInfo(lcStoragePrefs) << "No new device entries found";
        }
        co_return cached;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read device entries: " + sd::what(e);
    }
    // Reached after a failure. The caller gets an empty list, which looks the same as having no
    // entries or no signed-in person.
    co_return {};
}

// Reads whatever is stored, without the lock, a sign-in check or a cloud call. A damaged cache is
// logged and read as empty.
QCoro::Task<QList<Json>> DeviceEntrySync::readDeviceEntriesCacheOnly() {
    try {
        Prefs &prefs = Prefs::instance();
        if (!prefs.getString(sd::DeviceEntriesKey)) {
            qCInfo(lcStoragePrefs) << "readDeviceEntriesCacheOnly: No cached entries found";
            co_return {};
        }
        co_return readDeviceCache(prefs);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Failed to read device entries cache: " + sd::what(e);
    }
    co_return {};
}

QCoro::Task<bool> DeviceEntrySync::isNetworkAvailable() {
    try {
        const QList<QHostAddress> addresses = co_await HostLookup::current().lookup(NetworkCheckHost);
        // Needs at least one address, and the first must not be null; a lookup that throws counts
        // as no network.
        co_return !addresses.isEmpty() && !addresses.first().isNull();
    } catch (const std::exception &e) {
        qCInfo(lcChatSync).noquote() << "No network: " + sd::what(e);
    }
    co_return false;
}

QCoro::Task<> DeviceEntrySync::dispose() {
    try {
        // Cancels the listener but leaves the object in its slot, unlike stopListening, which
        // empties it. A later initializeSync replaces it.
        if (deviceSubscription()) deviceSubscription()->cancel();
        qCInfo(lcStoragePrefs) << "StoragePrefs disposed successfully";
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Failed to dispose StoragePrefs: " + sd::what(e);
    }
    co_return;
}

} // namespace qh
