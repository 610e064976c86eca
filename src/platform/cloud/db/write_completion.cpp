/*
 * Records an outcome once, later calls to finish() being ignored, and resumes the waiting
 * coroutines from a queued Qt call.
 */
#include "platform/cloud/db/write_completion.h"

#include <QCoreApplication>

namespace qh::platform::cloud::detail {

void WriteCompletion::finish(std::exception_ptr error) {
    if (_done) return;
    _done = true;
    _error = std::move(error);
    if (_waiters.empty() || !QCoreApplication::instance()) return;
    _resuming = true;
    // The captured pointer keeps this object alive until the queued call has run.
    auto self = shared_from_this();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
        self->_resuming = false;
        auto waiters = std::move(self->_waiters);
        self->_waiters.clear();
        for (auto h : waiters) h.resume();
    }, Qt::QueuedConnection);
}

} // namespace qh::platform::cloud::detail
