#pragma once
#include <QObject>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh::platform {
class DesktopNotifier;
}

namespace qh {

// The notification service's entry points that start-up, the splash and the shared controls
// call: the start-up navigation mark, the one stored tap of a notification opened before that
// mark and its later execution, and opening the agent. The notifications subsystem registers
// its own instance; without one, the process-wide default answers (openAgent goes to the dock).
// Still to come: notification categories, routing by type, server reports and the history entries.
class NotificationService : public QObject {
    Q_OBJECT
public:
    explicit NotificationService(QObject *parent = nullptr);
    ~NotificationService() override;

    // The registered instance, else the process-wide default (a permanent registry entry).
    static NotificationService &instance();

    // Opens the agent chat with no conversation and no initial message. Started, not awaited.
    static void openAgent();

    QCoro::Task<> initialize();
    // Always false here: no platform hands over a cold-start tap on the desktop.
    QCoro::Task<bool> checkIOSPendingColdStartTap();

    void markStartupNavigationComplete() { _startupNavigationComplete = true; }
    bool isStartupNavigationComplete() const { return _startupNavigationComplete; }

    // A tapped notification: stored (the newest wins) until start-up navigation is complete,
    // routed at once afterwards.
    void handleTap(const Json &payload);
    bool hasPendingNavigation() const { return _pending.has_value(); }

    // Tries now, then every 150 ms, 12 attempts in all, to route the stored tap.
    void checkPendingNavigationWithRetry();

    // A finished agent turn the person did not watch: one notification per thread (a newer one
    // replaces it), whose tap comes back through handleTap. Failures are logged.
    static void showTurnCompletedLocally(const QString &body, const QString &conversationId, const QString &title,
                                         const std::optional<QString> &loopId = std::nullopt,
                                         const std::optional<QString> &route = std::nullopt);
    // The payload a local turn notification carries.
    static Json turnCompletedPayload(const QString &conversationId, const std::optional<QString> &loopId,
                                     const std::optional<QString> &route);
    // The notification key of a thread: the same thread always gets the same key.
    static quint32 turnNotificationKey(const QString &conversationId);
    // Where local notifications go; the desktop's notification server unless set.
    void setLocalNotifier(platform::DesktopNotifier *notifier) { _localNotifier = notifier; }

protected:
    virtual void openAgentNow();

private:
    // True when the payload was routed.
    static bool route(const Json &payload);
    void attempt(int number, int generation);

    bool _startupNavigationComplete = false;
    std::optional<Json> _pending;
    int _generation = 0;
    platform::TimerHandle _retry;
    platform::DesktopNotifier *_localNotifier = nullptr;
};

} // namespace qh
