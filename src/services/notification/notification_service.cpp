#include "services/notification/notification_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>
#include "platform/async/fire_and_forget.h"
#include "platform/channels/method_channel.h"
#include "platform/registry/registry.h"
#include "platform/json_fields.h"
#include "desktop/agent/agent_dock_controller.h"
#include "services/notification/notification_routes.h"

namespace qh {

namespace {
constexpr int MaxAttempts = 12;
constexpr platform::Micros RetryInterval = std::chrono::milliseconds(150);
constexpr qint64 TapLogLimit = 262144;

platform::DesktopNotifier::Action button(const char *id, const QString &title) {
    return {QString::fromLatin1(id), title, false, {}, {}};
}
platform::DesktopNotifier::Action replyField() {
    return {QStringLiteral("reply_input"), QStringLiteral("Reply"), true, QStringLiteral("Send"), QStringLiteral("Message…")};
}
const QString kHeart = QStringLiteral("❤️");
} // namespace

NotificationService::NotificationService(QObject *parent) : QObject(parent) {}
// The retry timer's callback holds `this`: it must not fire after the service is gone.
NotificationService::~NotificationService() { _retry.cancel(); }

NotificationService &NotificationService::instance() {
    platform::Registry &registry = platform::Registry::instance();
    if (auto service = registry.tryFind<NotificationService>()) return *service;
    // Under its own tag, so that the subsystem's instance can still be registered later.
    return *registry.obtain<NotificationService>(platform::PutOptions{.tag = QStringLiteral("default"), .permanent = true});
}

NotificationRoutes *NotificationService::routes() const {
    return platform::Registry::instance().tryFind<NotificationRoutes>().get();
}

QList<NotificationService::Category> NotificationService::categories() {
    return {
        {QStringLiteral("default"), {}},
        {QStringLiteral("journal"), {button("open_journal", QStringLiteral("Open Journal")), replyField(), button("react_love", kHeart)}},
        {QStringLiteral("idea"), {button("make_idea", QStringLiteral("Make it")), replyField(), button("react_love", kHeart)}},
        {QStringLiteral("conversation"), {replyField(), button("react_love", kHeart), button("react_miss", QStringLiteral("👎"))}},
        {QStringLiteral("music"), {button("open_music", QStringLiteral("▶ Play")), button("react_love", kHeart)}},
        {QStringLiteral("process"), {button("review_drafts", QStringLiteral("Review")), button("dismiss", QStringLiteral("Later"))}},
        {QStringLiteral("reminder"), {button("open_journal", QStringLiteral("Open Journal")), button("snooze", QStringLiteral("In 1 hour"))}},
    };
}

QCoro::Task<> NotificationService::initialize() {
    try {
        QPointer<NotificationService> self(this);
        // The executable keeps the table; a missing end only costs the buttons.
        const platform::channels::MethodChannel channel(QStringLiteral("quarnhold/notification_categories"));
        for (const Category &c : categories()) {
            QVariantList actions;
            for (const platform::DesktopNotifier::Action &a : c.actions) {
                QVariantMap record{{QStringLiteral("id"), a.id}, {QStringLiteral("title"), a.title}};
                if (a.textInput) {
                    record.insert(QStringLiteral("input"), true);
                    record.insert(QStringLiteral("buttonTitle"), a.buttonTitle);
                    record.insert(QStringLiteral("placeholder"), a.placeholder);
                }
                actions.append(record);
            }
            channel.invokeMethodAndForget(QStringLiteral("register"),
                                          QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("actions"), actions}});
        }
        localNotifier().setTapHandler([self](const platform::DesktopNotifier::Response &response) {
            if (self) self->handleNotificationTap(response);
        });
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error initializing notification service:" << QString::fromUtf8(e.what());
    }
    co_return;
}

QCoro::Task<bool> NotificationService::checkIOSPendingColdStartTap() { co_return false; }

void NotificationService::setLocalNotifier(platform::DesktopNotifier *notifier) {
    _localNotifier = notifier;
    QPointer<NotificationService> self(this);
    localNotifier().setTapHandler([self](const platform::DesktopNotifier::Response &response) {
        if (self) self->handleNotificationTap(response);
    });
}

platform::DesktopNotifier &NotificationService::localNotifier() {
    return _localNotifier ? *_localNotifier : platform::DesktopNotifier::instance();
}

void NotificationService::openAgent() { instance().openAgentNow(); }

void NotificationService::openAgentNow() {
    if (routeOnDesktop(QStringLiteral("agent"))) return;
    // Without the shell the agent destination is the dock.
    AgentDockController::ensureRegistered();
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[notify] open agent"));
}

void NotificationService::handleTap(const Json &payload) {
    if (!_startupNavigationComplete) {
        _pending = payload;
        return;
    }
    processNotificationData(payload);
}

void NotificationService::checkPendingNavigationWithRetry() {
    const int generation = ++_generation;
    // The first try runs from the event loop, as a microtask would.
    QTimer::singleShot(0, this, [this, generation] { attempt(1, generation); });
}

bool NotificationService::checkAndExecutePendingNavigation() {
    if (!_pending) return false;
    const Json data = *_pending;
    _pending.reset();
    const QString route = json::string(data, "_deepLinkRoute");
    if (!route.isEmpty()) handleDeepLinkRoute(route, data);
    else processNotificationData(data);
    return true;
}

void NotificationService::attempt(int number, int generation) {
    if (generation != _generation) return;
    if (checkAndExecutePendingNavigation()) {
        qDebug().noquote() << "📬 [NOTIFICATION] Pending navigation executed on attempt" << number;
        return;
    }
    if (number >= MaxAttempts) return;
    _retry = platform::Clock::current().singleShot(RetryInterval,
                                                   [this, number, generation] { attempt(number + 1, generation); });
}

Json NotificationService::turnCompletedPayload(const QString &conversationId, const std::optional<QString> &loopId,
                                               const std::optional<QString> &route) {
    Json payload{{"type", "agent_ping"}, {"source", "local"}, {"conversationId", conversationId.toStdString()}};
    if (loopId && !loopId->isEmpty()) payload["loop_id"] = loopId->toStdString();
    if (route && !route->isEmpty()) payload["route"] = route->toStdString();
    return payload;
}

quint32 NotificationService::turnNotificationKey(const QString &conversationId) {
    quint32 h = 0;
    for (const QChar c : conversationId) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h & 0x3fffffffu;
}

void NotificationService::showTurnCompletedLocally(const QString &body, const QString &conversationId, const QString &title,
                                                   const std::optional<QString> &loopId,
                                                   const std::optional<QString> &route) {
    try {
        NotificationService &service = instance();
        if (!service._localNotifier) service.setLocalNotifier(nullptr);  // the handler on the default notifier
        platform::DesktopNotifier::Notification n;
        n.key = turnNotificationKey(conversationId);
        n.title = title;
        n.body = body;
        n.payload = turnCompletedPayload(conversationId, loopId, route);
        service.localNotifier().show(n);
        qDebug().noquote() << "📬 [NOTIFICATION] announced a finished turn locally for" << conversationId;
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [NOTIFICATION] local turn announcement failed:" << QString::fromUtf8(e.what());
    }
}

QString NotificationService::tapLogPath() {
    QString root = qEnvironmentVariable("LOCALAPPDATA");
    if (root.isEmpty()) root = qEnvironmentVariable("HOME");
    if (root.isEmpty()) root = QDir::currentPath();
    return root + QStringLiteral("/Quarnhold/notifications.log");
}

void NotificationService::tapLog(const QString &message) {
    const QString path = tapLogPath();
    QFile file(path);
    if (file.exists() && file.size() > TapLogLimit) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + message + QLatin1Char('\n');
    file.write(line.toUtf8());
    file.flush();
}

} // namespace qh
