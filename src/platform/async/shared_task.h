#pragma once
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <qcorotask.h>
#include "platform/async/result_slot.h"

namespace qh::platform {

// One piece of work in flight for many callers: the first run() starts it, callers that arrive
// while it runs await the same result or exception (each gets a copy), and the work is
// forgotten the moment it ends, so the next run() starts it afresh.
//
//     QCoro::Task<Config> load() { return _loading.run([this] { return fetchConfig(); }); }
//
// The work keeps running if the SharedTask or every caller goes away; its result is dropped.
template <typename T = void>
class SharedTask {
public:
    SharedTask() : _state(std::make_shared<State>()) {}

    // `work` is called with no arguments, only when nothing is in flight, and returns a
    // QCoro::Task<T>.
    template <typename Work>
    QCoro::Task<T> run(Work work) {
        std::shared_ptr<Slot> slot = _state->flight;
        if (!slot) {
            slot = std::make_shared<Slot>();
            _state->flight = slot;
            // Frees itself when the work ends.
            drive(_state, slot, std::move(work));
        }
        return join(std::move(slot));
    }

    bool isRunning() const { return _state->flight != nullptr; }

private:
    using Slot = ResultSlot<T>;
    struct State {
        std::shared_ptr<Slot> flight;
    };

    template <typename Work>
    static QCoro::Task<> drive(std::weak_ptr<State> weak, std::shared_ptr<Slot> slot, Work work) {
        std::exception_ptr error;
        std::optional<StoredResult<T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work();
                value.emplace();
            } else {
                value.emplace(co_await work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Forget the flight before its waiters resume, so that any of them can start anew.
        if (auto state = weak.lock(); state && state->flight == slot) state->flight.reset();
        if (error) slot->setError(error);
        else slot->setValue(std::move(*value));
    }

    static QCoro::Task<T> join(std::shared_ptr<Slot> slot) { co_return co_await slot->wait(); }

    std::shared_ptr<State> _state;
};

} // namespace qh::platform
