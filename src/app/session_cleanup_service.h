#pragma once
#include <QDebug>
#include <exception>
#include <qcorotask.h>
#include "platform/registry/registry.h"

namespace qh {

// Forgets what the running application holds for the person who is leaving: awaited by the
// ways out of an account before they sign out of the cloud authentication. The stores on disk,
// the database cache and the authentication are the callers' to clear.
class SessionCleanupService {
public:
    SessionCleanupService() = delete;

    static constexpr std::chrono::milliseconds SettlingPause{150};

    // Never fails; completes after the reset and a 150 ms settling pause.
    static QCoro::Task<> resetAllUserState();

    // Removes the registered entry of T even when it is permanent; a failure is logged.
    template <class T>
    static void _safeDelete() {
        platform::Registry &registry = platform::Registry::instance();
        const QString name = platform::Registry::typeName<T>();
        try {
            if (!registry.isRegistered<T>()) return;
            registry.remove<T>({}, true);
            qDebug().noquote() << "[SessionCleanup] Deleted " + name;
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SessionCleanup] Could not delete " + name + ": " + QString::fromUtf8(e.what());
        } catch (...) {
            qDebug().noquote() << "[SessionCleanup] Could not delete " + name + ": unknown error";
        }
    }
};

} // namespace qh
