#pragma once
// What a TimerHandle observes, shared by the clocks that hand one out.
#include <cstdint>
#include <functional>
#include <memory>
#include "platform/time/clock.h"

namespace qh::platform::detail {

struct TimerSlot;

struct TimerState {
    std::function<void()> fn;
    bool active = true;
    // Real clock: the pooled timer running this state, while it does.
    std::weak_ptr<TimerSlot> slot;
    // Manual and ahead clocks
    Timestamp due;
    Micros interval{0};
    std::uint64_t seq = 0;
};

} // namespace qh::platform::detail
