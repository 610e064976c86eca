#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>

namespace qh::platform::cloud {

class CloudDb;

// A started write (a set, an update, a delete, a batch's commit) is on disk and in the queue of
// unsent writes once the call that made it returned, and reaches the server whenever the link is
// back: the person's screen never waits for the server's answer. This returns as soon as the
// write is queued; a refusal the server gives later is logged and handed to `refused` (its
// reason), which puts the screen back and says so. Throws only when the store here refused the
// write at once (nothing was queued).
QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &why)> refused = {});

// The same, and when the server set aside what the write changed of the document at `path`
// (another computer changed it later, so the later change stands), `setAside` is called once the
// write is acknowledged and `db`'s local view holds the server's form: the screen follows it.
// Called right after the write is started, before anything is awaited.
QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &why)> refused,
                              const CloudDb &db, QString path, std::function<void()> setAside);

} // namespace qh::platform::cloud
