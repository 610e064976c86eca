#pragma once
#include <coroutine>
#include <memory>
#include <utility>

namespace qh::platform::net {

// Lets one coroutine wait for the first of several Qt signals: connect each signal to fire()
// through a shared_ptr. Dropping the waiting coroutine while it waits is safe.
class SignalLatch {
public:
    void fire() {
        if (_fired) return;
        _fired = true;
        if (auto h = std::exchange(_waiter, {})) h.resume();
    }
    bool fired() const { return _fired; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SignalLatch> latch) : _latch(std::move(latch)) {}
        Awaiter(Awaiter &&other) noexcept : _latch(std::move(other._latch)), _self(std::exchange(other._self, {})) {}
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter() {
            if (_latch && _self && _latch->_waiter == _self) _latch->_waiter = {};
        }
        bool await_ready() const noexcept { return _latch->_fired; }
        void await_suspend(std::coroutine_handle<> h) noexcept { _self = _latch->_waiter = h; }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<SignalLatch> _latch;
        std::coroutine_handle<> _self;
    };

    static Awaiter wait(std::shared_ptr<SignalLatch> latch) { return Awaiter(std::move(latch)); }

private:
    bool _fired = false;
    std::coroutine_handle<> _waiter;
};

} // namespace qh::platform::net
