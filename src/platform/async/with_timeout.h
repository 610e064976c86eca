#pragma once
#include <chrono>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"

namespace qh::platform {

// Thrown by withTimeout() when the time limit passes first.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("timed out") {}
};

// The task's result, or TimeoutError once `limit` has passed on the current Clock. Whatever the
// task throws first is thrown as it is. The task is not stopped when time runs out: it runs to
// its end and its late result is dropped there, so it must not refer to the caller's locals.
template <typename T, typename Rep, typename Period>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::duration<Rep, Period> limit) {
    auto slot = std::make_shared<ResultSlot<T>>();
    async_detail::settle(slot, std::move(task), [](auto &&v) { return std::move(v); });
    if (slot->isSet()) co_return co_await slot->take();
    TimerHandle timer = Clock::current().singleShot(std::chrono::ceil<Micros>(limit),
        [weak = std::weak_ptr(slot)] {
            if (auto s = weak.lock()) s->setError(std::make_exception_ptr(TimeoutError()));
        });
    // Stops the timer also when the awaiting coroutine is destroyed while it waits.
    struct StopTimer {
        TimerHandle &timer;
        ~StopTimer() { timer.cancel(); }
    } stop{timer};
    co_return co_await slot->take();
}

// The task's result, or `fallback` when `limit` passes first (see withTimeout()).
template <typename T, typename Rep, typename Period>
    requires(!std::is_void_v<T>)
QCoro::Task<T> withTimeoutOr(QCoro::Task<T> task, std::chrono::duration<Rep, Period> limit, T fallback) {
    try {
        co_return co_await withTimeout(std::move(task), limit);
    } catch (const TimeoutError &) {
    }
    co_return std::move(fallback);
}

} // namespace qh::platform
