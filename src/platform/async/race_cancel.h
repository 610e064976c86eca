#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"

namespace qh::platform {

// The task's value (or its error), or absent as soon as the token fires: race() against a
// stop. The task is not stopped by this: it runs on, and a value it gives after the stop goes
// to onLate (a late error is dropped). Without a token it is the task itself. Whatever the
// task refers to must outlive it (shared ownership).
template <typename T>
QCoro::Task<std::optional<StoredResult<T>>> raceCancel(QCoro::Task<T> task, std::shared_ptr<CancelSignal> token,
                                                       std::function<void(StoredResult<T>)> onLate = {}) {
    using Stored = StoredResult<T>;
    if (!token) {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Stored{};
        } else {
            co_return co_await task;
        }
    }
    auto slot = std::make_shared<ResultSlot<std::optional<Stored>>>();
    // Unregistered when the race ends, whichever way.
    const Subscription stop = token->onCancel([weak = std::weak_ptr(slot)] {
        if (auto s = weak.lock()) s->setValue(std::nullopt);
    });
    // Frees itself when the task ends.
    async_detail::settle(slot, std::move(task), [](Stored &&v) { return std::optional<Stored>(std::move(v)); },
                         std::move(onLate));
    co_return co_await slot->take();
}

} // namespace qh::platform
