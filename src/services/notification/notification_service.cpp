#include "services/notification/notification_service.h"

#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include <QDebug>
#include <QTimer>
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "desktop/agent/agent_dock_controller.h"
#include "platform/os/desktop_notifier.h"

namespace qh {

NotificationService::NotificationService(QObject *parent) : QObject(parent) {}
// The retry timer's callback holds `this`: it must not fire after the service is gone.
NotificationService::~NotificationService() { _retry.cancel(); }

void NotificationService::openAgent() {
    instance().openAgentNow();
}

void NotificationService::openAgentNow() {
    // On the desktop the agent destination is the dock.
    AgentDockController::ensureRegistered();
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[notify] open agent"));
}

namespace {
constexpr int MaxAttempts = 12;
constexpr platform::Micros RetryInterval = std::chrono::milliseconds(150);
} // namespace

NotificationService &NotificationService::instance() {
    platform::Registry &registry = platform::Registry::instance();
    if (auto service = registry.tryFind<NotificationService>()) return *service;
    // Under its own tag, so that the subsystem's instance can still be registered later.
    return *registry.obtain<NotificationService>(platform::PutOptions{.tag = QStringLiteral("default"), .permanent = true});
}

QCoro::Task<> NotificationService::initialize() { co_return; }

QCoro::Task<bool> NotificationService::checkIOSPendingColdStartTap() { co_return false; }

void NotificationService::handleTap(const Json &payload) {
    if (!_startupNavigationComplete) {
        _pending = payload;
        return;
    }
    route(payload);
}

bool NotificationService::route(const Json &payload) {
    const auto it = payload.find("_deepLinkRoute");
    if (it == payload.end() || !it->is_string() || it->get<std::string>().empty()) return false;
    platform::Navigator::instance().push(QString::fromStdString(it->get<std::string>()));
    return true;
}

void NotificationService::checkPendingNavigationWithRetry() {
    const int generation = ++_generation;
    // The first try runs from the event loop, as a microtask would.
    QTimer::singleShot(0, this, [this, generation] { attempt(1, generation); });
}

void NotificationService::attempt(int number, int generation) {
    if (generation != _generation) return;
    if (_pending) {
        const Json payload = *_pending;
        _pending.reset();
        if (route(payload)) {
            qDebug().noquote() << "📬 [NOTIFICATION] Pending navigation executed on attempt" << number;
        }
        return;
    }
    if (number >= MaxAttempts) return;
    _retry = platform::Clock::current().singleShot(RetryInterval,
                                                   [this, number, generation] { attempt(number + 1, generation); });
}

Json NotificationService::turnCompletedPayload(const QString &conversationId, const std::optional<QString> &loopId,
                                               const std::optional<QString> &route) {
    Json payload{{"type", "agent_ping"}, {"source", "local"}, {"conversationId", conversationId.toStdString()}};
    if (loopId) payload["loop_id"] = loopId->toStdString();
    if (route) payload["route"] = route->toStdString();
    return payload;
}

quint32 NotificationService::turnNotificationKey(const QString &conversationId) {
    // Positive and stable across runs (qHash is seeded per process).
    quint32 h = 2166136261u;
    for (const QChar c : conversationId) h = (h ^ c.unicode()) * 16777619u;
    return (h & 0x7fffffffu) | 1u;
}

void NotificationService::showTurnCompletedLocally(const QString &body, const QString &conversationId, const QString &title,
                                                   const std::optional<QString> &loopId,
                                                   const std::optional<QString> &route) {
    try {
        NotificationService &service = instance();
        platform::DesktopNotifier *notifier = service._localNotifier ? service._localNotifier : &platform::DesktopNotifier::instance();
        notifier->setTapHandler([](const Json &payload) { NotificationService::instance().handleTap(payload); });
        notifier->show({turnNotificationKey(conversationId), title, body, turnCompletedPayload(conversationId, loopId, route)});
    } catch (const std::exception &e) {
        qDebug().noquote() << "[notify] turn notification failed:" << e.what();
    }
}

} // namespace qh
