#include <gtest/gtest.h>

#include <QThread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/postgres/notification_listener.h"
#include "platform/postgres/postgres.h"
#include "freezable_proxy.h"
#include "private_postgres_cluster.h"
#include "postgres_test_database.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pg = qh::platform::postgres;

namespace {

// Runs the event loop until done() holds; the deadline only keeps a broken server from hanging the run.
template <typename F>
bool pumpUntil(F done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTimer wake;
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class PostgresLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!db.ok()) GTEST_SKIP() << db.why().toStdString();
    }
    PostgresTestDatabase db;
};

} // namespace

TEST_F(PostgresLayer, ValuesTravelAsParametersAndReadBackExactly) {
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE v (i int8, d float8, t text, b bytea)");
    const QString hostile = QStringLiteral("'); DROP TABLE v; -- «quoted» \"𝄞\" \\");
    const QByteArray bytes("\x00\x01\xff\\x'", 6);
    struct Row {
        std::int64_t i;
        double d;
    };
    const std::vector<Row> rows = {{std::numeric_limits<std::int64_t>::min(), 0.1},
                                   {std::numeric_limits<std::int64_t>::max(), 1.0 / 3.0},
                                   {0, std::numeric_limits<double>::denorm_min()},
                                   {-1, -std::numeric_limits<double>::max()},
                                   {42, std::numeric_limits<double>::infinity()}};
    for (const Row &r : rows)
        conn.query("INSERT INTO v VALUES ($1, $2, $3, $4)", pg::Params().add(r.i).add(r.d).add(hostile).addBytes(bytes));
    conn.query("INSERT INTO v VALUES ($1, $2, NULL, $3)", pg::Params().add(7).add(std::nan("")).addBytes({}));

    const pg::Result res = conn.query("SELECT i, d, t, b FROM v ORDER BY i");
    ASSERT_EQ(res.rows(), int(rows.size()) + 1);
    auto sorted = rows;
    sorted.push_back({7, 0});
    std::sort(sorted.begin(), sorted.end(), [](const Row &a, const Row &b) { return a.i < b.i; });
    for (int r = 0; r < res.rows(); ++r) {
        EXPECT_EQ(res.int64(r, 0), sorted[size_t(r)].i);
        if (sorted[size_t(r)].i == 7) {
            EXPECT_TRUE(std::isnan(res.real(r, 1)));
            EXPECT_TRUE(res.isNull(r, 2));
            EXPECT_FALSE(res.isNull(r, 3));  // an empty bytea is a value, not NULL
            EXPECT_TRUE(res.bytes(r, 3).isEmpty());
        } else {
            EXPECT_EQ(res.real(r, 1), sorted[size_t(r)].d) << r;
            EXPECT_EQ(res.text(r, 2), hostile);
            EXPECT_EQ(res.bytes(r, 3), bytes);
        }
    }
    EXPECT_EQ(res.column("t"), 2);
    EXPECT_EQ(res.column("missing"), -1);
    EXPECT_THROW(res.int64(0, 2), pg::Error);  // text read as a number
    EXPECT_THROW(res.int64(99, 0), pg::Error);
}

TEST_F(PostgresLayer, FailuresCarryTheServersCode) {
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE u (k text PRIMARY KEY)");
    conn.query("INSERT INTO u VALUES ($1)", pg::Params::of("a"));
    try {
        conn.query("INSERT INTO u VALUES ($1)", pg::Params::of("a"));
        FAIL() << "a second row with the same key was accepted";
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.isUniqueViolation()) << e.sqlState().toStdString();
        EXPECT_FALSE(e.isRetryable());
    }
    try {
        conn.exec("SELEC 1");
        FAIL();
    } catch (const pg::Error &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42601"));
    }
    // The connection is still usable after a refused statement.
    EXPECT_EQ(conn.query("SELECT count(*) FROM u").scalarInt64(), 1);

    EXPECT_THROW(pg::Connection(QStringLiteral("/var/lib/quarnhold.sqlite")), pg::Error);  // no connection string
    try {
        pg::Connection(QStringLiteral("postgresql://127.0.0.1:1/none?connect_timeout=2"));
        FAIL();
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.sqlState().isEmpty());
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
}

TEST_F(PostgresLayer, TransactionsRollBackUnlessCommittedAndRetryLostRaces) {
    pg::Connection conn(db.uri());
    pg::Connection other(db.uri());
    conn.exec("CREATE TABLE c (id int PRIMARY KEY, n int8)");
    conn.exec("INSERT INTO c VALUES (1, 0)");

    {
        pg::Transaction tx(conn);
        conn.exec("UPDATE c SET n = 100");
        EXPECT_TRUE(conn.inTransaction());
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(conn.query("SELECT n FROM c").scalarInt64(), 0);

    // The first run reads, another connection commits a write to the same row, and the run's own
    // write then loses: it runs again from its read and adds to what the other wrote.
    int runs = 0;
    pg::runTransaction(conn, [&] {
        ++runs;
        const std::int64_t n = conn.query("SELECT n FROM c WHERE id = 1").scalarInt64();
        if (runs == 1) other.exec("UPDATE c SET n = n + 10 WHERE id = 1");
        conn.query("UPDATE c SET n = $1 WHERE id = 1", pg::Params::of(std::int64_t(n + 1)));
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(conn.query("SELECT n FROM c").scalarInt64(), 11);

    // A failure that is not a race is thrown at once, its writes rolled back.
    runs = 0;
    EXPECT_THROW(pg::runTransaction(conn,
                                    [&] {
                                        ++runs;
                                        conn.exec("UPDATE c SET n = 500");
                                        conn.exec("INSERT INTO c VALUES (1, 1)");
                                    }),
                 pg::Error);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(conn.query("SELECT n FROM c").scalarInt64(), 11);
}

// Ends the server process behind conn, as a restart or an administrator does, and waits until
// it is gone; conn itself is not told.
void dropBackend(pg::Connection &admin, const pg::Connection &conn) {
    const int pid = conn.backendPid();
    admin.query("SELECT pg_terminate_backend($1)", pg::Params::of(pid));
    ASSERT_TRUE(pumpUntil([&] {
        return admin.query("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", pg::Params::of(pid)).scalarInt64() == 0;
    }));
}

TEST_F(PostgresLayer, ALostConnectionOpensAgainAndRepeatsOnlyWhatCannotStoreTwice) {
    pg::Connection admin(db.uri());
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE r (k text PRIMARY KEY)");
    auto rows = [&] { return admin.query("SELECT count(*) FROM r").scalarInt64(); };
    auto kind = [](const std::function<void()> &fn) -> std::string {
        try {
            fn();
            return "done";
        } catch (const pg::Error &e) {
            return e.isConnectionLost() ? "lost" : e.isOutcomeUnknown() ? "unknown" : "refused";
        }
    };

    // A read is sent again on a new connection; the caller only sees its answer.
    int before = conn.backendPid();
    dropBackend(admin, conn);
    EXPECT_EQ(conn.query("SELECT 41 + 1").scalarInt64(), 42);
    EXPECT_NE(conn.backendPid(), before);

    // A write on its own may have been stored before the answer was lost: never sent again. (Its
    // statement is prepared already: a first one's PREPARE, a read, would meet the loss instead.)
    conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("prepared"));
    dropBackend(admin, conn);
    EXPECT_EQ(kind([&] { conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("alone")); }), "unknown");
    EXPECT_EQ(kind([&] { conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("next")); }), "done");
    EXPECT_EQ(rows(), 2);

    // Inside a transaction the server rolled everything back: the rest of it, COMMIT too, fails as
    // lost until ROLLBACK, and nothing of it runs on the new connection.
    conn.exec("BEGIN");
    conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("in-1"));
    dropBackend(admin, conn);
    EXPECT_EQ(kind([&] { conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("in-2")); }), "lost");
    EXPECT_TRUE(conn.transactionFailed());
    EXPECT_EQ(kind([&] { conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("in-3")); }), "lost");
    EXPECT_EQ(kind([&] { conn.exec("COMMIT"); }), "lost");
    conn.exec("ROLLBACK");
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(rows(), 2);

    // A COMMIT sent into a dead connection has no known outcome.
    conn.exec("BEGIN");
    conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("commit"));
    dropBackend(admin, conn);
    EXPECT_EQ(kind([&] { conn.exec("COMMIT"); }), "unknown");
    EXPECT_FALSE(conn.inTransaction());

    // runTransaction runs a transaction whose connection died before its commit once more.
    int runs = 0;
    pg::runTransaction(conn, [&] {
        ++runs;
        conn.query("INSERT INTO r VALUES ($1)", pg::Params::of("again"));
        if (runs == 1) dropBackend(admin, conn);
        conn.query("SELECT count(*) FROM r");
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(admin.query("SELECT count(*) FROM r WHERE k = 'again'").scalarInt64(), 1);
}

// Statements sent at once are answered in order; the first refused throws, and what follows it
// does not run: in a transaction, which then takes only ROLLBACK, and outside one, where they
// are one transaction of their own, with what came before it.
TEST_F(PostgresLayer, APipelineAnswersEachStatementAndStopsAtTheFirstRefused) {
    pg::Connection admin(db.uri());
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE q (k int8 PRIMARY KEY)");
    const char *insert = "INSERT INTO q VALUES ($1)";
    const auto stored = [&] { return admin.query("SELECT count(*) FROM q").scalarInt64(); };

    const std::vector<pg::Result> answers = conn.pipeline({{"BEGIN", {}, false},
                                                           {insert, pg::Params::of(1)},
                                                           {"SELECT count(*) FROM q", {}},
                                                           {"INSERT INTO q VALUES ($1) RETURNING k * 10", pg::Params::of(2)}});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2].scalarInt64(), 1);
    EXPECT_EQ(answers[3].scalarInt64(), 20);
    EXPECT_TRUE(conn.inTransaction());
    EXPECT_EQ(stored(), 0);
    conn.exec("COMMIT");
    EXPECT_EQ(stored(), 2);

    struct Case {
        const char *name;
        bool inTransaction;
    };
    for (const Case c : {Case{"in a transaction", true}, Case{"on its own", false}}) {
        SCOPED_TRACE(c.name);
        if (c.inTransaction) conn.exec("BEGIN");
        try {
            conn.pipeline({{insert, pg::Params::of(3)}, {insert, pg::Params::of(1)}, {insert, pg::Params::of(4)}});
            ADD_FAILURE() << "the repeated key was taken";
        } catch (const pg::Error &e) {
            EXPECT_TRUE(e.isUniqueViolation()) << e.what();
        }
        EXPECT_EQ(conn.transactionFailed(), c.inTransaction);
        if (c.inTransaction) EXPECT_THROW(conn.query("SELECT 1"), pg::Error);
        if (c.inTransaction) conn.exec("ROLLBACK");
        EXPECT_FALSE(conn.inTransaction());
        EXPECT_EQ(stored(), 2);
        EXPECT_EQ(conn.query("SELECT count(*) FROM q WHERE k IN (3, 4)").scalarInt64(), 0);
    }

    // A lost connection: reads alone are sent again on a new one; in a transaction the rest of it
    // fails as lost, and a pipeline that ends with COMMIT has no known outcome.
    dropBackend(admin, conn);
    const std::vector<pg::Result> again = conn.pipeline({{"SELECT 40 + 1", {}}, {"SELECT count(*) FROM q", {}}});
    EXPECT_EQ(again[0].scalarInt64(), 41);
    EXPECT_EQ(again[1].scalarInt64(), 2);
    conn.exec("BEGIN");
    conn.query(insert, pg::Params::of(5));
    dropBackend(admin, conn);
    try {
        conn.pipeline({{insert, pg::Params::of(6)}, {"SELECT 1", {}}});
        ADD_FAILURE() << "a pipeline went through a lost connection";
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.what();
    }
    conn.exec("ROLLBACK");
    conn.exec("BEGIN");
    conn.query(insert, pg::Params::of(7));
    dropBackend(admin, conn);
    try {
        conn.pipeline({{insert, pg::Params::of(8)}, {"COMMIT", {}, false}});
        ADD_FAILURE() << "a commit went through a lost connection";
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.isOutcomeUnknown()) << e.what();
    }
    if (conn.inTransaction()) conn.exec("ROLLBACK");
    EXPECT_EQ(stored(), 2);
}

// A write left for later goes ahead of the next statement, which sees it; its refusal is thrown
// by that statement, which does not run. A ROLLBACK drops it unsent; outside a transaction it
// runs at once.
TEST_F(PostgresLayer, AWriteLeftForLaterGoesWithTheNextStatement) {
    pg::Connection admin(db.uri());
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE w (k int8 PRIMARY KEY)");
    const char *insert = "INSERT INTO w VALUES ($1)";
    const auto stored = [&](int k) { return admin.query("SELECT count(*) FROM w WHERE k = $1", pg::Params::of(k)).scalarInt64(); };

    conn.later(insert, pg::Params::of(1));
    EXPECT_EQ(stored(1), 1);

    conn.exec("BEGIN");
    conn.later(insert, pg::Params::of(2));
    conn.later(insert, pg::Params::of(3));
    EXPECT_EQ(conn.query("SELECT count(*) FROM w WHERE k IN (2, 3)").scalarInt64(), 2);
    conn.later(insert, pg::Params::of(4));
    conn.exec("COMMIT");
    EXPECT_EQ(stored(2) + stored(3) + stored(4), 3);

    conn.exec("BEGIN");
    conn.later(insert, pg::Params::of(5));
    conn.later(insert, pg::Params::of(1));
    conn.later(insert, pg::Params::of(6));
    try {
        conn.query("INSERT INTO w VALUES ($1) RETURNING k", pg::Params::of(7));
        ADD_FAILURE() << "the repeated key was taken";
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.isUniqueViolation()) << e.what();
    }
    EXPECT_TRUE(conn.transactionFailed());
    conn.exec("ROLLBACK");

    conn.exec("BEGIN");
    conn.later(insert, pg::Params::of(8));
    conn.exec("ROLLBACK");
    EXPECT_EQ(conn.query("SELECT count(*) FROM w WHERE k >= 5").scalarInt64(), 0);

    // Sent by itself, a refusal is thrown there.
    conn.exec("BEGIN");
    conn.later(insert, pg::Params::of(9));
    conn.sendLater();
    EXPECT_EQ(stored(9), 0);  // not committed yet
    conn.later(insert, pg::Params::of(9));
    EXPECT_THROW(conn.sendLater(), pg::Error);
    conn.exec("ROLLBACK");
    EXPECT_EQ(stored(9), 0);
}

// Each statement text is prepared once per server process, and again wherever that one is gone:
// a new connection, names deallocated, or a function that now returns other columns.
TEST_F(PostgresLayer, AStatementIsPreparedOnceAndAgainWhereItsPreparationWentAway) {
    pg::Connection admin(db.uri());
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE p (k int8 PRIMARY KEY, v text)");
    const char *insert = "INSERT INTO p VALUES ($1, $2)";
    const auto prepared = [&] {
        return conn.query("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1", pg::Params::of(QString::fromLatin1(insert)))
            .scalarInt64();
    };
    conn.query(insert, pg::Params::of(1, "one"));
    conn.query(insert, pg::Params::of(2, "two"));
    EXPECT_EQ(prepared(), 1);

    // (A write sent into the lost connection would be of unknown outcome: a read finds it lost.)
    dropBackend(admin, conn);
    EXPECT_EQ(conn.query("SELECT count(*) FROM p").scalarInt64(), 2);
    conn.query(insert, pg::Params::of(3, "three"));
    EXPECT_EQ(prepared(), 1);

    conn.exec("DEALLOCATE ALL");
    conn.query(insert, pg::Params::of(4, "four"));
    EXPECT_EQ(prepared(), 1);
    // Sent at once with others, too.
    conn.exec("DEALLOCATE ALL");
    const std::vector<pg::Result> both = conn.pipeline({{"SELECT count(*) FROM p", {}}, {"SELECT max(k) FROM p", {}}});
    EXPECT_EQ(both[0].scalarInt64(), 4);
    EXPECT_EQ(both[1].scalarInt64(), 4);

    conn.exec("CREATE FUNCTION f() RETURNS TABLE(a int8) LANGUAGE sql AS 'SELECT 1::int8'");
    EXPECT_EQ(conn.query("SELECT * FROM f()").int64(0, 0), 1);
    conn.exec("DROP FUNCTION f(); CREATE FUNCTION f() RETURNS TABLE(a int8, b text) LANGUAGE sql AS $$SELECT 2::int8, 'two'$$");
    const pg::Result changed = conn.query("SELECT * FROM f()");
    EXPECT_EQ(changed.int64(0, 0), 2);
    EXPECT_EQ(changed.text(0, 1), QStringLiteral("two"));

    // Inside a transaction such a statement fails, as the transaction has failed with it.
    conn.exec("BEGIN");
    conn.exec("DEALLOCATE ALL");
    EXPECT_THROW(conn.query(insert, pg::Params::of(5, "five")), pg::Error);
    conn.exec("ROLLBACK");
    conn.query(insert, pg::Params::of(5, "five"));
    EXPECT_EQ(admin.query("SELECT count(*) FROM p").scalarInt64(), 5);
}

// A plan kept from when the table held a thousand rows scans it whole once it has grown (it is
// planned again only after an ANALYZE); a statement planned each time reads the key.
TEST_F(PostgresLayer, AStatementPlannedEachTimeFollowsItsTablesGrowth) {
    pg::Connection conn(db.uri());
    conn.exec("CREATE TABLE g (k text PRIMARY KEY, v text)");
    conn.exec("INSERT INTO g SELECT 's' || i, 'small' FROM generate_series(1, 1000) i");
    const char *read = "SELECT v FROM g WHERE k = ANY(ARRAY(SELECT jsonb_array_elements_text($1::jsonb)))";
    const auto keys = pg::Params::of(QStringLiteral("[\"s1\"]"));
    for (int i = 0; i < 8; ++i) {
        conn.query(read, keys);
        conn.queryPlannedEachTime(read, keys);
    }
    conn.exec("INSERT INTO g SELECT 'k' || i, 'grown' FROM generate_series(1, 20000) i");
    const auto scans = [&] { return conn.query("SELECT seq_scan FROM pg_stat_xact_user_tables WHERE relname = 'g'").scalarInt64(); };
    conn.exec("BEGIN");
    const std::int64_t before = scans();
    const pg::Result found = conn.queryPlannedEachTime(read, pg::Params::of(QStringLiteral("[\"k7\", \"s1\"]")));
    EXPECT_EQ(found.rows(), 2);
    EXPECT_EQ(scans(), before) << "the grown table was scanned";
    // The kept plan is the one PostgreSQL made for the smaller table (what the other form avoids).
    conn.query(read, keys);
    EXPECT_GT(scans(), before);
    conn.exec("ROLLBACK");
}

// Thaws the relay after a while whatever happens, so that a layer that waits on a frozen server
// fails its test instead of hanging the run.
class ThawLater {
public:
    explicit ThawLater(FreezableProxy &proxy)
        : _thread([this, &proxy] {
              std::unique_lock lock(_mutex);
              _done.wait_for(lock, std::chrono::seconds(20), [this] { return _ending; });
              proxy.thaw();
          }) {}
    ~ThawLater() {
        {
            const std::lock_guard lock(_mutex);
            _ending = true;
        }
        _done.notify_all();
        _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _ending = false;
    std::thread _thread;
};

// A frozen server (its relay stops answering, as a stopped cluster does) costs one statement its
// time limit; then every connection to that database fails at once, a new one too, until it
// answers again, and the connections carry on.
TEST_F(PostgresLayer, AFrozenServerCostsOneStatementItsLimitThenEveryConnectionFailsAtOnce) {
    if (qEnvironmentVariableIsEmpty("PGPORT")) GTEST_SKIP() << "the relay needs the cluster's PGHOST and PGPORT";
    FreezableProxy proxy(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT"));
    const QString uri = proxy.through(db.uri());
    // Long enough for a busy machine's healthy statements; the frozen one waits this and a second.
    const pg::Limits limits{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    pg::Connection conn(uri, limits);
    pg::Connection other(uri, limits);
    conn.exec("CREATE TABLE f (k text PRIMARY KEY)");
    other.query("SELECT count(*) FROM f");
    // Prepared before the freeze, so that what meets it is the write itself, not its PREPARE.
    conn.query("INSERT INTO f VALUES ($1)", pg::Params::of("before"));
    EXPECT_FALSE(pg::databaseAway(uri));

    auto outcome = [](const std::function<void()> &fn, qint64 *ms = nullptr) -> std::string {
        QElapsedTimer timer;
        timer.start();
        std::string kind = "done";
        try {
            fn();
        } catch (const pg::Error &e) {
            kind = e.isConnectionLost() ? "lost" : e.isOutcomeUnknown() ? "unknown" : "refused";
        }
        if (ms) *ms = timer.elapsed();
        return kind;
    };
    proxy.freeze();
    {
        ThawLater safety(proxy);
        // The write was sent: whether it was stored is not known.
        EXPECT_EQ(outcome([&] { conn.query("INSERT INTO f VALUES ($1)", pg::Params::of("frozen")); }), "unknown");
        EXPECT_TRUE(pg::databaseAway(uri));
        // The others do not wait on it again (their wait would be the limit and a second more).
        qint64 waited = 0;
        EXPECT_EQ(outcome([&] { other.query("SELECT count(*) FROM f"); }, &waited), "lost");
        EXPECT_LT(waited, limits.statement.count());
        EXPECT_EQ(outcome([&] { pg::Connection fresh(uri, limits); }, &waited), "lost");
        EXPECT_LT(waited, limits.statement.count());
        EXPECT_EQ(outcome([&] { pg::runTransaction(other, [&] { other.query("INSERT INTO f VALUES ('in')"); }); }), "lost");
        EXPECT_TRUE(pg::databaseAway(uri)) << "the frozen server answered before the test thawed it";
    }
    ASSERT_TRUE(pumpUntil([&] { return !pg::databaseAway(uri); })) << "tried again once it answers";
    EXPECT_EQ(other.query("SELECT count(*) FROM f WHERE k = 'in'").scalarInt64(), 0);
    conn.query("INSERT INTO f VALUES ($1)", pg::Params::of("after"));
    EXPECT_EQ(other.query("SELECT count(*) FROM f WHERE k = 'after'").scalarInt64(), 1);
}

// A server that refuses connections (gone, or not started yet) fails the first try at once, and
// one that is back is used at the next statement, with no wait of the layer's own in between.
TEST_F(PostgresLayer, AnUnreachableServerFailsAtOnceAndIsUsedAgainAsSoonAsItAnswers) {
    if (qEnvironmentVariableIsEmpty("PGPORT")) GTEST_SKIP() << "the relay needs the cluster's PGHOST and PGPORT";
    const pg::Limits limits{std::chrono::milliseconds(500), std::chrono::milliseconds(500)};
    EXPECT_THROW(pg::Connection(QStringLiteral("postgresql://127.0.0.1:1/nowhere"), limits), pg::Error);

    pg::Connection admin(PostgresTestDatabase::clusterUri(nullptr));
    pg::Connection conn(db.uri());
    const QByteArray name = admin.quoteIdentifier(db.name());
    admin.exec(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false").constData());
    admin.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", pg::Params::of(db.name()));
    try {
        conn.query("SELECT 1");
        ADD_FAILURE() << "the database refuses connections";
    } catch (const pg::Error &e) {
        EXPECT_TRUE(e.isPassingOutage()) << e.what();
    }
    admin.exec(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true").constData());
    ASSERT_TRUE(pumpUntil([&] { return !pg::databaseAway(db.uri()); }));
    EXPECT_EQ(conn.query("SELECT 2").scalarInt64(), 2);
}

// A server whose every slot is taken still serves the connections it holds: the one that could
// not open fails alone, says so, and the database is not counted away.
TEST(PostgresCrowded, ARefusedNewConnectionFailsThatUseAloneAndSaysTooManyClients) {
    PrivatePostgresCluster cluster;
    if (!cluster.ok()) GTEST_SKIP() << cluster.why().toStdString();
    const QString uri = cluster.uri();
    pg::Connection working(uri);
    working.exec("CREATE TABLE IF NOT EXISTS crowded (n int)");
    // The other slots, taken as other server processes would take them.
    std::vector<std::unique_ptr<pg::Connection>> others;
    std::optional<pg::Error> refused;
    while (!refused && others.size() < 200) {
        try {
            others.push_back(std::make_unique<pg::Connection>(uri));
        } catch (const pg::Error &e) {
            refused = e;
        }
    }
    ASSERT_TRUE(refused) << "the cluster kept taking connections";
    EXPECT_TRUE(QString::fromUtf8(refused->what()).contains("too many clients")) << refused->what();
    EXPECT_FALSE(QString::fromUtf8(refused->what()).contains("cannot be reached")) << refused->what();
    EXPECT_TRUE(refused->isPassingOutage()) << "tried again later";
    EXPECT_FALSE(pg::databaseAway(uri));
    working.query("INSERT INTO crowded VALUES ($1)", pg::Params::of(1));
    EXPECT_EQ(others.back()->query("SELECT count(*) FROM crowded").scalarInt64(), 1);
    others.pop_back();
    // PostgreSQL frees the slot once the backend process has exited, a moment after its client
    // closed: tried again as a server process tries at its next statement.
    std::unique_ptr<pg::Connection> again;
    QDeadlineTimer deadline(10000);
    while (!again && !deadline.hasExpired()) {
        try {
            again = std::make_unique<pg::Connection>(uri);
        } catch (const pg::Error &e) {
            ASSERT_TRUE(e.isPassingOutage()) << e.what();
            QThread::msleep(20);
        }
    }
    EXPECT_TRUE(again) << "a slot freed is used";
}

// Several hosts, each with the connect limit of its own: a first host that takes the connection
// and never answers (a frozen primary) gives way to the next, in the URI and in libpq's keyword
// form alike.
TEST_F(PostgresLayer, AFrozenFirstHostGivesWayToTheNext) {
    if (qEnvironmentVariableIsEmpty("PGPORT")) GTEST_SKIP() << "the relays need the cluster's PGHOST and PGPORT";
    FreezableProxy frozen(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT"));
    FreezableProxy live(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT"));
    frozen.freeze();
    ThawLater safety(frozen);
    const pg::Limits limits{std::chrono::milliseconds(1500), std::chrono::milliseconds(2000)};
    const QString forms[] = {
        QStringLiteral("postgresql://127.0.0.1:%1,127.0.0.1:%2/%3?target_session_attrs=read-write&sslmode=disable")
            .arg(frozen.port()).arg(live.port()).arg(db.name()),
        QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=%3 target_session_attrs=read-write sslmode=disable")
            .arg(frozen.port()).arg(live.port()).arg(db.name()),
    };
    for (const QString &uri : forms) {
        SCOPED_TRACE(uri.toStdString());
        try {
            pg::Connection conn(uri, limits);
            EXPECT_EQ(conn.query("SELECT 7").scalarInt64(), 7);
        } catch (const pg::Error &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// An operator tells the processes apart in pg_stat_activity; a name the URI gives wins.
// A server that freezes under a listener sends nothing and closes nothing: the listener's own
// question, left unanswered, reports it lost (its owner listens again elsewhere), while one that
// answers keeps it.
TEST_F(PostgresLayer, AListenerOnAFrozenServerReportsItLost) {
    if (qEnvironmentVariableIsEmpty("PGPORT")) GTEST_SKIP() << "the relay needs the cluster's PGHOST and PGPORT";
    FreezableProxy proxy(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT"));
    const QByteArray before = qgetenv("QUARNHOLD_DATABASE_TIMEOUT_MS");
    qputenv("QUARNHOLD_DATABASE_TIMEOUT_MS", "1000");
    pg::NotificationListener listener(proxy.through(db.uri()));
    if (before.isNull()) qunsetenv("QUARNHOLD_DATABASE_TIMEOUT_MS");
    else qputenv("QUARNHOLD_DATABASE_TIMEOUT_MS", before);
    listener.listen(QStringLiteral("qh_frozen"));
    QString lost;
    QObject::connect(&listener, &pg::NotificationListener::connectionLost, [&](const QString &why) { lost = why.isEmpty() ? "?" : why; });
    int heard = 0;
    QObject::connect(&listener, &pg::NotificationListener::notified, [&](const QString &, const QString &, int) { ++heard; });

    // Three of its questions answered, and a notification heard between them.
    QElapsedTimer answered;
    answered.start();
    pg::Connection sender(db.uri());
    pumpUntil([&] { return !lost.isEmpty() || answered.elapsed() > 3500; });
    EXPECT_TRUE(lost.isEmpty()) << lost.toStdString();
    pg::NotificationListener::notify(sender, QStringLiteral("qh_frozen"), QStringLiteral("x"));
    EXPECT_TRUE(pumpUntil([&] { return heard == 1; }));

    proxy.freeze();
    ThawLater safety(proxy);
    EXPECT_TRUE(pumpUntil([&] { return !lost.isEmpty(); })) << "never reported";
    EXPECT_TRUE(lost.contains(QStringLiteral("no answer"))) << lost.toStdString();
    EXPECT_FALSE(listener.isConnected());
}

TEST_F(PostgresLayer, EachConnectionNamesItsProcess) {
    const QString own = QCoreApplication::applicationName() + u' ' + QString::number(QCoreApplication::applicationPid());
    const auto nameOf = [](pg::Connection &conn) {
        return conn.query("SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()").text(0, 0);
    };
    pg::Connection conn(db.uri());
    EXPECT_EQ(nameOf(conn), own);
    pg::Connection named(db.uri() + QStringLiteral("&application_name=reporting"));
    EXPECT_EQ(nameOf(named), QStringLiteral("reporting"));
}

TEST_F(PostgresLayer, NotificationsArriveAtCommitFromTheirSender) {
    pg::NotificationListener listener(db.uri());
    listener.listen(QStringLiteral("qh_changes"));
    EXPECT_THROW(listener.listen(QStringLiteral("Bad-Name; LISTEN x")), pg::Error);
    struct Heard {
        QString payload;
        int pid;
    };
    std::vector<Heard> heard;
    QObject::connect(&listener, &pg::NotificationListener::notified, [&](const QString &channel, const QString &payload, int pid) {
        if (channel == QLatin1String("qh_changes")) heard.push_back({payload, pid});
    });

    pg::Connection sender(db.uri());
    {
        pg::Transaction tx(sender);
        pg::NotificationListener::notify(sender, QStringLiteral("qh_changes"), QStringLiteral("rolled back"));
    }
    {
        pg::Transaction tx(sender);
        pg::NotificationListener::notify(sender, QStringLiteral("qh_changes"), QStringLiteral("v=7 'é'"));
        tx.commit();
    }
    // Delivered in commit order: had the rolled-back one been sent, it would come first.
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0].payload, QStringLiteral("v=7 'é'"));
    EXPECT_EQ(heard[0].pid, sender.backendPid());
    EXPECT_NE(heard[0].pid, listener.backendPid());

    QString lost;
    QObject::connect(&listener, &pg::NotificationListener::connectionLost, [&](const QString &why) { lost = why.isEmpty() ? "?" : why; });
    sender.query("SELECT pg_terminate_backend($1)", pg::Params::of(listener.backendPid()));
    ASSERT_TRUE(pumpUntil([&] { return !lost.isEmpty(); }));
    EXPECT_FALSE(listener.isConnected());
}
