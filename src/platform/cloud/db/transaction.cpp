#include "platform/cloud/db/transaction.h"

#include "platform/async/first_of.h"
#include "platform/cloud/db/db_core.h"

namespace qh::platform::cloud {

namespace detail {

struct TransactionAttempt {
    std::shared_ptr<DbCore> core;
    std::shared_ptr<bool> finished;  // shared with the whole run: set once it has an outcome
    std::shared_ptr<WriteCompletion> limit;  // ends the run's own waits at its time limit
    std::map<QString, std::int64_t> reads;
    std::vector<Mutation> writes;
    QString error;  // first refused write
    bool synced = false;

    template <typename Build> void add(const DocumentReference &ref, Build build) {
        if (!error.isEmpty()) return;
        if (!ref.isValid()) {
            error = ref.error().isEmpty() ? QStringLiteral("Invalid document reference") : ref.error();
            return;
        }
        try {
            writes.push_back(build());
            writes.back().validate();
        } catch (const CloudException &e) {
            writes.clear();
            error = e.message();
        }
    }
};

namespace {

QCoro::Task<> awaitCompletion(std::shared_ptr<WriteCompletion> c) { co_await c->wait(); }

// A wait of the transaction's own that ends with the run's time limit: the handler is told at
// once and unwinds, so the run can end without leaving it suspended.
QCoro::Task<> withinLimit(QCoro::Task<> work, std::shared_ptr<WriteCompletion> limit) {
    QCoro::Task<> expiry = awaitCompletion(std::move(limit));
    QCoro::Task<> first = platform::firstOf(std::move(work), std::move(expiry));
    co_await std::move(first);
}

QCoro::Task<> withinLimit(std::shared_ptr<WriteCompletion> c, std::shared_ptr<WriteCompletion> limit) {
    QCoro::Task<> work = awaitCompletion(std::move(c));
    QCoro::Task<> waiting = withinLimit(std::move(work), std::move(limit));
    co_await std::move(waiting);
}

struct RunState {
    std::shared_ptr<DbCore> core;
    std::function<QCoro::Task<>(Transaction &)> handler;
    TransactionOptions options;
    std::shared_ptr<WriteCompletion> done = std::make_shared<WriteCompletion>();
    // Finished with the time limit's error when it passes, and when the run ends.
    std::shared_ptr<WriteCompletion> limit = std::make_shared<WriteCompletion>();
    // Finished once the handler and every wait of the run are over.
    std::shared_ptr<WriteCompletion> ended = std::make_shared<WriteCompletion>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    bool commitSent = false;
    TimerHandle timer;
    std::shared_ptr<TransactionAttempt> attempt;
    std::unique_ptr<Transaction> transaction;

    void finish(std::exception_ptr error) {
        if (*finished) return;
        *finished = true;
        timer.cancel();
        limit->finish(error);
        done->finish(std::move(error));
    }
};

QCoro::Task<DocumentSnapshot> readInTransaction(std::shared_ptr<TransactionAttempt> a, DocumentReference ref) {
    if (*a->finished) throw dbError(codes::DeadlineExceeded, QStringLiteral("The transaction has already ended"));
    if (!ref.isValid()) throw dbError(codes::InvalidArgument, ref.error().isEmpty() ? QStringLiteral("Invalid document reference") : ref.error());
    if (!a->writes.empty() || !a->error.isEmpty())
        throw dbError(codes::InvalidArgument, QStringLiteral("Transactions need all reads to come before all writes"));
    // Remote reads come from the cache: the first one of an attempt waits until it holds
    // everything the server has, so that the versions sent with the commit are current.
    if (a->core->isRemote() && !a->synced) {
        QCoro::Task<> current = withinLimit(a->core->untilCurrent(), a->limit);
        co_await std::move(current);
    }
    if (a->core->isRemote() && !a->synced && a->core->isOnline()) {
        QCoro::Task<> barrier = withinLimit(a->core->syncBarrier(), a->limit);
        co_await std::move(barrier);
        a->synced = true;
    }
    if (*a->finished) throw dbError(codes::DeadlineExceeded, QStringLiteral("The transaction has already ended"));
    DocPtr doc = a->core->transactionRead(ref.path());
    a->reads.try_emplace(ref.path(), doc ? doc->version : 0);
    co_return DocumentSnapshot(a->core, ref.path(), doc, SnapshotMetadata{});
}

// Runs attempts until one commits, the handler throws, the attempts run out or the time limit
// passes. Keeps the handler (and the Transaction it was given) alive until its last coroutine
// has finished, and only then lets the caller go on: the handler may hold references into the
// caller's frame.
QCoro::Task<> drive(std::shared_ptr<RunState> s) {
    std::exception_ptr error;
    try {
        for (int attempt = 1;; ++attempt) {
            s->core->beginTransaction();
            s->attempt = std::make_shared<TransactionAttempt>();
            s->attempt->core = s->core;
            s->attempt->finished = s->finished;
            s->attempt->limit = s->limit;
            s->transaction = std::make_unique<Transaction>(s->attempt);
            co_await s->handler(*s->transaction);
            if (*s->finished) break;  // the time limit passed while the handler ran
            if (!s->attempt->error.isEmpty()) throw dbError(codes::InvalidArgument, s->attempt->error);
            try {
                s->commitSent = true;
                if (s->core->isRemote()) {
                    auto commit = s->core->sendCommit(s->attempt->reads, std::move(s->attempt->writes));
                    QCoro::Task<> answered = withinLimit(commit->done, s->limit);
                    co_await std::move(answered);
                    if (*s->finished) break;
                    if (commit->conflict) {
                        // Re-run on what changed: the cache first catches up to the conflicting write.
                        QCoro::Task<> caught = withinLimit(s->core->cacheReached(commit->version), s->limit);
                        co_await std::move(caught);
                        throw TransactionConflict{};
                    }
                } else {
                    s->core->commitTransaction(s->attempt->reads, std::move(s->attempt->writes));
                }
            } catch (const TransactionConflict &) {
                s->commitSent = false;
                if (attempt >= std::max(1, s->options.maxAttempts))
                    throw dbError(codes::Aborted, QStringLiteral("Transaction failed after %1 attempts: its documents kept changing").arg(attempt));
                continue;
            }
            // The answer takes as long as an acknowledgement.
            if (s->core->ackDelay().count() > 0) {
                QCoro::Task<> acked = withinLimit(Clock::current().sleep(s->core->ackDelay()), s->limit);
                co_await std::move(acked);
            }
            break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    s->finish(error);
    s->limit->finish(nullptr);
    s->ended->finish(nullptr);
}

} // namespace

QCoro::Task<> runTransaction(std::shared_ptr<DbCore> core, std::function<QCoro::Task<>(Transaction &)> handler,
                             TransactionOptions options) {
    if (!core) throw dbError(codes::FailedPrecondition, QStringLiteral("No database behind this transaction"));
    auto s = std::make_shared<RunState>();
    s->core = std::move(core);
    s->handler = std::move(handler);
    s->options = options;
    if (options.timeout.count() > 0) {
        std::weak_ptr<RunState> weak = s;
        s->timer = Clock::current().singleShot(options.timeout, [weak] {
            auto st = weak.lock();
            if (!st) return;
            st->finish(std::make_exception_ptr(
                st->commitSent ? dbError(codes::Unknown, QStringLiteral("The transaction's time limit passed after its commit was sent; its outcome is unknown"))
                               : dbError(codes::DeadlineExceeded, QStringLiteral("The transaction's time limit passed before it could commit"))));
        });
    }
    [[maybe_unused]] auto driver = drive(s);
    co_await s->ended->wait();
    co_await s->done->wait();
}

} // namespace detail

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference &ref) { return detail::readInTransaction(_a, ref); }

Transaction &Transaction::set(const DocumentReference &ref, CloudMap data, SetOptions options) {
    _a->add(ref, [&] { return detail::Mutation::set(ref.path(), std::move(data), options.merge); });
    return *this;
}

Transaction &Transaction::create(const DocumentReference &ref, CloudMap data) {
    _a->add(ref, [&] { return detail::Mutation::create(ref.path(), std::move(data)); });
    return *this;
}

Transaction &Transaction::update(const DocumentReference &ref, const CloudMap &fields) {
    _a->add(ref, [&] { return detail::Mutation::update(ref.path(), fields); });
    return *this;
}

Transaction &Transaction::updatePaths(const DocumentReference &ref, FieldUpdates fields) {
    _a->add(ref, [&] { return detail::Mutation::update(ref.path(), std::move(fields)); });
    return *this;
}

Transaction &Transaction::remove(const DocumentReference &ref) {
    _a->add(ref, [&] { return detail::Mutation::remove(ref.path()); });
    return *this;
}

} // namespace qh::platform::cloud
