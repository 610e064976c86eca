#pragma once
#include <QVariant>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh::platform {

// A value handed over once to one awaiting coroutine: the result of a page or a modal.
// complete() never resumes the awaiter inside the caller; it runs from the event loop.
class PendingResult : public std::enable_shared_from_this<PendingResult> {
public:
    static std::shared_ptr<PendingResult> create();

    // The first call wins; later ones are ignored.
    void complete(const QVariant &value);
    bool isDone() const { return _value.has_value(); }
    // Completes with the value, also when complete() came first. One awaiter only.
    QCoro::Task<QVariant> wait();

private:
    PendingResult() = default;
    struct Awaiter;
    std::optional<QVariant> _value;
    std::coroutine_handle<> _waiter;
};

} // namespace qh::platform
