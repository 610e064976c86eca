/*
 * Passes the public calls of CloudDb on to one shared DbCore, which does the storage, queue and
 * network work. Collections, documents, queries and batches are handles built on that same core.
 * Little is decided here: a collection group id is checked, a clock change is noticed before a
 * time is converted, and the database is opened before its unsent writes are counted.
 */
#include "platform/cloud/db/cloud_db.h"

#include "platform/cloud/db/db_core.h"

namespace qh::platform::cloud {

namespace {
// A free function holding its own shared_ptr: the coroutine frame keeps the core alive while it
// waits, even if the CloudDb is destroyed meanwhile.
QCoro::Task<> waitForQueue(std::shared_ptr<detail::DbCore> core) {
    auto done = core->pendingWritesDone();
    co_await done->wait();
}
} // namespace

CloudDb::CloudDb(const QString &directory, CloudDbSettings settings)
    : _core(std::make_shared<detail::DbCore>(directory, settings)) {}

// Shut down explicitly, because a waiting coroutine may still share the core and dropping this
// pointer would not end it.
CloudDb::~CloudDb() { _core->shutdown(); }

CollectionReference CloudDb::collection(const QString &path) const { return CollectionReference(_core, path); }

DocumentReference CloudDb::doc(const QString &path) const { return DocumentReference(_core, path); }

Query CloudDb::collectionGroup(const QString &collectionId) const {
    auto shape = std::make_shared<QuerySpec>();
    shape->collectionGroup = collectionId;
    // A bad id such as "a/b" does not throw here; the message travels in the query's shape.
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')) || !collectionId.isValidUtf16())
        shape->error = QStringLiteral("A collection group needs one collection id, not \"%1\"").arg(collectionId);
    return Query(_core, std::move(shape));
}

WriteBatch CloudDb::batch() const { return WriteBatch(_core); }

QCoro::Task<> CloudDb::waitForPendingWrites() const { return waitForQueue(_core); }

void CloudDb::reconnect() { _core->reconnect(); }
void CloudDb::disableNetwork() { _core->setNetworkEnabled(false); }
void CloudDb::enableNetwork() { _core->setNetworkEnabled(true); }
bool CloudDb::isOnline() const { return _core->isOnline(); }
QString CloudDb::linkRefusal() const { return _core->linkRefusal(); }

Timestamp CloudDb::onServerClock(Timestamp own) const {
    // Comes before clockOffset() is read, so that whatever it changes there counts in this call.
    if (_core->isRemote()) _core->noticeClockSet();
    return detail::onServerClock(own, _core->clockOffset());
}

void CloudDb::terminate() { _core->terminate(); }
void CloudDb::clearPersistence() { _core->clearPersistence(); }

void CloudDb::clearPersistenceKeepingUnsent(const QString &uid) { _core->clearPersistenceKeepingUnsent(uid); }
void CloudDb::takeUpKeptWrites(const QString &uid) { _core->takeUpKept(uid); }
int CloudDb::unsentWriteCount() const {
    // Opening is lazy, so even this const count may open the files.
    _core->ensureOpen();
    return _core->unsentChangeCount();
}

Subscription CloudDb::onUnsentChanged(std::function<void(int)> observer) const { return _core->observeUnsent(std::move(observer)); }

Subscription CloudDb::onOnlineChanged(std::function<void(bool)> observer) const { return _core->observeOnline(std::move(observer)); }

Subscription CloudDb::onChangesSetAside(std::function<void(const std::vector<ChangeSetAside> &)> observer) const {
    return _core->observeSetAside(std::move(observer));
}

QString CloudDb::directory() const { return _core->directory(); }
const CloudDbSettings &CloudDb::settings() const { return _core->settings(); }

} // namespace qh::platform::cloud
