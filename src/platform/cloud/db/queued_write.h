#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>

namespace qh::platform::cloud {

// A started write (a set, an update, a delete, a batch's commit) is on disk and in the queue of
// unsent writes once the call that made it returned, and reaches the server whenever the link is
// back: the person's screen never waits for the server's answer. This returns as soon as the
// write is queued; a refusal the server gives later is logged and handed to `refused` (its
// reason), which puts the screen back and says so. Throws only when the store here refused the
// write at once (nothing was queued).
QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &why)> refused = {});

} // namespace qh::platform::cloud
