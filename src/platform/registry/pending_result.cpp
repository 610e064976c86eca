#include "platform/registry/pending_result.h"

#include <QCoreApplication>

namespace qh::platform {

struct PendingResult::Awaiter {
    std::shared_ptr<PendingResult> state;
    bool await_ready() const noexcept { return state->_value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->_waiter = h; }
    void await_resume() const noexcept {}
};

std::shared_ptr<PendingResult> PendingResult::create() {
    return std::shared_ptr<PendingResult>(new PendingResult);
}

void PendingResult::complete(const QVariant &value) {
    if (_value) return;
    _value = value;
    if (!_waiter) return;
    std::coroutine_handle<> waiter = std::exchange(_waiter, {});
    if (!QCoreApplication::instance()) {
        waiter.resume();
        return;
    }
    // Keep the state alive until the awaiter has read it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter, self = shared_from_this()] { waiter.resume(); },
                              Qt::QueuedConnection);
}

QCoro::Task<QVariant> PendingResult::wait() {
    std::shared_ptr<PendingResult> self = shared_from_this();
    Awaiter waiter{self};  // named: see the compiler traps in docs/development.md
    co_await waiter;
    QVariant value = *self->_value;  // a copy: QCoro moves what it is given, and the result keeps it
    co_return value;
}

} // namespace qh::platform
