#pragma once
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <qcorotask.h>

namespace qh::platform {

// What a Task<T> hands back, with void as an empty value so it can be stored.
template <typename T>
using StoredResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// A result settled once, by a value or an exception, that any number of coroutines can
// await: the bridge from callbacks (a signal, a timer, a stream's sink) to a coroutine that
// waits for whichever of them answers first.
//
//     auto slot = std::make_shared<ResultSlot<QString>>();
//     connect(dialog, &Dialog::chosen, dialog, [slot](const QString &c) { slot->setValue(c); });
//     TimerHandle timer = Clock::current().singleShot(30s, [slot] { slot->setValue({}); });
//     const QString choice = co_await slot->take();
//     timer.cancel();
//
// The first setter wins; later ones return false and change nothing, so competing callbacks
// need no coordination. Waiters resume in the order they started waiting, synchronously inside
// the winning setter. Always held by shared_ptr: awaiters keep it alive, so a setter may
// outlive every waiter and a waiter may outlive the setter. UI thread (one thread) only.
template <typename T>
class ResultSlot : public std::enable_shared_from_this<ResultSlot<T>> {
public:
    using Value = StoredResult<T>;

    bool isSet() const { return _result.index() != 0; }

    bool setValue(Value value) {
        if (isSet()) return false;
        _result.template emplace<1>(std::move(value));
        wakeAll();
        return true;
    }

    bool setError(std::exception_ptr error) {
        if (isSet()) return false;
        _result.template emplace<2>(std::move(error));
        wakeAll();
        return true;
    }

    // Awaitable giving a copy of the value (for many awaiters).
    auto wait() { return Awaiter<false>(this->shared_from_this()); }
    // Awaitable moving the value out (for the one awaiter of a race or a time-out).
    auto take() { return Awaiter<true>(this->shared_from_this()); }

private:
    struct WaiterNode {
        std::coroutine_handle<> handle;
    };

    // Movable because GCC 12 copies or moves an awaiter that await_transform hands back; the
    // node on the heap keeps the registration valid wherever the awaiter object ends up.
    template <bool Move>
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<ResultSlot> slot) : _slot(std::move(slot)) {}
        Awaiter(Awaiter &&) noexcept = default;
        Awaiter &operator=(Awaiter &&) = delete;
        // A coroutine destroyed while it waits must leave the list.
        ~Awaiter() {
            if (_slot && _node) _slot->forget(_node);
        }

        bool await_ready() const noexcept { return _slot->isSet(); }
        void await_suspend(std::coroutine_handle<> h) {
            _node = std::make_shared<WaiterNode>(WaiterNode{h});
            _slot->_waiters.push_back(_node);
        }
        T await_resume() {
            if (auto *error = std::get_if<2>(&_slot->_result)) std::rethrow_exception(*error);
            if constexpr (std::is_void_v<T>) {
                return;
            } else if constexpr (Move) {
                return std::move(std::get<1>(_slot->_result));
            } else {
                return std::get<1>(_slot->_result);
            }
        }

    private:
        std::shared_ptr<ResultSlot> _slot;
        std::shared_ptr<WaiterNode> _node;
    };

    void forget(const std::shared_ptr<WaiterNode> &node) { std::erase(_waiters, node); }

    void wakeAll() {
        // A resumed waiter may drop the last other reference to this slot.
        auto keep = this->shared_from_this();
        // One at a time: a resumed waiter may destroy another waiter's coroutine, which then
        // leaves the list through its awaiter's destructor.
        while (!_waiters.empty()) {
            std::shared_ptr<WaiterNode> node = std::move(_waiters.front());
            _waiters.erase(_waiters.begin());
            node->handle.resume();
        }
    }

    std::variant<std::monostate, Value, std::exception_ptr> _result;
    std::vector<std::shared_ptr<WaiterNode>> _waiters;
};

namespace async_detail {

// Awaits `task` and settles `slot` with its value or exception, converting through `wrap`.
// Started and dropped by the caller: the coroutine frame owns the task and frees itself when
// the task ends. A value that arrives after the slot was settled goes to `onLate` (when
// given) or is simply destroyed; a late exception is dropped.
template <typename T, typename Slot, typename Wrap, typename Late = std::nullptr_t>
QCoro::Task<> settle(std::shared_ptr<Slot> slot, QCoro::Task<T> task, Wrap wrap, Late onLate = nullptr) {
    std::exception_ptr error;
    std::optional<StoredResult<T>> value;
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
    if (error) {
        slot->setError(error);
    } else if (!slot->isSet()) {
        slot->setValue(wrap(std::move(*value)));
    } else if constexpr (!std::is_null_pointer_v<Late>) {
        if (onLate) onLate(std::move(*value));
    }
}

} // namespace async_detail
} // namespace qh::platform
