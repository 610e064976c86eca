/*
 * Stands in for the app's side of notification routing: its constructor fills a NotificationRoutes
 * with lambdas that append one line per call to a shared list, then registers it for the service
 * to find. Tests compare that list, which also shows the order of the steps. Callbacks not filled
 * here, such as dataForToast and answerDeviceAsk, are set by a test through the public routes
 * pointer.
 */
#pragma once
#include <QStringList>
#include <memory>
#include "platform/registry/registry.h"
#include "services/notification/notification_routes.h"

namespace qh::test {

// The shell, the agent chat and the link opener as the routing reaches them, recording each
// step as one line ("go journal", "load c1", "drawer q|a|c", "url https://…").
struct RecordingRoutes {
    QStringList steps;
    std::shared_ptr<NotificationRoutes> routes = std::make_shared<NotificationRoutes>();

    RecordingRoutes() {
        // The lambdas keep this address, so the object must stay where it was built; a copy's
        // steps would stay empty.
        auto *log = &steps;
        routes->go = [log](const QString &d) { *log << "go " + d; return true; };
        routes->loadConversation = [log](QString id, QString) -> QCoro::Task<> { *log << "load " + id; co_return; };
        routes->seedAgentChat = [log](const QString &t) { *log << "seed " + t; };
        routes->submitToAgentChat = [log](const QString &t) { *log << "submit " + t; };
        routes->openDrawer = [log](const QString &q, const QString &a, const QString &c) { *log << "drawer " + q + "|" + a + "|" + c; return true; };
        routes->showNotice = [log](const QString &t, const QString &) { *log << "notice " + t; };
        routes->refreshThreads = [log]() -> QCoro::Task<> { *log << "refresh threads"; co_return; };
        routes->openUrl = [log](const QString &l) { *log << "url " + l; return true; };
        routes->surfaceWindow = [log] { *log << "surface"; };
        routes->openDeviceAsk = [log](const QString &id) { *log << "ask " + id; return true; };
        routes->focusMusic = [log](const QVariantMap &args) { *log << "focus " + args.value("musicId").toString(); };
        routes->prepareAvatarChat = [log] { *log << "clear avatar chat"; };
        routes->createLoop = [log](QString title, QString, int minutes) -> QCoro::Task<bool> {
            *log << QStringLiteral("create %1 +%2").arg(title).arg(minutes);
            co_return true;
        };
        routes->snoozeLoop = [log](QString id, int minutes) -> QCoro::Task<bool> {
            *log << QStringLiteral("snooze %1 +%2").arg(id).arg(minutes);
            co_return true;
        };
        platform::Registry::instance().put(routes, {.permanent = true});
    }
    // Takes the routes out of the registry before steps is destroyed, as a later call would write
    // through a dangling pointer.
    ~RecordingRoutes() { platform::Registry::instance().remove<NotificationRoutes>({}, true); }
};

} // namespace qh::test
