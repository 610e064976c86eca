#pragma once
#include <QCoreApplication>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <qcorotask.h>

#include "platform/time/clock.h"

namespace qh::test {

// Runs `task` to its end on a ManualClock: delivers posted events, and while the task still
// waits, moves the clock forward by `step` and tries again. Gives the task's result or throws
// its exception. Throws when the task has not ended after `limit` of manual time, so a task
// waiting for something the clock cannot bring fails the test instead of spinning.
template <typename T>
T runWithClock(platform::ManualClock &clock, QCoro::Task<T> task,
               std::chrono::microseconds step = std::chrono::milliseconds(100),
               std::chrono::microseconds limit = std::chrono::hours(24)) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    const auto deadline = clock.now().micros() + limit.count();
    QCoreApplication::processEvents();
    while (!done) {
        if (clock.now().micros() >= deadline) throw std::runtime_error("task did not finish within the manual time limit");
        clock.advance(step);
    }
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace qh::test
