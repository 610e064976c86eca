#pragma once
#include <QString>
#include <memory>
#include <qcorotask.h>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/change_set_aside.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"

namespace qh::platform::cloud {

namespace detail { class DbCore; }
class AdminAccess;

// The cloud project's document database. Embedded (the default): one SQLite folder holds the
// authoritative documents (the server side) and the queue of writes not yet acknowledged; a
// local-cache model on top (seen marks, pending overlays) answers cache reads and offline
// listeners. Remote (settings.remote): the folder holds the cache of a server's documents and
// the queue, kept current over one stream. Everything runs on the UI thread; results and listener
// deliveries always arrive from the event loop.
class CloudDb {
public:
    // The folder holding the database files; created when missing. Opens lazily.
    explicit CloudDb(const QString &directory, CloudDbSettings settings = {});
    ~CloudDb();
    CloudDb(const CloudDb &) = delete;
    CloudDb &operator=(const CloudDb &) = delete;

    CollectionReference collection(const QString &path) const;
    DocumentReference doc(const QString &path) const;
    // Every collection with this id, wherever it sits.
    Query collectionGroup(const QString &collectionId) const;
    WriteBatch batch() const;

    // Runs handler(Transaction &) -> QCoro::Task<T> until it commits, at most
    // options.maxAttempts times; gives the handler's value. A throw from the handler aborts
    // at once with nothing written and reaches the caller unchanged. Offline: "unavailable".
    template <typename F> auto runTransaction(F handler, TransactionOptions options = {}) const;

    // Completes when every write issued so far has been acknowledged or rejected.
    QCoro::Task<> waitForPendingWrites() const;

    // A new stream to the server with a fresh ID token (remote only): called on every sign-in
    // and sign-out, as the stream speaks for one person.
    void reconnect();

    // The app's own switch; the server link itself is the test handle's.
    void disableNetwork();
    void enableNetwork();
    bool isOnline() const;
    // Why the server last ended or refused this computer's stream, in its words, until the
    // stream is back (too many streams of the account, too many connections from this
    // address); empty when it gave none.
    QString linkRefusal() const;
    // `own` (a time read from this computer's clock) on the server's clock, which the person's
    // computers agree on: this computer's offset from it, as last measured, taken off. `own`
    // itself where none was measured (an embedded store is its own server).
    Timestamp onServerClock(Timestamp own) const;

    // Stops listeners and closes the files; the next use reopens them.
    void terminate();
    // Sign-out: terminate(), then forget the local cache (seen marks and unsent writes).
    // The authoritative documents stay.
    void clearPersistence();

    // Sign-out that keeps the unsent writes of uid on this computer, sent at their next
    // sign-in here; the rest of the cache is forgotten.
    void clearPersistenceKeepingUnsent(const QString &uid);
    // At uid's sign-in, before reconnect(): takes up the unsent writes kept for them here.
    void takeUpKeptWrites(const QString &uid);
    // Called from the event loop with isOnline() each time it changed.
    Subscription onOnlineChanged(std::function<void(bool)> observer) const;
    // Changes not yet acknowledged by the server, as a person counts them: a queued write that
    // only changes again what an earlier one changes (an entry, then its analysis) adds none.
    int unsentWriteCount() const;
    // Called from the event loop with that count each time it changed while the database is open.
    Subscription onUnsentChanged(std::function<void(int)> observer) const;
    // Called from the event loop with what of this computer's writes the server set aside
    // because another computer changed the same documents later, as each is acknowledged.
    Subscription onChangesSetAside(std::function<void(const std::vector<ChangeSetAside> &)> observer) const;

    QString directory() const;
    const CloudDbSettings &settings() const;

private:
    friend class AdminAccess;
    std::shared_ptr<detail::DbCore> _core;
};

template <typename F> auto CloudDb::runTransaction(F handler, TransactionOptions options) const {
    using TaskType = std::invoke_result_t<F &, Transaction &>;
    if constexpr (std::is_same_v<TaskType, QCoro::Task<void>>) {
        return detail::runTransaction(_core, std::function<QCoro::Task<>(Transaction &)>(std::move(handler)), options);
    } else {
        return detail::runTypedTransaction<typename TaskType::value_type>(_core, std::move(handler), options);
    }
}

} // namespace qh::platform::cloud
