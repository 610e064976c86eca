#pragma once
#include <exception>
#include <functional>
#include <qcorotask.h>

namespace qh {

// Lets one resend of the chat run at a time: a second one while the first is submitted does
// nothing.
class ResendGuard {
public:
    bool busy() const { return _busy; }

    // False at once while busy; otherwise runs the action and answers true. A failure of the
    // action frees the guard and goes on to the caller.
    QCoro::Task<bool> run(std::function<QCoro::Task<>()> action) {
        if (_busy) co_return false;
        _busy = true;
        std::exception_ptr failure;
        try {
            auto running = action();
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        _busy = false;
        if (failure) std::rethrow_exception(failure);
        co_return true;
    }

private:
    bool _busy = false;
};

} // namespace qh
