#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Tells the product server about the person's context: the app opening or coming back (the
// first opening of the day, the last known position) and going to the background. Also owns
// the one-time health and motion asks. Health data and motion recognition do not exist on this
// computer, so those paths end early; the events are sent. One per process (processInstance).
class ContextSignalsService {
public:
    static ContextSignalsService &instance();

    static inline const QString LastOpenDayKey = QStringLiteral("ctx_last_open_day");
    static inline const QString HealthAskedKey = QStringLiteral("ctx_health_auto_asked");
    static inline const QString MotionAskedKey = QStringLiteral("ctx_ar_auto_asked");
    static inline const QString LocationKey = QStringLiteral("user_current_location");
    static inline const QString EventPath = QStringLiteral("/api/v1/context-signals/event");
    static constexpr std::chrono::seconds PostTimeout{8};

    // Once per process, at start: the health ask when due, then onAppResumed.
    void init();
    // Posts "app_open" unless the last one that went out was less than 60 s ago.
    void onAppResumed();
    void onAppBackgrounded();
    // Motion recognition is off on this computer.
    static bool isActivityRecognitionEnabled() { return false; }
    static void noteHealthAskHandled();
    static void noteMotionAskHandled();
    // The health ask: marks it handled; true only when health data is already connected.
    static QCoro::Task<bool> requestHealth();

    // The open event: "first_of_day" from "ctx_last_open_day" (moved to today), and the stored
    // position when it parses. Throws when a stored position does not parse as numbers.
    static Json openEvent();
    // Sends one event when someone is signed in and an ID token can be had, with the device id
    // added; never fails.
    QCoro::Task<> _post(Json event);

    // The transport of one finished event; the product server unless a test replaces it.
    std::function<QCoro::Task<>(Json)> send;

    ContextSignalsService();

private:
    static QCoro::Task<> _autoEnableHealthOnce();

    bool _initialized = false;
    std::optional<platform::Timestamp> _lastResume;
};

} // namespace qh
