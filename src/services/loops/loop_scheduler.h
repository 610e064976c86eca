#pragma once
#include <functional>

#include "platform/time/clock.h"

namespace qh {

// Sweeps for due loops every 30 s, once started. The loop engine supplies the sweep.
// Still to come: the card stream and the reclaim, drain and fire sweep.
class LoopScheduler {
public:
    static LoopScheduler &instance();
    static constexpr platform::Micros SweepInterval = std::chrono::seconds(30);

    // Once per process.
    void start();
    bool isStarted() const { return _started; }

    // One pass over the person's loops; a failure is logged and the next pass still runs.
    std::function<void()> sweep;

    ~LoopScheduler();

private:
    bool _started = false;
    platform::TimerHandle _timer;
};

} // namespace qh
