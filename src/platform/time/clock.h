#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh::platform {

using Micros = std::chrono::microseconds;

namespace detail { struct TimerState; }

// Handle of a timer made by a Clock. Copies share the timer; dropping every copy does not
// stop it (use cancel()).
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : _state(std::move(state)) {}
    void cancel();
    bool isActive() const;
private:
    std::shared_ptr<detail::TimerState> _state;
};

// Every read of the time and every wait goes through the current clock, so that tests can
// install a ManualClock and move time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Timestamp now() const = 0;
    // A reading that only moves as time passes (never when the wall clock is set), for telling
    // a set clock from time gone by; its zero is arbitrary.
    virtual Micros monotonic() const;
    // Calls fn once after delay, always from the event loop, never inside this call.
    virtual TimerHandle singleShot(Micros delay, std::function<void()> fn) = 0;
    // Calls fn every interval until cancelled.
    virtual TimerHandle periodic(Micros interval, std::function<void()> fn) = 0;

    // Resumes the awaiting coroutine after d.
    QCoro::Task<> sleep(Micros d);

    static Clock &current();
    // nullptr puts the real clock back.
    static void setCurrent(Clock *clock);
};

// Shorthands on the current clock.
inline Timestamp now() { return Clock::current().now(); }
inline QCoro::Task<> sleep(Micros d) { return Clock::current().sleep(d); }

class RealClock final : public Clock {
public:
    Timestamp now() const override;
    TimerHandle singleShot(Micros delay, std::function<void()> fn) override;
    TimerHandle periodic(Micros interval, std::function<void()> fn) override;
};

// Time stands still until advance() moves it; timers fire in due order, each seeing now()
// equal to its due time. Timers already due fire from the event loop, as a real one would.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Timestamp start = Timestamp::fromMillis(1'780'000'000'000));
    ~ManualClock() override;

    Timestamp now() const override { return _now; }
    // Moved by advance() only: setNow() is a clock being set.
    Micros monotonic() const override { return _monotonic; }
    TimerHandle singleShot(Micros delay, std::function<void()> fn) override;
    TimerHandle periodic(Micros interval, std::function<void()> fn) override;

    // Moves time forward by d, firing every timer that falls due on the way, and delivering
    // posted events after each so that resumed coroutines run to their next wait.
    void advance(Micros d);
    // Fires the timers that are already due.
    void runDue() { advance(Micros(0)); }
    void setNow(Timestamp t) { _now = t; }
    // Number of live timers (single-shot not yet fired or cancelled, periodic not cancelled).
    int pendingTimers() const;
    // When the earliest live timer falls due; nullopt when none is live. A test waits for it
    // to learn that the code under test has gone to sleep, and for how long.
    std::optional<Timestamp> nextDue() const;

private:
    struct Entry;
    TimerHandle add(Micros delay, Micros interval, std::function<void()> fn);
    void scheduleDueFire();
    Timestamp _now;
    Micros _monotonic{0};
    std::uint64_t _seq = 0;
    std::vector<std::shared_ptr<detail::TimerState>> _timers;
    bool _dueFirePosted = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Installs a manual clock for the life of a scope (tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(Timestamp start = Timestamp::fromMillis(1'780'000'000'000)) : clock(start) {
        Clock::setCurrent(&clock);
    }
    ~ScopedManualClock() { Clock::setCurrent(nullptr); }
    ManualClock *operator->() { return &clock; }
    ManualClock clock;
};

} // namespace qh::platform
