#pragma once
#include <chrono>
#include <qcorotask.h>
#include "platform/time/clock.h"

namespace qh::platform {

// Resumes the awaiting coroutine after `d` on the current Clock (a ManualClock in tests).
template <typename Rep, typename Period>
QCoro::Task<> sleepFor(std::chrono::duration<Rep, Period> d) {
    return Clock::current().sleep(std::chrono::ceil<Micros>(d));
}

} // namespace qh::platform
