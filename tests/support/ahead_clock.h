#pragma once
#include <vector>
#include "platform/time/clock.h"

namespace qh::platform {

// The real clock with its reading moved ahead by hand, for a whole program run in a test:
// time passes as it does, and skip() jumps ahead, firing every timer the jump passes (a
// periodic one once, keeping its interval from there). Timers fire from the event loop.
class AheadClock final : public Clock {
public:
    ~AheadClock() override;

    Timestamp now() const override;
    // A skip is time passing (its timers fire), not a clock being set.
    Micros monotonic() const override { return _real.monotonic() + _ahead; }
    TimerHandle singleShot(Micros delay, std::function<void()> fn) override;
    TimerHandle periodic(Micros interval, std::function<void()> fn) override;

    void skip(Micros by);

private:
    struct Entry;
    TimerHandle add(Micros delay, Micros interval, std::function<void()> fn);
    void arm(const std::shared_ptr<Entry> &entry);
    RealClock _real;
    Micros _ahead{0};
    std::vector<std::shared_ptr<Entry>> _entries;
};

} // namespace qh::platform
