/*
 * Obtains the combined user id for a generation request from the registered home controller. It
 * loads the avatar if none is cached, asks for the id, and forces one reload if the id has no
 * underscore. Standard exceptions are logged and answered with the fallback.
 */
#include "base/api/home_controller_port.h"

#include <QDebug>
#include "platform/registry/registry.h"

namespace qh {

QCoro::Task<QString> HomeControllerPort::combinedUserIdFor(QString fallback, QString work) {
    try {
        auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!home) co_return fallback;
        if (!home->hasCurrentAvatar()) {
            qDebug().noquote() << "Avatar not loaded. Loading avatar before " + work + " generation...";
            auto loading = home->getCurrentAvatar();
            co_await std::move(loading);
        }
        QString combined = home->getCombinedUserId();
        // The underscore marks an id with an avatar part: "u1_a9" is returned at once, "u1"
        // triggers the reload.
        if (combined.contains(u'_')) co_return combined;
        qDebug().noquote() << "Warning: Combined ID format incorrect. Trying to force avatar reload...";
        auto reloading = home->getCurrentAvatar(true);
        co_await std::move(reloading);
        combined = home->getCombinedUserId();
        qDebug().noquote() << (combined.contains(u'_') ? "Successfully obtained combined ID after reload"
                                                       : "Error: Still unable to get proper combined ID format after reload");
        // After the reload an id without an avatar part is still returned; the fallback replaces
        // only an empty one.
        co_return combined.isEmpty() ? fallback : combined;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting combined userId: " + QString::fromUtf8(e.what());
    }
    co_return fallback;
}

} // namespace qh
