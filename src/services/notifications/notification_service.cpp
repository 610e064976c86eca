/*
 * Opens the agent chat through the registered service, whose openAgentNow may be overridden, or
 * through a temporary one that opens the dock.
 */
#include "services/notifications/notification_service.h"

#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "services/dock/agent_dock_controller.h"

namespace qh {

NotificationService::NotificationService(QObject *parent) : QObject(parent) {}
NotificationService::~NotificationService() = default;

void NotificationService::openAgent() {
    if (auto service = platform::Registry::instance().tryFind<NotificationService>()) {
        service->openAgentNow();
        return;
    }
    // The temporary can go at once: openAgentNow only starts the dock's task and does not wait for
    // it.
    NotificationService fallback;
    fallback.openAgentNow();
}

void NotificationService::openAgentNow() {
    // On the desktop the agent destination is the dock.
    AgentDockController::ensureRegistered();
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[notify] open agent"));
}

} // namespace qh
