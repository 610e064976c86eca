#pragma once
#include <QList>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::cloud {
class QuerySnapshot;
}
namespace qh::platform::prefs {
class Prefs;
}

namespace qh {

// The signed-in person's device entries: a listener on the cloud's recent device documents and
// a pull by day range, both merged into the local cache under the sync lock. The listener is
// person state held by the registry, so sign-out drops it.
class DeviceEntrySync {
public:
    DeviceEntrySync() = delete;

    static QCoro::Task<> initializeSync();
    static QCoro::Task<> dispose();
    // Forgets the listener (sign-out).
    static void stopListening();
    static QCoro::Task<QList<Json>> readDeviceEntries();
    static QCoro::Task<QList<Json>> readDeviceEntriesCacheOnly();
    static QCoro::Task<bool> isNetworkAvailable();
    // The merge step of the listener; throws StoragePrefsError("Failed to process device entries").
    static void _processDeviceEntries(const Json &incoming, platform::prefs::Prefs &prefs);
    // Whether the device-entry listener is live (tests, diagnostics).
    static bool isDeviceSyncActive();
    // The host name the network check resolves: the cloud's own, which runs on this computer,
    // so a machine without outside name resolution still syncs with it.
    static inline const QString NetworkCheckHost = QStringLiteral("localhost");

private:
    static QCoro::Task<> handleDeviceSnapshot(platform::cloud::QuerySnapshot snapshot);
};

} // namespace qh
