#pragma once
#include <coroutine>
#include <exception>
#include <utility>

namespace qh::test {

// A bare coroutine whose frame is destroyed with this object, even while it is suspended — the
// way a generator or a cancelled coroutine goes away. QCoro tasks never do that, so this is what
// shows whether an awaiter survives its coroutine's destruction.
class Frame {
public:
    struct promise_type {
        Frame get_return_object() { return Frame(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    Frame() = default;
    Frame(Frame &&other) noexcept : _h(std::exchange(other._h, {})) {}
    Frame &operator=(Frame &&other) noexcept {
        reset();
        _h = std::exchange(other._h, {});
        return *this;
    }
    ~Frame() { reset(); }
    void reset() {
        if (_h) std::exchange(_h, {}).destroy();
    }
    bool done() const { return _h && _h.done(); }

private:
    explicit Frame(std::coroutine_handle<promise_type> h) : _h(h) {}
    std::coroutine_handle<promise_type> _h;
};

} // namespace qh::test
