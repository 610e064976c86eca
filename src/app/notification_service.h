#pragma once
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What start-up and the splash use of the notifications: the start-up navigation mark, the
// one stored tap of a notification opened before that mark, and its later execution.
class NotificationService {
public:
    static NotificationService &instance();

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

    void resetForTesting();

private:
    // True when the payload was routed.
    static bool route(const Json &payload);
    void attempt(int number, int generation);

    bool _startupNavigationComplete = false;
    std::optional<Json> _pending;
    int _generation = 0;
};

} // namespace qh
