/*
 * Keeps the state around notification taps and connects the service to the notifier, the messaging
 * project and the registry. A tap that comes before startup is complete waits in a single pending
 * slot, and a bounded series of timed attempts later takes it out and routes it. Notifications for
 * finished agent turns are built here with the same payload fields that the routing code reads, so
 * a tap on one follows the ordinary path. The network coroutines catch standard exceptions and log
 * them, so a failed logout cleanup or probe does not throw into its caller.
 */
#include "services/notification/notification_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/net/headers.h"
#include "platform/prefs/prefs.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "platform/channels/method_channel.h"
#include "platform/registry/registry.h"
#include "platform/json_fields.h"
#include "services/notification/agent_dock_opener.h"
#include "services/notification/notification_routes.h"
#include "platform/log/log_folder.h"

namespace qh {

namespace {
constexpr int MaxAttempts = 12;
constexpr platform::Micros RetryInterval = std::chrono::milliseconds(150);
// In bytes, which is 256 KiB; tapLog rotates the file once it is larger than this.
constexpr qint64 TapLogLimit = 262144;

// The fields are filled by position: id, title, text input, button title, placeholder. A plain
// button leaves the last two empty, and initialize passes those on for text inputs alone.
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

// Looked up on each call, so a table registered later is found. The pointer is not owned and may
// be null; callers test it, and coroutines should ask again after a wait.
NotificationRoutes *NotificationService::routes() const {
    return platform::Registry::instance().tryFind<NotificationRoutes>().get();
}

// The one table of buttons per category, which initialize registers with the executable. The order
// in each list is the order in which its actions are sent.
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

// Takes the topic by value so that it survives suspension. Failures are logged here, so
// cleanupUserTokens still goes on to delete the token after a failed unsubscribe.
QCoro::Task<> NotificationService::unsubscribeFromTopic(QString topic) {
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project) throw std::runtime_error("no messaging service");
        co_await project->messaging().unsubscribeFromTopic(std::move(topic));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error unsubscribing from topic: ") + QString::fromUtf8(e.what());
    }
}

// Has to run while the user is still signed in, because the uid names both the database path and
// the topic. Without a project, a stored token or a user it does nothing.
QCoro::Task<> NotificationService::cleanupUserTokens() {
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project) co_return;
        const std::optional<QString> token = project->messaging().storedToken();
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        const QString uid = auth && auth->currentUser() ? auth->currentUser()->uid : QString();
        if (!token || token->isEmpty() || uid.isEmpty()) co_return;
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not available");
        // The token is the id of the device document, so the record is removed before the token
        // itself is deleted. If this removal throws, the two steps below are skipped.
        co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("devices")).doc(*token).remove();
        qDebug().noquote() << QStringLiteral("FCM token removed for user ") + uid + QStringLiteral(" during logout");
        co_await unsubscribeFromTopic(uid);
        co_await project->messaging().deleteToken();
        qDebug().noquote() << QStringLiteral("FCM token deleted from device during logout");
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error cleaning up user tokens: ") + QString::fromUtf8(e.what());
    }
}

bool NotificationService::isContextProbe(const Json &data) { return json::text(data, "type").trimmed() == u"context_probe"; }

QCoro::Task<> NotificationService::handleContextProbe() {
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser()) co_return;
        auto heading = ApiClient::getAuthHeaders();
        const ApiClient::Headers headers = co_await std::move(heading);
        const QByteArray authorization = platform::net::headerValue(headers, "Authorization");
        // "Bearer" with nothing after it means there is no token, so the probe ends before it
        // sends anything.
        if (authorization.isEmpty() || authorization.trimmed() == "Bearer") co_return;
        Json event{{"type", "probe_response"}};
        const QString location = platform::prefs::Prefs::instance().getString(QStringLiteral("user_current_location"), QString());
        // The stored text is latitude, then longitude: "10.5, 20" gives 10.5 and 20.0. Without a
        // comma the event goes out with no position; with a comma but a part that is not a number,
        // nothing is sent.
        if (location.contains(u',')) {
            const QStringList parts = location.split(u',');
            bool latOk = false, lonOk = false;
            const double latitude = parts[0].trimmed().toDouble(&latOk), longitude = parts[1].trimmed().toDouble(&lonOk);
            if (!latOk || !lonOk) throw std::runtime_error("the stored position is not a number");
            event["latitude"] = latitude;
            event["longitude"] = longitude;
        }
        auto posting = ApiClient::post(QStringLiteral("/api/v1/context-signals/event"), std::move(event), {}, std::chrono::seconds(10));
        (void)co_await std::move(posting);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("📡 [NOTIFICATION] context probe failed: ") + QString::fromUtf8(e.what());
    }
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
                // The extra members are set for text inputs alone, so a plain button sends just
                // its id and title.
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
        // The notifier may outlive the service, so the handler holds a guarded pointer and ignores
        // taps that come after the service is gone.
        localNotifier().setTapHandler([self](const platform::DesktopNotifier::Response &response) {
            if (self) self->handleNotificationTap(response);
        });
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error initializing notification service:" << QString::fromUtf8(e.what());
    }
    // Nothing above awaits, so this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<bool> NotificationService::checkIOSPendingColdStartTap() { co_return false; }

// Null selects the default notifier. The pointer is not owned: a notifier passed in has to live as
// long as the service may use it. The tap handler is set again because it belongs to the notifier,
// not to the service.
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
    if (auto dock = platform::Registry::instance().tryFind<AgentDockOpener>()) dock->openAgent();
}

// Takes data that is already parsed, and neither checks for duplicates nor reports the click,
// unlike processNotificationPayload.
void NotificationService::handleTap(const Json &payload) {
    if (!_startupNavigationComplete) {
        _pending = payload;
        return;
    }
    processNotificationData(payload);
}

void NotificationService::checkPendingNavigationWithRetry() {
    // Raising the number retires an earlier series: its waiting attempts still carry the old value
    // and return at once, so two series do not run side by side.
    const int generation = ++_generation;
    // The first try runs from the event loop, as a microtask would.
    QTimer::singleShot(0, this, [this, generation] { attempt(1, generation); });
}

bool NotificationService::checkAndExecutePendingNavigation() {
    if (!_pending) return false;
    const Json data = *_pending;
    // The slot is emptied before the routing, which may itself store a new pending navigation;
    // clearing it afterwards would lose that one. True means something was taken from the slot,
    // not that a screen opened.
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
    // The handle is kept so that the destructor can cancel the timer, whose callback uses `this`.
    _retry = platform::Clock::current().singleShot(RetryInterval,
                                                   [this, number, generation] { attempt(number + 1, generation); });
}

// Empty options are left out. With conversation "c1" alone a tap opens that thread; with a loop id
// added, the agent_ping branch opens approvals instead.
Json NotificationService::turnCompletedPayload(const QString &conversationId, const std::optional<QString> &loopId,
                                               const std::optional<QString> &route) {
    Json payload{{"type", "agent_ping"}, {"source", "local"}, {"conversationId", conversationId.toStdString()}};
    if (loopId && !loopId->isEmpty()) payload["loop_id"] = loopId->toStdString();
    if (route && !route->isEmpty()) payload["route"] = route->toStdString();
    return payload;
}

// Derives a stable number from the id, so the same conversation gets the same key each time. The
// sums wrap as unsigned arithmetic and the mask keeps 30 bits. For "A" (65) the loop goes 65,
// 66625, 65616, and the result is 33620976. Different ids can still share a key, and an empty id
// gives 0.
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
        // Passing null keeps the default notifier but installs the tap handler, so a tap works
        // even if initialize has not run.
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
    return platform::log::logPath(QStringLiteral("notifications.log"));
}

void NotificationService::tapLog(const QString &message) {
    const QString path = tapLogPath();
    if (!platform::log::makeLogFolder()) return;
    QFile file(path);
    if (file.exists() && file.size() > TapLogLimit) {
        // One old copy is kept. It has to be removed first because QFile::rename does not
        // overwrite an existing file.
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    // Limits the log to its owner; this is applied at each write, so a file newly created after a
    // rotation gets it too.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + message + QLatin1Char('\n');
    file.write(line.toUtf8());
    file.flush();
}

} // namespace qh
