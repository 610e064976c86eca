#pragma once
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>
#include <qcorotask.h>

namespace qh::platform {

// Awaits every task (they already run side by side: tasks start when created) and gives their
// results in input order. When any failed, the exception of the first failed task in input
// order is thrown, but only after every task has ended, so that nothing of the batch is still
// running when the caller carries on.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<std::optional<T>> values(tasks.size());
    std::exception_ptr firstError;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        try {
            values[i].emplace(co_await tasks[i]);
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    std::vector<T> results;
    results.reserve(values.size());
    for (auto &value : values) results.push_back(std::move(*value));
    co_return results;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    std::exception_ptr firstError;
    for (auto &task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}

} // namespace qh::platform
