#pragma once
#include <QProcessEnvironment>
#include <functional>

#include "platform/time/clock.h"

namespace qh {

// The background companion. Once started and switched on it claims the person's companion
// lease for this host, renews it every 300 s and runs its tick every 60 s; the companion's
// own subsystem supplies the lease claim and the tick.
// Still to come: the companion itself (lease, thinking loop, decisions, delivery, its log); it should count as started only when switched on.
class DesktopCompanion {
public:
    struct Switches {
        bool enabled = true;
        bool dryRun = false;
        bool nightShiftNow = false;
    };

    static DesktopCompanion &instance();
    static constexpr platform::Micros LeaseRenewal = std::chrono::seconds(300);
    static constexpr platform::Micros TickInterval = std::chrono::seconds(60);
    static constexpr platform::Micros NightShiftDelay = std::chrono::seconds(30);

    // "ZQ_COMPANION" "1"/"0" switches it on/off; "ZQ_COMPANION_SEND" = "1" ends the dry run,
    // then "ZQ_COMPANION_DRY" = "1" starts it (dry wins); other values keep the defaults.
    static Switches readSwitches(const QProcessEnvironment &env);

    // Once per process.
    void start(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    const Switches &switches() const { return _switches; }

    std::function<void()> claimLease;
    std::function<void()> tick;
    std::function<void()> runNightShift;

    ~DesktopCompanion();

private:
    void call(const std::function<void()> &fn, const char *what);

    bool _started = false;
    Switches _switches;
    platform::TimerHandle _lease, _tick, _night;
};

} // namespace qh
