#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/entry_date.h"

namespace qh::platform {
class AsyncMutex;
}
namespace qh::platform::cloud {
class CloudDb;
}

namespace qh {

// What every part of the local store shares: the signed-in person, the cloud database, the one
// lock for read-modify-write passes over the cached lists, the current avatar's id and the sync
// stamps. The lock and the avatar-id source are process state held by the registry.
class StorageContext {
public:
    StorageContext() = delete;

    static QString _getUserId();
    // The cloud database that start-up opened (AppCloud); throws CloudException
    // ("unavailable") while none is open.
    static platform::cloud::CloudDb &_firestore();
    // One FIFO, non-reentrant lock for whole read-modify-write passes over the cached lists.
    static platform::AsyncMutex &_syncLock();

    // The current avatar's id as the avatar service answers it (the user document's
    // "currentAvatar"); a test may install another source. nullptr function puts it back.
    using CurrentAvatarIdSource = std::function<QCoro::Task<std::optional<QString>>()>;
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
};

} // namespace qh
