/*
 * Delivers posted events, runs the loop once, then forces deferred deletions, which
 * processEvents() alone can leave pending.
 */
#include "run_task.h"

#include <QCoreApplication>

namespace qh::test {

void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qh::test
