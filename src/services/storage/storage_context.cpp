/*
 * Gives the local store one place to reach the uid, the cloud database, the sync lock, the current
 * avatar's id and the sync stamps. The lock and the avatar-id source sit in one process-wide state
 * object. Stamps are preference entries named by _syncTimeKey: _updateLastSyncTime writes one for
 * any collection, while _getLastSyncTime reads just the device-entry stamp. At sign-out,
 * clearLocalCaches stops the listener and removes the caches.
 */
#include "services/storage/storage_context.h"
#include <QHash>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"
#include "services/storage/device_entry_sync.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

namespace sd = storage_detail;
using platform::cloud::CloudDb;
using platform::cloud::CloudValue;
using platform::prefs::Prefs;

namespace {

// One instance serves the process, so all callers of _syncLock() wait on the same mutex.
struct StorageProcessState {
    platform::AsyncMutex syncLock;
    StorageContext::CurrentAvatarIdSource currentAvatarIdSource;  // none: the current-avatar service
};

StorageProcessState &storageProcessState() { return platform::processInstance<StorageProcessState>(); }

} // namespace

QString StorageContext::_getUserId() { return SignedInUser::uid(); }

CloudDb &StorageContext::_firestore() {
    if (CloudDb *db = AppCloud::db()) return *db;
    throw platform::cloud::CloudException(platform::cloud::CloudService::Database, platform::cloud::codes::Unavailable,
                                          QStringLiteral("The cloud database is not open"));
}

// Code that holds this lock must not await anything that takes it again, or it waits for itself
// forever.
platform::AsyncMutex &StorageContext::_syncLock() { return storageProcessState().syncLock; }

void StorageContext::setCurrentAvatarIdSource(CurrentAvatarIdSource source) {
    storageProcessState().currentAvatarIdSource = std::move(source);
}

QCoro::Task<std::optional<QString>> StorageContext::_currentAvatarId() {
    // An empty function tests false, which is how setting nullptr brings the avatar service back.
    if (const CurrentAvatarIdSource &source = storageProcessState().currentAvatarIdSource) return source();
    return CurrentAvatarService::currentAvatarIdOnce();
}

QString StorageContext::_syncTimeKey(const QString &collection) {
    // These names are keys of stored preferences; changing one would orphan the stamps already
    // saved under it.
    static const QHash<QString, QString> keys = {
        {QStringLiteral("journal_entries"), QStringLiteral("last_sync_journal")},
        {QStringLiteral("device_entries"), QStringLiteral("last_sync_device")},
        {QStringLiteral("vr_entries"), QStringLiteral("last_sync_vr")},
        {QStringLiteral("analysis_chat_history"), QStringLiteral("last_sync_analysis_chat")},
        {QStringLiteral("general_chat_history"), QStringLiteral("last_sync_general_chat")},
    };
    // An unlisted "notes" gives "last_sync_notes", whereas the listed "vr_entries" gives
    // "last_sync_vr", not "last_sync_vr_entries".
    return keys.value(collection, QStringLiteral("last_sync_") + collection);
}

QCoro::Task<> StorageContext::_updateLastSyncTime(QString collection) {
    try {
        Prefs::instance().setString(_syncTimeKey(collection),
                                    platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto));
    } catch (const std::exception &e) {
        // The failure goes no further than the log, so a sync pass is not undone by a stamp that
        // could not be written.
        qCWarning(lcStoragePrefs).noquote() << "Failed to update sync time: " + sd::what(e);
    }
    co_return;
}

QCoro::Task<std::optional<EntryDate>> StorageContext::_getLastSyncTime() {
    const auto stored = Prefs::instance().getString(sd::DeviceSyncKey);
    if (!stored) co_return std::nullopt;
    const auto date = EntryDate::parse(*stored);
    // After this warning the empty date is returned, so the caller sees the same as when no stamp
    // exists.
    if (!date) qCWarning(lcStoragePrefs).noquote() << "Failed to get last sync time: Invalid date format: " + *stored;
    co_return date;
}

void StorageContext::clearLocalCaches() {
    // The listener stops before the keys are removed, so it is no longer active while the caches
    // are cleared.
    DeviceEntrySync::stopListening();
    Prefs &prefs = Prefs::instance();
    // The model and reasoning-effort choices are not listed, because their keys carry the uid and
    // so stay apart per person.
    for (const char *key : {"entries", "last_sync_journal", "deviceEntries", "last_sync_device"})
        prefs.remove(QString::fromLatin1(key));
}

} // namespace qh
