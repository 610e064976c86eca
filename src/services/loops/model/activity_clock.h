#pragma once
#include <QHash>
#include <functional>
#include "platform/time/clock.h"

namespace qh {

// The one "now" of the activity code, so a test's manual clock moves every card time at once. It
// is the time the person's computers agree on (this computer's measured offset to the server's
// clock taken off), since cards are written and read on several of them.
class ActivityClock {
public:
    ActivityClock() = delete;
    static platform::Timestamp now();
};

// The current time, ticking every 60 s only while someone listens. Ticks count from the first
// listener, not from the wall-clock minute.
class MinuteClock {
public:
    using Listener = std::function<void(platform::Timestamp)>;

    MinuteClock();
    ~MinuteClock();
    MinuteClock(const MinuteClock &) = delete;
    MinuteClock &operator=(const MinuteClock &) = delete;

    platform::Timestamp value() const { return _value; }
    // Returns an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);
    bool ticking() const { return _timer.isActive(); }

private:
    platform::Timestamp _value;
    QHash<int, Listener> _listeners;
    int _nextId = 1;
    platform::TimerHandle _timer;
};

// The board's shared minute clock, made on first use.
class BoardClock {
public:
    BoardClock() = delete;
    static MinuteClock &minute();
};

} // namespace qh
