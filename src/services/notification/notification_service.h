#pragma once
#include <QObject>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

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

protected:
    virtual void openAgentNow();

private:
    // True when the payload was routed.
    static bool route(const Json &payload);
    void attempt(int number, int generation);

    bool _startupNavigationComplete = false;
    std::optional<Json> _pending;
    int _generation = 0;
};

} // namespace qh
