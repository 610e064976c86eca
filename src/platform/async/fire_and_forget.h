#pragma once
#include <QString>
#include <type_traits>
#include <utility>
#include <qcorotask.h>

namespace qh::platform {

namespace async_detail {
QCoro::Task<> runDetached(QCoro::Task<> task, QString tag);

template <typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task) {
    co_await task;
}
} // namespace async_detail

// Started, not awaited: keeps `task` alive until it ends and drops its result. A failure is
// logged as one debug line, "<tag> failed: <what>", and goes no further. `tag` is the caller's
// log tag, e.g. "[tray]" or "[tray] refresh".
template <typename T>
void fireAndForget(QCoro::Task<T> task, QString tag) {
    if constexpr (std::is_void_v<T>) {
        async_detail::runDetached(std::move(task), std::move(tag));
    } else {
        async_detail::runDetached(async_detail::discardResult(std::move(task)), std::move(tag));
    }
}

} // namespace qh::platform
