#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/entry_date.h"
#include "platform/json.h"
#include "services/storage/device_entry_sync.h"
#include "services/storage/journal_backup_restore_summary.h"
#include "services/storage/journal_writer.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_json_safe.h"
#include "services/storage/storage_prefs_error.h"

namespace qh::platform {
class AsyncMutex;
}
namespace qh::platform::cloud {
class CloudDb;
class CloudValue;
class CloudMap;
} // namespace qh::platform::cloud
namespace qh::platform::prefs {
class Prefs;
}

namespace qh {

class Analysis;

// The local store of the signed-in person: JSON copies of the journal, the device entries and
// the current-avatar and model choices in the preference store, kept in step with the cloud
// day documents. Static only: each group of operations forwards to the class that holds it
// (StorageContext, DeviceEntrySync, JournalWriter, JournalReader, JournalDecryption,
// JournalBackup, CurrentAvatarCache, ModelChoiceCache, StorageJsonSafe, AvatarChatStore).
// Journal writes do not take the sync lock; the device-entry listener and pull, the journal
// read by avatar and the journal restore do.
class StoragePrefs {
public:
    StoragePrefs() = delete;

    // ---- set-up

    static QString _getUserId();
    // The cloud database that start-up opened (AppCloud); throws CloudException
    // ("unavailable") while none is open.
    static platform::cloud::CloudDb &_firestore();
    // One FIFO, non-reentrant lock for whole read-modify-write passes over the cached lists.
    static platform::AsyncMutex &_syncLock();

    // The current avatar's id as the avatar service answers it (the user document's
    // "currentAvatar"); a test may install another source. nullptr function puts it back.
    using CurrentAvatarIdSource = StorageContext::CurrentAvatarIdSource;
    static void setCurrentAvatarIdSource(CurrentAvatarIdSource source);
    static QCoro::Task<std::optional<QString>> _currentAvatarId();

    // "last_sync_journal", "last_sync_device", … or "last_sync_" + the collection.
    static QString _syncTimeKey(const QString &collection);
    static QCoro::Task<> _updateLastSyncTime(QString collection);
    // The device-entry watermark; none when absent or unreadable.
    static QCoro::Task<std::optional<EntryDate>> _getLastSyncTime();

    // Sign-out: the journal and device-entry caches and their stamps are not kept per person,
    // so they are removed here, and the device-entry listener stops.
    static void clearLocalCaches();

    // ---- device entries

    static QCoro::Task<> initializeSync();
    static QCoro::Task<> dispose();
    static QCoro::Task<QList<Json>> readDeviceEntries();
    static QCoro::Task<QList<Json>> readDeviceEntriesCacheOnly();
    static QCoro::Task<bool> isNetworkAvailable();
    // The merge step of the listener; throws StoragePrefsError("Failed to process device entries").
    static void _processDeviceEntries(const Json &incoming, platform::prefs::Prefs &prefs);
    // Whether the device-entry listener is live (tests, diagnostics).
    static bool isDeviceSyncActive();
    // The host name the network check resolves.
    static inline const QString &NetworkCheckHost = DeviceEntrySync::NetworkCheckHost;

    // ---- journal writes

    static constexpr const char *PendingTitle = JournalWriter::PendingTitle;

    static QCoro::Task<> addJournal(QList<Json> entries, std::optional<QString> avatarName);
    static QCoro::Task<> updateJournalEntry(Analysis entry, std::optional<QString> avatarName = std::nullopt,
                                            std::function<void(const QString &)> refused = {});
    static QCoro::Task<bool> deleteJournalEntry(QString entryId, EntryDate date, std::optional<QString> publicId);
    static bool isOwnJournalForm(const QString &id, const platform::cloud::CloudValue &form);
    static void journalFormSettled(const QString &id, const platform::cloud::CloudValue &form);
    // The cloud form of an entry record.
    static Json _processEntry(const Analysis &entry);
    static EntryDate normalizeDate(const EntryDate &date);
    // Never throws.
    static QCoro::Task<> _deleteJournalEmbedding(QString uid, QString embeddingId);

    // ---- journal reads

    static QCoro::Task<QList<Json>> readJournalByAvatar(std::optional<QString> avatarIdHint = std::nullopt);
    static QCoro::Task<QList<Json>> readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint = std::nullopt);
    static QCoro::Task<QList<Json>> readJournalCacheOnly();
    static QCoro::Task<std::optional<Analysis>> getEntryByPublicId(QString publicId);
    static Json _decryptEntry(const Json &entry);
    static Json _tryDecryptString(const Json &value);
    static QList<Json> _processEntriesForReading(const QList<Json> &entries);
    static int _entryQuality(const Json &entry);
    static platform::Timestamp _entryDate(const Json &entry);

    // ---- journal backup

    static QCoro::Task<Json> buildJournalBackupEnvelope();
    static QCoro::Task<QList<Json>> readLocalJournalNormalizedForExport();
    static QCoro::Task<JournalBackupRestoreSummary> restoreJournalFromBackup(bool eraseFirst, std::optional<QString> backupUid,
                                                                             QList<Json> entries);
    static Json _mergeJournalRestoreExtras(Json cloudForm, const Json &backupEntry);
    // Builds the envelope and writes it to path as the backup file (atomically).
    static QCoro::Task<> exportJournalBackup(QString path);

    // ---- current avatar and model choices

    static QCoro::Task<> cacheCurrentAvatarMap(Json avatar, QString uid);
    static QCoro::Task<> cacheCurrentAvatarName(QString name, std::optional<QString> forUid = std::nullopt);
    static QCoro::Task<std::optional<Json>> getCachedCurrentAvatarMap();
    static QCoro::Task<std::optional<QString>> getCachedCurrentAvatarName();
    static QCoro::Task<std::optional<QString>> _getCurrentAvatarName();
    static QCoro::Task<> clearCurrentAvatarCache(QString uid);
    static QCoro::Task<> saveSelectedAiModel(QString modelId);
    static QCoro::Task<std::optional<QString>> getSelectedAiModel();
    static QCoro::Task<> saveReasoningEffort(QString modelId, std::optional<QString> level);
    static QCoro::Task<Json> getReasoningEfforts();

    // ---- JSON-safe values

    // Levels below this depth become null.
    static constexpr int JsonSafeMaxDepth = StorageJsonSafe::MaxDepth;

    // Timestamps → epoch milliseconds, references → path, geo points → {"latitude","longitude"},
    // dates → UTC ISO-8601, maps → text keys, sets and lists → lists, anything else → its text.
    static Json toJsonSafeValue(const platform::cloud::CloudValue &value, int depth = 0);
    static Json toJsonSafeValue(const QVariant &value, int depth = 0);
    static Json toJsonSafeValue(const Json &value, int depth = 0);

    static Json toJsonSafeMap(const platform::cloud::CloudMap &map);
    static Json toJsonSafeMap(const QVariantMap &map);
    static Json toJsonSafeMap(const Json &map);

    // ---- avatar-chat conversations (AvatarChatStore)

    static QCoro::Task<> sync_conversations(bool force, QString uid);
    static Json readAllConversationsLocal(const QString &uid);
    static void saveAllConversationsLocal(const Json &records, const QString &uid);
    static QCoro::Task<> addMessageToConversation(QString conversationId, Json message, QString uid);
    static Json sanitizeFirestoreData(const platform::cloud::CloudValue &value);
};

} // namespace qh
