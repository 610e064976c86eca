#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "services/agent/cancel_signal.h"

namespace qh {

namespace race_cancel_detail {

template <typename T>
using Slot = platform::async_detail::ResultSlot<std::optional<platform::StoredResult<T>>>;

// Runs the task to its end whatever happens to the race; a value that comes after the stop
// goes to onLate, a late error is dropped.
template <typename T>
QCoro::Task<> drain(std::shared_ptr<Slot<T>> slot, QCoro::Task<T> task, std::shared_ptr<CancelSignal> token,
                    CancelListenerId id, std::function<void(platform::StoredResult<T>)> onLate) {
    std::exception_ptr error;
    std::optional<platform::StoredResult<T>> value;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value.emplace();
        } else {
            value.emplace(co_await task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    token->removeListener(id);
    if (error) {
        slot->setError(error);
    } else if (!slot->isSet()) {
        slot->setValue(std::move(value));
    } else if (onLate) {
        onLate(std::move(*value));
    }
}

} // namespace race_cancel_detail

// The task's value (or its error), or absent as soon as the token fires. The task is not
// stopped by this: it runs on, and a value it gives after the stop goes to onLate. Without a
// token it is the task itself. Whatever the task refers to must outlive it (shared ownership).
template <typename T>
QCoro::Task<std::optional<platform::StoredResult<T>>>
raceCancel(QCoro::Task<T> task, std::shared_ptr<CancelSignal> token,
           std::function<void(platform::StoredResult<T>)> onLate = {}) {
    using Stored = platform::StoredResult<T>;
    if (!token) {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Stored{};
        } else {
            co_return co_await task;
        }
    }
    auto slot = std::make_shared<race_cancel_detail::Slot<T>>();
    std::weak_ptr<race_cancel_detail::Slot<T>> weak = slot;
    const CancelListenerId id = token->addListener([weak] {
        if (auto s = weak.lock()) s->setValue(std::nullopt);
    });
    // Frees itself when the task ends.
    race_cancel_detail::drain<T>(slot, std::move(task), token, id, std::move(onLate));
    co_return co_await slot->take();
}

} // namespace qh
