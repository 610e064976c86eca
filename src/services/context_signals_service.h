#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Context signals sent to the product server when the app opens and goes to the background.
// Health and stillness reading have nothing to read on the desktop; what is left is the
// events themselves. One per process (processInstance).
// Still to come: the stored position, the 8-second limit, and the one-time health and motion asks.
class ContextSignalsService {
public:
    static ContextSignalsService &instance();

    // Once per process: runs onAppResumed.
    void init();
    // At most once a minute: posts {"type": "app_open", "first_of_day", ...}.
    void onAppResumed();
    // When signed in: posts {"type": "app_background"}.
    void onAppBackgrounded();

    // The event's body for an open now: "first_of_day" from "ctx_last_open_day", which it
    // moves to today.
    static Json openEvent();

    // Sends one event; the product server client unless replaced.
    std::function<QCoro::Task<>(Json)> send;

    ContextSignalsService();

private:
    bool _initialized = false;
    std::optional<platform::Timestamp> _lastOpen;
};

} // namespace qh
