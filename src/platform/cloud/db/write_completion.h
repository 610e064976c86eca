#pragma once
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace qh::platform::cloud::detail {

// The outcome of one write (or transaction), awaited by the coroutines that issued it.
// Waiters are resumed from the event loop, never inside finish().
class WriteCompletion : public std::enable_shared_from_this<WriteCompletion> {
public:
    bool isDone() const { return _done; }
    void finish(std::exception_ptr error);

    struct Awaiter {
        std::shared_ptr<WriteCompletion> c;
        bool await_ready() const noexcept { return c->_done && !c->_resuming; }
        void await_suspend(std::coroutine_handle<> h) { c->_waiters.push_back(h); }
        void await_resume() const {
            if (c->_error) std::rethrow_exception(c->_error);
        }
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }

private:
    bool _done = false;
    bool _resuming = false;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace qh::platform::cloud::detail
