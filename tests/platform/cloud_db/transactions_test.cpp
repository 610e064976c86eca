/*
 * Runs transactions through db while admin acts as the other party: it seeds documents, changes
 * them in mid-transaction, delays acknowledgements and reads what was stored. The tests cover
 * reruns after a conflict, errors that end a transaction at once, the attempt limit and the time
 * limit. Many handlers count their runs in a captured local, which tells a rerun from a single
 * failure. Those locals are captured by reference, so a test must see its transaction finish
 * before it returns.
 */
#include "cloud_db_fixture.h"
#include "platform/time/clock.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

class CloudTransactions : public CloudDbTest {};

// The first run reads 1, then the hook sets n to 10 just before the commit, so that attempt is
// refused. The second run reads 10, writes 11 and returns 10. The hook fires for one commit only;
// otherwise the second attempt would conflict as well.
TEST_P(CloudTransactions, ReRunsWhenTheServerChangesADocumentItRead) {
    admin->set("t/counter", {{"n", 1}});
    admin->beforeNextTransactionCommit([&] { admin->set("t/counter", {{"n", 10}}); });
    int runs = 0;
    const std::int64_t seen = run(db->runTransaction([&](Transaction &tx) -> QCoro::Task<std::int64_t> {
        ++runs;
        const DocumentSnapshot snap = co_await tx.get(db->doc("t/counter"));
        const std::int64_t n = snap.get("n")->toInt();
        tx.update(db->doc("t/counter"), {{"n", n + 1}});
        co_return n;
    }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 10) << "the value of the attempt that committed";
    EXPECT_EQ(admin->read("t/counter")->value("n"), CloudValue(11));
    // One entry, although the handler ran twice and admin wrote twice: neither the refused attempt
    // nor admin's own writes are journaled. The size is asserted first because the next line
    // indexes the journal.
    ASSERT_EQ(admin->journal().size(), 1u);
    EXPECT_EQ(admin->journal()[0].via, CloudOp::Transaction);
}

TEST_P(CloudTransactions, HandlerErrorAbortsAtOnceWithNothingWritten) {
    admin->set("t/task", {{"state", "open"}});
    int runs = 0;
    try {
        run(db->runTransaction([&](Transaction &tx) -> QCoro::Task<> {
            ++runs;
            co_await tx.get(db->doc("t/task"));
            // This write comes before the throw and must leave no trace, so writes made through tx
            // may take effect only at commit.
            tx.set(db->doc("t/other"), {{"v", 1}});
            throw std::runtime_error("Task no longer exists");
        }));
        // Reached only if the transaction returns normally, so a swallowed exception cannot pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        // The handler's own exception reaches the caller with its type and message intact, not
        // wrapped in a database error.
        EXPECT_STREQ(e.what(), "Task no longer exists");
    }
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(admin->read("t/other"));
    EXPECT_TRUE(admin->journal().empty());
}

TEST_P(CloudTransactions, UserMistakesFailWithoutRerun) {
    admin->set("t/a", {{"v", 1}});
    int runs = 0;
    EXPECT_EQ(codeOf(db->runTransaction([&](Transaction &tx) -> QCoro::Task<> {
                  ++runs;
                  tx.set(db->doc("t/b"), {{"v", 1}});
                  // A read after a write in the same transaction is an InvalidArgument error, so
                  // handlers must do their reads first.
                  co_await tx.get(db->doc("t/a"));
              })),
              codes::InvalidArgument)
        << "reads after writes";
    EXPECT_EQ(codeOf(db->runTransaction([&](Transaction &tx) -> QCoro::Task<> {
                  ++runs;
                  // update needs an existing document. A missing one ends the transaction with
                  // NotFound and does not count as a conflict worth retrying.
                  tx.update(db->doc("t/missing"), {{"v", 1}});
                  co_return;
              })),
              codes::NotFound);
    // Both transactions share the counter, so 2 means one run each.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(admin->read("t/b"));
}

TEST_P(CloudTransactions, GivesUpAfterTheAttemptLimit) {
    admin->set("t/hot", {{"n", 0}});
    int runs = 0;
    TransactionOptions options;
    // The limit includes the first run: 3 allows three runs in total, not one run plus three
    // retries.
    options.maxAttempts = 3;
    EXPECT_EQ(codeOf(db->runTransaction(
                  [&](Transaction &tx) -> QCoro::Task<> {
                      ++runs;
                      co_await tx.get(db->doc("t/hot"));
                      // Changing the document after this attempt has read it makes the commit
                      // conflict each time. The stored n goes 1, 2, 3, and the handler's -1 never
                      // lands, which is why 3 remains at the end.
                      admin->set("t/hot", {{"n", runs}});  // someone else always wins
                      tx.set(db->doc("t/hot"), {{"n", -1}});
                  },
                  options)),
              codes::Aborted);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(admin->read("t/hot")->value("n"), CloudValue(3));
}

TEST_P(CloudTransactions, TimeLimitBeforeAndAfterCommit) {
    // Time moves only through advance, so the limits below are reached without real waiting and in
    // a fixed order.
    platform::ScopedManualClock clock;
    TransactionOptions options;
    options.timeout = 8s;

    // The handler holds this frame by reference: the transaction may not return while it waits.
    bool handlerDone = false;
    auto slow = db->runTransaction(
        [&](Transaction &tx) -> QCoro::Task<> {
            co_await platform::sleep(10s);
            tx.set(db->doc("t/slow"), {{"v", 1}});
            handlerDone = true;
        },
        options);
    // The 8 s limit is reached while the handler still sleeps until 10 s. The transaction has to
    // stay pending, or the handler would later resume and write to handlerDone through a dead
    // reference.
    clock->advance(8s);
    settle();
    EXPECT_FALSE(slow.isReady()) << "returned while its handler could still resume";
    // Now at 10 s the handler wakes and runs to its end; only then does the transaction report the
    // missed deadline, without sending its write.
    clock->advance(2s);
    EXPECT_EQ(codeOf(std::move(slow)), codes::DeadlineExceeded);
    EXPECT_TRUE(handlerDone);
    EXPECT_FALSE(admin->read("t/slow")) << "an abandoned transaction never commits";

    // The acknowledgement takes 5 s but the limit is 3 s, so the deadline falls after the commit
    // was sent and before its answer. The client cannot tell whether the write took effect, hence
    // Unknown and not DeadlineExceeded, and here the document was in fact written.
    admin->setAckDelay(5s);
    options.timeout = 3s;
    auto committed = db->runTransaction(
        [&](Transaction &tx) -> QCoro::Task<> {
            tx.set(db->doc("t/sent"), {{"v", 1}});
            co_return;
        },
        options);
    clock->advance(3s);
    EXPECT_EQ(codeOf(std::move(committed)), codes::Unknown) << "after the commit was sent the outcome is unknown";
    EXPECT_TRUE(admin->read("t/sent"));
    // Brings the clock to 8 s after the commit, past the 5 s delay, so the late acknowledgement
    // falls due while the manual clock still exists.
    clock->advance(5s);
}

TEST_P(CloudTransactions, ReadOnlyTransactionReturnsItsValue) {
    admin->set("t/r", {{"flag", true}});
    const bool flag = run(db->runTransaction([&](Transaction &tx) -> QCoro::Task<bool> {
        const DocumentSnapshot snap = co_await tx.get(db->doc("t/r"));
        // Reading a missing document is no error; it gives a snapshot whose exists() is false.
        const DocumentSnapshot none = co_await tx.get(db->doc("t/none"));
        co_return snap.get("flag")->toBool() && !none.exists();
    }));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(admin->journal().empty());
}


// Values owned by the handler (captured text, a returned struct holding text) survive re-runs.
TEST_P(CloudTransactions, HandlerOwningTextReturnsTextAcrossReruns) {
    admin->set("t/name", {{"v", "first"}});
    admin->beforeNextTransactionCommit([&] { admin->set("t/name", {{"v", "second"}}); });
    struct Seen {
        QString value;
        QStringList trail;
    };
    const QString suffix = QStringLiteral("-seen");
    auto trail = std::make_shared<QStringList>();
    // suffix and trail are captured by value, so the closure owns them across suspension and
    // reruns. trail is a shared pointer, so both runs append to the same list.
    const Seen seen = run(db->runTransaction([suffix, trail, this](Transaction &tx) -> QCoro::Task<Seen> {
        const DocumentSnapshot snap = co_await tx.get(db->doc("t/name"));
        const QString v = snap.get("v")->toString() + suffix;
        trail->append(v);
        tx.update(db->doc("t/name"), {{"v", v}});
        co_return Seen{v, *trail};
    }));
    EXPECT_EQ(seen.value, "second-seen");
    // The entry from the refused attempt is still there: a rerun undoes the transaction's writes
    // but not the handler's other side effects.
    EXPECT_EQ(seen.trail, QStringList({"first-seen", "second-seen"}));
    EXPECT_EQ(admin->read("t/name")->value("v"), CloudValue(QStringLiteral("second-seen")));
}

} // namespace
QH_CLOUD_BACKENDS(CloudTransactions);

} // namespace qh::test
