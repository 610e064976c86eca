/*
 * Moves the journal between the local cache and a backup file's envelope, in both directions.
 * Export reads the cache, passes it through JournalDecryption, sorts it and wraps it with the
 * account id and a count. Restore validates the given entries, writes them to one cloud document
 * per day in batches, and then merges them into the same cache. The cloud commits come before the
 * cache write, so a commit that throws leaves the cache as it was. Both directions need a
 * signed-in user and initialize EncryptionService before handling entries.
 */
#include "services/storage/journal_backup.h"
#include <QHash>
#include <map>
#include "core/analysis.h"
#include "core/encryption_service.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/journal_backup_file.h"
#include "services/storage/journal_decryption.h"
#include "services/storage/journal_writer.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_json_safe.h"
#include "services/storage/storage_prefs_detail.h"
#include "services/storage/storage_prefs_error.h"

namespace qh {

namespace sd = storage_detail;
using platform::cloud::CloudArray;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::cloud::SetOptions;
using platform::prefs::Prefs;

namespace {

constexpr int kEraseBatchLimit = 450;
constexpr int kRestoreBatchLimit = 400;

Json backupEnvelopeOf(const QString &uid, Json entries) {
    Json envelope = Json::object();
    envelope["schemaVersion"] = JournalBackupFile::SchemaVersion;
    envelope["exportedAt"] = sd::ss(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto));
    envelope["firebaseUid"] = sd::ss(uid);
    // The count has to be read before the next line moves the array away.
    envelope["entryCount"] = entries.size();
    envelope["entries"] = std::move(entries);
    return envelope;
}

} // namespace

QCoro::Task<QList<Json>> JournalBackup::readLocalJournalNormalizedForExport() {
    if (StorageContext::_getUserId().isEmpty()) throw StoragePrefsStateError("You must be signed in to export journal data.");
    co_await EncryptionService::initialize();
    Prefs &prefs = Prefs::instance();
    const auto text = prefs.getString(sd::JournalEntriesKey);
    // A missing or blank cache exports as an empty journal, not as an error.
    if (!text || text->trimmed().isEmpty()) co_return {};
    sd::ById unique;
    for (const Json &e : JournalDecryption::_processEntriesForReading(sd::cachedJournalMaps(prefs).value_or(QList<Json>())))
        if (!sd::idText(e).isEmpty()) unique.put(sd::idText(e), e);
    QList<Json> out = unique.values();
    sd::sortNewestFirst(out);
    co_return out;
}

QCoro::Task<Json> JournalBackup::buildJournalBackupEnvelope() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) throw StoragePrefsStateError("You must be signed in to export journal data.");
    Json entries = Json::array();
    for (const Json &e : co_await readLocalJournalNormalizedForExport()) {
        Json safe = StorageJsonSafe::toJsonSafeValue(e);
        // Entries whose safe form is not an object are dropped here, before the envelope takes its
        // count, so entryCount agrees with the array that is written.
        if (safe.is_object()) entries.push_back(std::move(safe));
    }
    co_return backupEnvelopeOf(uid, std::move(entries));
}

QCoro::Task<> JournalBackup::exportJournalBackup(QString path) {
    const Json envelope = co_await buildJournalBackupEnvelope();
    JournalBackupFile::write(path, envelope);
}

Json JournalBackup::_mergeJournalRestoreExtras(Json cloudForm, const Json &backupEntry) {
    // Only fills gaps: a key the cloud form already has is never overwritten, and nulls and the
    // "encrypted" flag are not carried over. With a cloud form {id, title} and a backup entry
    // {title, mood, encrypted}, only mood is added.
    for (const auto &[key, value] : backupEntry.items())
        if (key != "encrypted" && !value.is_null() && !cloudForm.contains(key)) cloudForm[key] = value;
    return cloudForm;
}

QCoro::Task<JournalBackupRestoreSummary> JournalBackup::restoreJournalFromBackup(bool eraseFirst, std::optional<QString> backupUid,
                                                                                QList<Json> entries) {
    // The guard lives until the coroutine ends, so the cloud writes and the read-merge-write of
    // the cache form one section against other holders of the sync lock, such as
    // JournalReader::readJournalByAvatar.
    auto guard = co_await StorageContext::_syncLock().lock();
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) throw StoragePrefsStateError("You must be signed in to restore journal data.");
    // A backup that names no account, such as a bare array, has no uid to compare and passes this
    // test.
    if (backupUid && *backupUid != uid)
        throw StoragePrefsStateError("This backup was created for a different account. Sign in with the same account that "
                                     "created the file, or do not restore this file.");
    co_await EncryptionService::initialize();

    QList<Json> valid;      // cloud forms
    QList<Json> imported;   // the same entries as the backup holds them
    int skipped = 0;
    for (const Json &entry : entries) {
        const QString id = sd::idText(entry);
        const QString dateText = sd::hasKey(entry, "date") ? sd::textOrNull(entry, "date") : QString();
        // The id keys the merges below and the date picks the day document, so an entry lacking
        // either cannot be placed and is counted as skipped.
        if (id.isEmpty() || dateText.isEmpty() || !EntryDate::parse(dateText)) {
            ++skipped;
            continue;
        }
        try {
            // Device entries go to the cloud unchanged; others are rebuilt through Analysis and
            // JournalWriter, then given back the backup fields that the rebuild lost. A throw here
            // happens before either list grows, so valid and imported stay parallel.
            valid << (sd::isDeviceSource(entry) ? entry : _mergeJournalRestoreExtras(JournalWriter::_processEntry(Analysis::fromJson(entry)), entry));
            imported << entry;
        } catch (const std::exception &e) {
            qCWarning(lcStoragePrefs).noquote() << "restoreJournalFromBackup: skip entry id=" + id + " error=" + sd::what(e);
            ++skipped;
        }
    }
    // Returning here, ahead of the erase, means that a backup with no usable entry never clears
    // the cloud journal.
    if (valid.isEmpty()) co_return JournalBackupRestoreSummary{0, skipped, 0};

    auto &db = StorageContext::_firestore();
    const auto journal = sd::userDoc(uid).collection(sd::JournalCollection);
    if (eraseFirst) {
        const auto existing = co_await journal.get();
        auto batch = db.batch();
        int cleared = 0;
        for (const auto &doc : existing.docs()) {
            batch.remove(doc.reference());
            ++cleared;
            // Commits whenever the batch is full and starts a new one; 1000 documents go out as
            // 450, 450 and 100. The check after the loop sends the remainder and avoids committing
            // an empty batch.
            if (batch.size() == kEraseBatchLimit) {
                co_await batch.commit();
                batch = db.batch();
            }
        }
        if (batch.size() > 0) co_await batch.commit();
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("restoreJournalFromBackup: cleared %1 remote day documents").arg(cleared);
    }

    std::map<QString, QList<Json>> byDay;  // ascending day keys
    // The dereference relies on each entry in valid having a readable date. Three entries of which
    // two share a day give two keys, hence two document writes.
    for (const Json &e : valid) byDay[sd::dateOf(e)->dayKey()] << e;

    int days = 0;
    auto batch = db.batch();
    for (const auto &[dayKey, restored] : byDay) {
        const DocumentReference ref = journal.doc(dayKey);
        // Kept as stored values so that merged days keep their other elements exactly.
        QHash<QString, qsizetype> index;
        std::vector<CloudValue> dayEntries;
        // Replaces an element with a known id in place and appends a new one. The index holds
        // positions, not pointers, so it stays valid when the vector grows. Stored a, b followed
        // by restored b, c gives a, the restored b, c.
        const auto put = [&](const QString &id, CloudValue value) {
            const auto at = index.constFind(id);
            if (at != index.constEnd()) {
                dayEntries[*at] = std::move(value);
            } else {
                index.insert(id, qsizetype(dayEntries.size()));
                dayEntries.push_back(std::move(value));
            }
        };
        // Without an erase the day may already hold entries, and they are loaded first so that the
        // rewritten list still contains them. After an erase there is nothing to read.
        if (!eraseFirst) {
            const auto snap = co_await ref.get();
            const CloudValue *stored = snap.data().find(QStringLiteral("entries"));
            if (stored && stored->isArray())
                for (const CloudValue &e : stored->toArray())
                    if (e.isMap() && !sd::idOf(e).isEmpty()) put(sd::idOf(e), e);
        }
        // Runs after the stored elements are in, so for the same id the backup's entry wins.
        for (const Json &e : restored) put(sd::idText(e), sd::toCloud(e));
        std::stable_sort(dayEntries.begin(), dayEntries.end(), [](const CloudValue &a, const CloudValue &b) {
            const auto da = sd::storedDateOf(a), db = sd::storedDateOf(b);
            // Dated elements come before undated ones, and two undated ones compare as equal,
            // which keeps the ordering consistent for the sort and leaves them in their existing
            // order.
            if (!da || !db) return da.has_value() && !db.has_value();
            return *da > *db;
        });
        batch.set(ref, sd::journalDayWrite(CloudArray(dayEntries.begin(), dayEntries.end())), SetOptions{true});
        ++days;
        // Each day is one write in the batch, however many entries it holds.
        if (batch.size() == kRestoreBatchLimit) {
            co_await batch.commit();
            batch = db.batch();
        }
    }
    if (batch.size() > 0) co_await batch.commit();

    Prefs &prefs = Prefs::instance();
    sd::ById merged;
    for (const Json &e : JournalDecryption::_processEntriesForReading(sd::cachedJournalMaps(prefs).value_or(QList<Json>())))
        if (!sd::idText(e).isEmpty()) merged.put(sd::idText(e), e);
    // The cache takes the backup's own entries in readable form, not the cloud forms in valid.
    // They are put after the cached ones, so the order of the two loops matters for an id present
    // in both.
    for (const Json &e : JournalDecryption::_processEntriesForReading(imported))
        if (!sd::idText(e).isEmpty()) merged.put(sd::idText(e), e);
    QList<Json> cache = merged.values();
    sd::sortNewestFirst(cache);
    sd::writeList(prefs, sd::JournalEntriesKey, cache);
    co_await StorageContext::_updateLastSyncTime(sd::JournalCollection);

    qCInfo(lcStoragePrefs).noquote()
        << QStringLiteral("restoreJournalFromBackup: imported=%1 skipped=%2 days=%3").arg(valid.size()).arg(skipped).arg(days);
    co_return JournalBackupRestoreSummary{int(valid.size()), skipped, days};
}

} // namespace qh
