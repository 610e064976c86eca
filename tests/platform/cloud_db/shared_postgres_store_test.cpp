// Two server processes on one PostgreSQL database, played by two databases of this process with
// folders of their own and the same schema: each has its own connection, caches and listeners.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/postgres/notification_listener.h"
#include "platform/postgres/postgres.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "connection_pooler.h"
#include "postgres_test_database.h"
#include "private_postgres_cluster.h"
#include "run_task.h"
#include "temp_home.h"

namespace qh::test {
namespace {

using namespace platform::cloud;
using platform::cloud::detail::DbCore;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;
using platform::cloud::detail::TransactionConflict;
using platform::cloud::detail::WriteBasis;

// Runs the event loop until done() holds; the deadline only keeps a broken server from hanging the run.
template <typename F>
bool pumpUntilTrue(F done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTimer wake;
        wake.start(20);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class SharedPostgresStore : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        uri = PostgresTestDatabase::freshSchemaUri(&why);
        if (uri.isEmpty()) GTEST_SKIP() << why.toStdString();
        for (const char *name : {"one", "two"}) {
            const QString folder = TempHome::current()->path() + QStringLiteral("/") + QLatin1String(name);
            DocumentStoreChoice::choosePostgres(folder, uri);
            folders.push_back(folder);
        }
        one = std::make_unique<CloudDb>(folders[0]);
        two = std::make_unique<CloudDb>(folders[1]);
        core(*one).ensureOpen();
        core(*two).ensureOpen();
    }
    void TearDown() override {
        one.reset();
        two.reset();
        for (const QString &f : folders) DocumentStoreChoice::choosePostgres(f, {});
    }
    static DbCore &core(CloudDb &db) { return AdminAccess::core(db); }
    static std::int64_t versionOf(CloudDb &db, const QString &path) {
        const auto doc = core(db).adminRead(path);
        return doc ? doc->version : 0;
    }
    // The code a call fails with, empty when it does not.
    template <typename F> static QString codeOf(F &&call) {
        try {
            call();
            return {};
        } catch (const CloudException &e) {
            return e.code();
        }
    }
    static CloudMap data(CloudDb &db, const QString &path) {
        const auto doc = core(db).adminRead(path);
        return doc ? doc->data : CloudMap();
    }

    QString uri;
    std::vector<QString> folders;
    std::unique_ptr<CloudDb> one, two;
};

// A commit as a process killed before its turn's notification leaves it: stored, never told.
void commitUntold(const QString &uri) {
    platform::postgres::Connection bare(uri);
    bare.exec("BEGIN");
    const std::int64_t v = bare.query("SELECT qh_next_version()").scalarInt64();
    bare.query("INSERT INTO docs(path, parent, cid, data, create_us, update_us, version, size)"
               " VALUES('turn/untold', 'turn', 'turn', '{}'::jsonb, 1, 1, $1, 2)",
               platform::postgres::Params::of(v));
    bare.exec("COMMIT");
}

TEST_F(SharedPostgresStore, AWriteThroughOneReachesTheOthersCacheAndListeners) {
    core(*two).adminWrite({Mutation::set(QStringLiteral("notes/a"), CloudMap{{"text", "first"}}, false)});
    ASSERT_EQ(data(*one, QStringLiteral("notes/a")), (CloudMap{{"text", "first"}}));  // read, and now kept

    std::vector<QString> heard;
    platform::Subscription listener = one->doc(QStringLiteral("notes/a")).onSnapshot([&](const DocumentSnapshot &s) {
        heard.push_back(s.exists() ? s.data().value(QStringLiteral("text")).toString() : QStringLiteral("(gone)"));
    });
    ASSERT_TRUE(pumpUntilTrue([&] { return heard.size() == 1; }));

    std::vector<std::pair<QString, bool>> observed;
    platform::Subscription observer = core(*one).observeServerWrites([&](const auto &written) {
        for (const auto &[path, doc] : written) observed.emplace_back(path, bool(doc));
    });
    core(*two).adminWrite({Mutation::set(QStringLiteral("notes/a"), CloudMap{{"text", "second"}}, false)});
    core(*two).adminWrite({Mutation::remove(QStringLiteral("notes/a"))});
    ASSERT_TRUE(pumpUntilTrue([&] { return !heard.empty() && heard.back() == QLatin1String("(gone)"); }));
    EXPECT_FALSE(core(*one).adminRead(QStringLiteral("notes/a"))) << "the cache no longer serves the deleted document";
    ASSERT_FALSE(observed.empty());
    EXPECT_EQ(observed.back(), (std::pair<QString, bool>{QStringLiteral("notes/a"), false}));
    listener.cancel();
    observer.cancel();
}

// A process keeps what it read of the others' commits when it catches up: a collection it holds
// gains the added document and loses the deleted one, without being read again.
TEST_F(SharedPostgresStore, ACollectionOneProcessHoldsFollowsTheOthersWrites) {
    core(*two).adminWrite({Mutation::set(QStringLiteral("c/old"), CloudMap{{"n", 1}}, false),
                           Mutation::set(QStringLiteral("c/kept"), CloudMap{{"n", 2}}, false)});
    ASSERT_TRUE(pumpUntilTrue([&] { return core(*one).adminStore().collection(QStringLiteral("c")).size() == 2; }));
    core(*two).adminWrite({Mutation::set(QStringLiteral("c/new"), CloudMap{{"n", 3}}, false)});
    core(*two).adminWrite({Mutation::remove(QStringLiteral("c/old"))});
    core(*two).adminWrite({Mutation::set(QStringLiteral("c/kept"), CloudMap{{"n", 4}}, false)});
    const std::int64_t last = core(*two).adminNewestVersion();
    ASSERT_TRUE(pumpUntilTrue([&] { return core(*one).adminNewestVersion() >= last; }));
    std::map<QString, CloudMap> held;
    for (const auto &[id, doc] : core(*one).adminStore().collection(QStringLiteral("c"))) held[id] = doc->data;
    EXPECT_EQ(held, (std::map<QString, CloudMap>{{"kept", CloudMap{{"n", 4}}}, {"new", CloudMap{{"n", 3}}}}));
}

TEST_F(SharedPostgresStore, VersionsNeverRepeatAndTheResumeLogHoldsBothProcessesWrites) {
    std::set<std::int64_t> versions;
    for (int i = 0; i < 5; ++i) {
        core(*one).adminWrite({Mutation::set(QStringLiteral("c/one%1").arg(i), CloudMap{{"i", i}}, false)});
        core(*two).adminWrite({Mutation::set(QStringLiteral("c/two%1").arg(i), CloudMap{{"i", i}}, false)});
        versions.insert(versionOf(*one, QStringLiteral("c/one%1").arg(i)));
        versions.insert(versionOf(*two, QStringLiteral("c/two%1").arg(i)));
    }
    EXPECT_EQ(versions.size(), 10u);
    core(*one).adminWrite({Mutation::remove(QStringLiteral("c/two0"))});
    const auto changes = core(*two).adminStore().changesAfter(0, 100);
    ASSERT_EQ(changes.size(), 10u);  // nine documents and one tombstone
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_LT(changes[i - 1].version, changes[i].version);
    EXPECT_TRUE(changes.back().deleted);
    EXPECT_EQ(changes.back().path, QStringLiteral("c/two0"));
    // The other process's newest version follows once it hears of the deletion.
    EXPECT_TRUE(pumpUntilTrue([&] { return core(*two).adminStore().newestVersion() == changes.back().version; }));
}

// A store's tables have no statistics until the database's own pass comes by, and a busy one
// grows much faster than that: the catching up of every commit must still read only the newest
// changes, not scan every document.
TEST_F(SharedPostgresStore, CatchingUpReadsOnlyTheNewestChangesOfATableWithoutStatistics) {
    core(*one).adminWrite({Mutation::set(QStringLiteral("c/first"), CloudMap{{"i", 0}}, false)});
    platform::postgres::Connection db(uri);
    db.exec("INSERT INTO docs(path, parent, cid, data, create_us, update_us, version, size)"
            " SELECT 'c/d' || i, 'c', 'c', '{}'::jsonb, 0, 0, nextval('doc_versions'), 2 FROM generate_series(1, 20000) i");
    const std::int64_t newest = db.query("SELECT last_value FROM doc_versions").scalarInt64();
    db.exec("BEGIN");
    const auto rows = db.query("SELECT path, version FROM qh_catch_up_documents($1)", platform::postgres::Params::of(newest - 3));
    EXPECT_EQ(rows.rows(), 4);  // the horizon, then the three newest
    EXPECT_EQ(db.query("SELECT seq_scan FROM pg_stat_xact_user_tables WHERE relid = 'docs'::regclass").scalarInt64(), 0);
    db.exec("ROLLBACK");
}

// A process's catching up is not sent back its own commits, deletions included: it keeps them.
TEST_F(SharedPostgresStore, CatchingUpLeavesOutWhatThisProcessCommitted) {
    platform::postgres::Connection db(uri);
    const std::int64_t seen = db.query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM doc_versions").scalarInt64();
    core(*one).adminWrite({Mutation::set(QStringLiteral("c/mine"), CloudMap{{"n", 1}}, false)});
    core(*two).adminWrite({Mutation::set(QStringLiteral("c/theirs"), CloudMap{{"n", 1}}, false)});
    core(*one).adminWrite({Mutation::set(QStringLiteral("c/gone"), CloudMap{{"n", 1}}, false)});
    core(*one).adminWrite({Mutation::remove(QStringLiteral("c/gone"))});
    core(*two).adminWrite({Mutation::remove(QStringLiteral("c/theirs"))});
    core(*two).adminWrite({Mutation::set(QStringLiteral("c/later"), CloudMap{{"n", 2}}, false)});
    const std::int64_t mine = versionOf(*one, QStringLiteral("c/mine"));
    const std::int64_t gone = db.query("SELECT version FROM doc_tombstones WHERE path = 'c/gone'").scalarInt64();
    ASSERT_GT(mine, seen);
    ASSERT_GT(gone, mine);
    const auto paths = [&](const QString &own) {
        const auto rows = db.query("SELECT path FROM qh_catch_up_documents($1, $2::int8[]) WHERE path IS NOT NULL ORDER BY version",
                                   platform::postgres::Params::of(seen, own));
        QStringList out;
        for (int r = 0; r < rows.rows(); ++r) out << rows.text(r, 0);
        return out;
    };
    EXPECT_EQ(paths(QStringLiteral("{%1,%2}").arg(mine).arg(gone)), (QStringList{"c/theirs", "c/later"}));
    EXPECT_EQ(paths(QStringLiteral("{}")), (QStringList{"c/mine", "c/gone", "c/theirs", "c/later"}));
}

// A commit is told what others committed of its own orders (a person's tree, a top-level
// document), which its reads must not take from the caches; the rest of their commits is the
// catching up's. A commit that names no order takes turns with all and is told all.
TEST_F(SharedPostgresStore, ACommitIsToldTheOthersChangesOfItsOwnOrders) {
    platform::postgres::Connection db(uri);
    const std::int64_t seen = db.query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM doc_versions").scalarInt64();
    for (const char *path : {"users/u1", "users/u1/notes/a", "users/u10/notes/b", "users/u2/notes/c", "settings/app"})
        core(*two).adminWrite({Mutation::set(QString::fromLatin1(path), CloudMap{{"n", 1}}, false)});
    core(*two).adminWrite({Mutation::remove(QStringLiteral("users/u1/notes/a"))});
    const auto told = [&](const QStringList &orders) {
        QStringList hi, lo;
        for (int i = 0; i < orders.size(); ++i) {
            hi << QString::number(i + 1);
            lo << QString::number(i + 1);
        }
        QStringList quoted;
        for (const QString &o : orders) quoted << QLatin1Char('"') + o + QLatin1Char('"');
        db.exec("BEGIN");
        const auto rows = db.query("SELECT changed FROM qh_begin_commit($1::int4[], $2::int4[], $3, ARRAY(SELECT jsonb_array_elements_text($4::jsonb)))",
                                   platform::postgres::Params::of(QLatin1Char('{') + hi.join(QLatin1Char(',')) + QLatin1Char('}'),
                                                                  QLatin1Char('{') + lo.join(QLatin1Char(',')) + QLatin1Char('}'), seen,
                                                                  QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']')));
        db.exec("ROLLBACK");
        QStringList paths;
        for (int r = 0; r < rows.rows(); ++r) paths << rows.text(r, 0);
        paths.sort();
        return paths;
    };
    EXPECT_EQ(told({QStringLiteral("users/u1")}), (QStringList{"users/u1", "users/u1/notes/a"}));  // the deletion too
    EXPECT_EQ(told({QStringLiteral("users/u1"), QStringLiteral("settings/app")}),
              (QStringList{"settings/app", "users/u1", "users/u1/notes/a"}));
    EXPECT_EQ(told({QStringLiteral("users/u3")}), QStringList());
    EXPECT_EQ(told({}), (QStringList{"settings/app", "users/u1", "users/u1/notes/a", "users/u10/notes/b", "users/u2/notes/c"}));
}

// A commit reads what another process committed of its order, even before it heard of it.
TEST_F(SharedPostgresStore, ACommitReadsTheOthersWriteOfItsOrderBeforeCatchingUp) {
    core(*one).adminWrite({Mutation::set(QStringLiteral("users/u1/counters/c"), CloudMap{{"n", 1}}, false)});
    ASSERT_EQ(data(*two, QStringLiteral("users/u1/counters/c")), (CloudMap{{"n", 1}}));  // kept by two
    core(*one).adminWrite({Mutation::update(QStringLiteral("users/u1/counters/c"), CloudMap{{"n", CloudValue::increment(std::int64_t(1))}})});
    // No turn of the event loop between: two has not heard of it, and its commit adds to 2.
    core(*two).adminWrite({Mutation::update(QStringLiteral("users/u1/counters/c"), CloudMap{{"n", CloudValue::increment(std::int64_t(1))}})});
    EXPECT_EQ(data(*two, QStringLiteral("users/u1/counters/c")), (CloudMap{{"n", 3}}));
    ASSERT_TRUE(pumpUntilTrue([&] { return data(*one, QStringLiteral("users/u1/counters/c")) == CloudMap{{"n", 3}}; }));
}

// The horizon from one copy of the lock table: below the lowest version in flight, and unknown
// while a commit holds the shared lock without its version yet, whoever else holds both.
TEST_F(SharedPostgresStore, TheHorizonStaysBelowEveryVersionInFlight) {
    using platform::postgres::Connection;
    Connection a(uri), b(uri), c(uri), reader(uri);
    const auto horizon = [&]() -> std::optional<std::int64_t> {
        const auto h = reader.query("SELECT qh_horizon()");
        return h.isNull(0, 0) ? std::nullopt : std::optional<std::int64_t>(h.int64(0, 0));
    };
    a.exec("BEGIN");
    const std::int64_t low = a.query("SELECT qh_next_version()").scalarInt64();
    b.exec("BEGIN");
    const std::int64_t high = b.query("SELECT qh_next_version()").scalarInt64();
    b.exec("COMMIT");
    ASSERT_GT(high, low);
    EXPECT_EQ(horizon(), low - 1) << "a higher version that ended first";
    c.exec("BEGIN");
    c.query("SELECT pg_advisory_xact_lock_shared(1363691846)");  // the commits' shared lock, no version yet
    EXPECT_EQ(horizon(), std::nullopt);
    c.exec("ROLLBACK");
    EXPECT_EQ(horizon(), low - 1);
    a.exec("COMMIT");
    EXPECT_EQ(horizon(), high);
}

// A commit's notification is a transaction of its own after its COMMIT: a NOTIFY inside the commit
// holds the cluster's notification lock through the commit's flush, and every other process's
// commit waits for that flush. Taking a version queues none, and the store's commit still sends one.
TEST_F(SharedPostgresStore, ACommitNotifiesAfterItsCommitNotFromInsideIt) {
    platform::postgres::NotificationListener listener(uri);
    listener.listen(QStringLiteral("qh_documents"));
    std::vector<int> senders;
    QObject::connect(&listener, &platform::postgres::NotificationListener::notified,
                     [&](const QString &, const QString &, int pid) { senders.push_back(pid); });
    platform::postgres::Connection bare(uri);
    bare.exec("BEGIN");
    bare.query("SELECT qh_next_version()");
    bare.exec("COMMIT");
    core(*two).adminWrite({Mutation::set(QStringLiteral("notes/told"), CloudMap{{"n", 1}}, false)});
    // Notifications come in the order of their commits: the bare one's would be first.
    ASSERT_TRUE(pumpUntilTrue([&] { return !senders.empty(); }));
    EXPECT_NE(senders.front(), bare.backendPid()) << "taking a version queued a notification inside the commit";
    // A process of an earlier build sharing the database still tells the others by the function
    // it calls.
    platform::postgres::Connection earlier(uri);
    earlier.exec("BEGIN");
    earlier.query("SELECT qh_take_version()");
    earlier.exec("COMMIT");
    EXPECT_TRUE(pumpUntilTrue([&] { return std::count(senders.begin(), senders.end(), earlier.backendPid()) == 1; }));
}

// The commits of one turn are told to the others in one notification (each wakes every
// process's listener and its process), and a process that never told of its commit, as one
// killed in between would, is caught up with by the others on their own once they have heard
// from another process at all.
TEST_F(SharedPostgresStore, OneTurnsCommitsAreToldOnceAndAnUntoldCommitIsStillFound) {
    platform::ManualClock clock;
    platform::Clock::setCurrent(&clock);
    const QString folder = TempHome::current()->path() + QStringLiteral("/three");
    DocumentStoreChoice::choosePostgres(folder, uri);
    folders.push_back(folder);
    platform::postgres::NotificationListener listener(uri);
    listener.listen(QStringLiteral("qh_documents"));
    int told = 0;
    QObject::connect(&listener, &platform::postgres::NotificationListener::notified, [&](const QString &, const QString &payload, int) {
        if (!payload.endsWith(QLatin1String(":hello"))) ++told;
    });
    auto three = std::make_unique<CloudDb>(folder);
    core(*three).ensureOpen();
    // The processes already there answer the one that started, once each, so that it knows of them.
    ASSERT_TRUE(pumpUntilTrue([&] { return told == 2; }));
    told = 0;
    std::vector<QString> heard;
    platform::Subscription observer = core(*three).observeServerWrites([&](const auto &written) {
        for (const auto &[path, doc] : written) heard.push_back(path);
    });
    for (int i = 1; i <= 5; ++i)
        core(*one).applyClientWrite(QStringLiteral("u/a"), i, {Mutation::set(QStringLiteral("turn/%1").arg(i), CloudMap{{"n", i}}, false)},
                                    OpKind::Set);
    ASSERT_TRUE(pumpUntilTrue([&] { return heard.size() == 5; }));
    // The others' listeners have it once its notification is in: nothing more comes meanwhile.
    ASSERT_TRUE(pumpUntilTrue([&] { return told >= 1; }));
    EXPECT_EQ(told, 1) << "five commits of one turn sent " << told << " notifications";

    // A commit as a process killed before its turn's notification leaves it: stored, never told.
    commitUntold(uri);
    EXPECT_TRUE(pumpUntilTrue([&] {
        clock.advance(std::chrono::seconds(1));
        return std::count(heard.begin(), heard.end(), QStringLiteral("turn/untold")) == 1;
    }));
    observer.cancel();
    three.reset();
    platform::Clock::setCurrent(nullptr);
}

// Two processes alone on a database: one starts (the other hears of it and answers), commits,
// and is killed before its turn's notification. The other never heard a commit of it and finds
// that one by itself.
TEST_F(SharedPostgresStore, AProcessFindsByItselfTheUntoldCommitOfAnotherKilledBeforeAnyNotification) {
    // A database of their own: notifications cross the schemas of one.
    PostgresTestDatabase database;
    ASSERT_TRUE(database.ok()) << database.why().toStdString();
    const QString own = database.uri();
    platform::ManualClock clock;
    platform::Clock::setCurrent(&clock);
    const auto storeIn = [&](const char *name) {
        const QString folder = TempHome::current()->path() + QStringLiteral("/") + QLatin1String(name);
        DocumentStoreChoice::choosePostgres(folder, own);
        folders.push_back(folder);
        auto db = std::make_unique<CloudDb>(folder);
        core(*db).ensureOpen();
        return db;
    };
    auto survivor = storeIn("survivor");
    std::vector<QString> heard;
    platform::Subscription observer = core(*survivor).observeServerWrites([&](const auto &written) {
        for (const auto &[path, doc] : written) heard.push_back(path);
    });
    platform::postgres::NotificationListener listener(own);
    listener.listen(QStringLiteral("qh_documents"));
    int answers = 0;
    QObject::connect(&listener, &platform::postgres::NotificationListener::notified, [&](const QString &, const QString &payload, int) {
        if (!payload.endsWith(QLatin1String(":hello"))) ++answers;
    });
    auto killed = storeIn("killed");
    ASSERT_TRUE(pumpUntilTrue([&] { return answers == 1; })) << "the survivor answers the start: " << answers;

    // The killed process's commit: stored, never told.
    commitUntold(own);
    killed.reset();
    EXPECT_TRUE(pumpUntilTrue([&] {
        clock.advance(std::chrono::seconds(1));
        return std::count(heard.begin(), heard.end(), QStringLiteral("turn/untold")) == 1;
    }));
    EXPECT_EQ(answers, 1) << "no process told of that commit";
    observer.cancel();
    survivor.reset();
    platform::Clock::setCurrent(nullptr);
}

// A store that cannot open for want of a connection (every slot of the cluster taken, or a
// pooler's pool all held by others) answers "unavailable", saying why, and opens at its next use
// once connections are free: a server process's streams and passes are then served again.
struct CrowdedCase {
    const char *name;
    const char *pool;  // empty: the cluster directly
    const char *cause;
};

class AStoreOnACrowdedDatabase : public ::testing::TestWithParam<CrowdedCase> {};

TEST_P(AStoreOnACrowdedDatabase, OpensAsUnavailableSayingWhyAndServesOnceConnectionsFree) {
    const CrowdedCase &c = GetParam();
    PrivatePostgresCluster cluster;
    if (!cluster.ok()) GTEST_SKIP() << cluster.why().toStdString();
    PostgresTestDatabase database(cluster.uri());
    if (!database.ok()) GTEST_SKIP() << database.why().toStdString();
    std::unique_ptr<ConnectionPooler> pooler;
    QString uri = database.uri();
    if (*c.pool) {
        pooler = std::make_unique<ConnectionPooler>(cluster.port(), QString::fromLatin1(c.pool), 3);
        if (!pooler->ok()) GTEST_SKIP() << pooler->why().toStdString();
        uri = pooler->through(database.uri());
        // A statement waiting for the pool costs this much before it is answered.
        qputenv("QUARNHOLD_DATABASE_TIMEOUT_MS", "1000");
    }
    // Taken as other programs would take them: each holds a server connection.
    std::vector<std::unique_ptr<platform::postgres::Connection>> crowd;
    for (bool full = false; !full && crowd.size() < 200;) {
        try {
            if (pooler && crowd.size() == 3) break;
            crowd.push_back(std::make_unique<platform::postgres::Connection>(uri));
            crowd.back()->query("SELECT 1");
        } catch (const platform::postgres::Error &) {
            full = true;
        }
    }
    const QString folder = TempHome::current()->path() + QStringLiteral("/crowded");
    DocumentStoreChoice::choosePostgres(folder, uri);
    {
        CloudDb db(folder);
        DbCore &core = AdminAccess::core(db);
        try {
            core.adminRead(QStringLiteral("notes/a"));
            ADD_FAILURE() << "opened on a full database";
        } catch (const CloudException &e) {
            EXPECT_EQ(e.code(), codes::Unavailable) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.cause))) << e.message().toStdString();
        }
        crowd.clear();
        // Tried again as a stream's next frame or a pass's next turn would.
        bool served = false;
        QDeadlineTimer deadline(10000);
        while (!served && !deadline.hasExpired()) {
            try {
                core.adminWrite({Mutation::set(QStringLiteral("notes/a"), CloudMap{{"text", "served"}}, false)});
                served = true;
            } catch (const CloudException &e) {
                ASSERT_EQ(e.code(), codes::Unavailable) << e.message().toStdString();
                QThread::msleep(50);
            }
        }
        EXPECT_TRUE(served);
    }
    DocumentStoreChoice::choosePostgres(folder, {});
    qunsetenv("QUARNHOLD_DATABASE_TIMEOUT_MS");
}

INSTANTIATE_TEST_SUITE_P(Crowds, AStoreOnACrowdedDatabase,
                         ::testing::Values(CrowdedCase{"MaxConnections", "", "too many clients"},
                                           CrowdedCase{"PoolTooSmall", "session", "no answer within 1000 ms"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SharedPostgresStore, ChecksOfOneProcessSeeTheOthersCommits) {
    // A transaction read on one process, then the other wrote: the commit conflicts, though
    // the first process had not yet heard of the write.
    core(*one).adminWrite({Mutation::set(QStringLiteral("t/x"), CloudMap{{"n", 1}}, false)});
    const std::int64_t read = versionOf(*two, QStringLiteral("t/x"));
    core(*one).adminWrite({Mutation::set(QStringLiteral("t/x"), CloudMap{{"n", 2}}, false)});
    EXPECT_THROW(core(*two).commitTransaction({{QStringLiteral("t/x"), read}},
                                              {Mutation::set(QStringLiteral("t/x"), CloudMap{{"n", 10}}, false)}),
                 TransactionConflict);
    EXPECT_EQ(data(*one, QStringLiteral("t/x")), (CloudMap{{"n", 2}}));

    // A client's write sent again to the other process is applied once.
    const auto inc = Mutation::update(QStringLiteral("t/x"), CloudMap{{"n", CloudValue::increment(std::int64_t(5))}});
    core(*one).applyClientWrite(QStringLiteral("uid/app"), 1, {inc}, OpKind::Update);
    core(*two).applyClientWrite(QStringLiteral("uid/app"), 1, {inc}, OpKind::Update);
    EXPECT_EQ(data(*two, QStringLiteral("t/x")), (CloudMap{{"n", 7}}));
    // A refusal is remembered across processes too.
    const auto missing = Mutation::update(QStringLiteral("t/none"), CloudMap{{"n", 1}});
    EXPECT_THROW(core(*one).applyClientWrite(QStringLiteral("uid/app"), 2, {missing}, OpKind::Update), CloudException);
    try {
        core(*two).applyClientWrite(QStringLiteral("uid/app"), 2, {}, OpKind::Update);
        FAIL() << "a refused write was taken as new";
    } catch (const CloudException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("not-found"));
    }
}

// A client's write takes its first version with its commit's first statements; sent again, it is
// only acknowledged, and that version stays unused: a gap every process's newest version passes.
TEST_F(SharedPostgresStore, AVersionAWriteSentAgainLeftUnusedHoldsNoProcessBack) {
    const QString path = QStringLiteral("t/again");
    const auto set = [&](int n) { return Mutation::set(path, CloudMap{{"n", n}}, false); };
    core(*one).applyClientWrite(QStringLiteral("uid/app"), 1, {set(1)}, OpKind::Set);
    const std::int64_t first = versionOf(*one, path);
    core(*two).applyClientWrite(QStringLiteral("uid/app"), 1, {set(1)}, OpKind::Set);
    core(*one).applyClientWrite(QStringLiteral("uid/app"), 1, {set(1)}, OpKind::Set);
    EXPECT_EQ(versionOf(*one, path), first);
    core(*two).applyClientWrite(QStringLiteral("uid/app"), 2, {set(2)}, OpKind::Set);
    const std::int64_t last = versionOf(*two, path);
    EXPECT_GT(last, first + 1);  // the repeats' versions lie between
    for (CloudDb *db : {one.get(), two.get()})
        EXPECT_TRUE(pumpUntilTrue([&] { return core(*db).adminStore().newestVersion() >= last; }));
    EXPECT_EQ(data(*one, path), (CloudMap{{"n", 2}}));
}

// What each process knows of when a document last changed or went is the other's too: an
// earlier delete sent to one does not remove what the other stored later, nor an earlier write
// bring back what the other deleted later.
TEST_F(SharedPostgresStore, AnEarlierWriteSentToOneProcessGivesWayToALaterOneOnTheOther) {
    core(*one).keepFieldTimes(true);
    core(*two).keepFieldTimes(true);
    const QString path = QStringLiteral("users/u/conversations/c");
    core(*one).applyClientWrite(QStringLiteral("u/a"), 1, {Mutation::set(path, CloudMap{{"title", "Start"}}, false)}, OpKind::Set);
    const WriteBasis earlier{platform::Clock::current().now(), {{path, versionOf(*one, path)}}, {}};
    core(*one).applyClientWrite(QStringLiteral("u/a"), 2, {Mutation::update(path, CloudMap{{"title", "A's"}})}, OpKind::Update);
    std::vector<ChangeSetAside> setAside;
    core(*two).applyClientWrite(QStringLiteral("u/b"), 1, {Mutation::remove(path)}, OpKind::Delete, &earlier, &setAside);
    EXPECT_EQ(data(*one, path), (CloudMap{{"title", "A's"}})) << "the later rename stays";
    EXPECT_EQ(setAside, (std::vector<ChangeSetAside>{{path, {}, true, false}}));

    const WriteBasis beforeDelete{platform::Clock::current().now(), {{path, versionOf(*one, path)}}, {}};
    core(*one).applyClientWrite(QStringLiteral("u/a"), 3, {Mutation::remove(path)}, OpKind::Delete);
    setAside.clear();
    core(*two).applyClientWrite(QStringLiteral("u/b"), 2, {Mutation::set(path, CloudMap{{"title", "B's"}}, true)}, OpKind::Set,
                                &beforeDelete, &setAside);
    EXPECT_FALSE(core(*one).adminRead(path)) << "the later delete stays";
    EXPECT_EQ(setAside, (std::vector<ChangeSetAside>{{path, {}, false, true}}));
}

TEST_F(SharedPostgresStore, AnIndexOneProcessMadeIsKeptByTheOthersWrites) {
    using platform::cloud::detail::DocumentStore;
    const FieldPath n = FieldPath::fromSegments({QStringLiteral("n")});
    core(*one).adminWrite({Mutation::set(QStringLiteral("i/a"), CloudMap{{"n", 3}}, false)});
    core(*one).adminStore().ensureOrderIndex(QStringLiteral("i"), n);
    core(*two).adminWrite({Mutation::set(QStringLiteral("i/b"), CloudMap{{"n", 1.5}}, false)});
    core(*two).adminWrite({Mutation::set(QStringLiteral("i/c"), CloudMap{{"n", "text"}}, false)});
    core(*two).adminWrite({Mutation::set(QStringLiteral("i/a"), CloudMap{{"other", true}}, false)});  // leaves the order
    const auto rows = core(*one).adminStore().orderIndexRows(QStringLiteral("i"), n, false, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, QStringLiteral("i/b"));
    EXPECT_EQ(rows[0].key, DocumentStore::orderKey(CloudValue(1.5)));
    EXPECT_EQ(rows[1].path, QStringLiteral("i/c"));
}

// Many people's drafts, a few of them due. The pass reads the due ones by an index of due times
// that both processes keep with their commits, whichever made it; drafts stored before it was
// made are found too.
TEST_F(SharedPostgresStore, TheDuePassReadsWhatIsDueAsEitherProcessWroteIt) {
    using platform::cloud::detail::DocumentStore;
    const DocumentStore::DueRule rule{QStringLiteral("social_post_drafts"), FieldPath::fromSegments({QStringLiteral("publish_at_utc")}),
                                      FieldPath::fromSegments({QStringLiteral("status")}), QStringLiteral("approved_scheduled")};
    const platform::Timestamp now = *platform::text::parseIso(u"2026-01-01T08:00:00Z");
    const auto draft = [](const char *status, CloudValue at) { return CloudMap{{"status", status}, {"publish_at_utc", std::move(at)}}; };
    const auto path = [](int person, const char *id) { return QStringLiteral("users/p%1/social_post_drafts/%2").arg(person).arg(QLatin1String(id)); };
    std::vector<Mutation> writes;
    for (int person = 0; person < 150; ++person) {
        writes.push_back(Mutation::set(path(person, "old"), draft("posted", "2025-12-01T08:00:00Z"), false));
        writes.push_back(Mutation::set(path(person, "next"), draft("approved_scheduled", "2026-01-08T08:00:00Z"), false));
        writes.push_back(Mutation::set(path(person, "idea"), draft("draft", "2025-12-31T08:00:00Z"), false));
    }
    // Due, in every form a time takes: another zone, a fraction, spaces, a stored timestamp.
    struct Case {
        const char *id;
        CloudMap doc;
        bool due;
    };
    const std::vector<Case> cases{
        {"utc", draft("approved_scheduled", "2026-01-01T07:00:00Z"), true},
        {"zoned", draft("approved_scheduled", "2026-01-01T08:30:00+01:00"), true},
        {"fraction", draft(" approved_scheduled ", " 2026-01-01T07:59:59.5-00:00 "), true},
        {"stamp", draft("approved_scheduled", now), true},
        {"later", draft("approved_scheduled", "2026-01-01T08:30:00Z"), false},
        {"number", draft("approved_scheduled", std::int64_t(1)), false},
        {"words", draft("approved_scheduled", "tomorrow"), false},
    };
    for (const Case &c : cases) writes.push_back(Mutation::set(path(7, c.id), c.doc, false));
    core(*one).adminWrite(writes);

    const auto duePaths = [&](CloudDb &db) {
        QStringList out;
        for (const auto &d : core(db).adminDue(QStringLiteral("posts"), rule, now)) out << d->path;
        return out;
    };
    // Earliest first.
    EXPECT_EQ(duePaths(*two), (QStringList{path(7, "utc"), path(7, "zoned"), path(7, "fraction"), path(7, "stamp")}));
    // The index holds only what is due at all: the posted drafts and the ideas have no row.
    platform::postgres::Connection db(uri);
    EXPECT_EQ(db.query("SELECT count(*) FROM doc_due WHERE name = 'posts'").scalarInt64(), 150 + 5);

    // The other process, which never read the due drafts, keeps the index with its writes.
    core(*one).adminWrite({Mutation::update(path(7, "utc"), CloudMap{{"status", "posted"}})});
    core(*one).adminWrite({Mutation::update(path(3, "next"), CloudMap{{"publish_at_utc", "2026-01-01T06:00:00Z"}})});
    core(*one).adminWrite({Mutation::set(path(500, "new"), draft("approved_scheduled", "2026-01-01T07:30:00Z"), false)});
    core(*one).adminWrite({Mutation::remove(path(7, "stamp"))});
    EXPECT_EQ(duePaths(*two), (QStringList{path(3, "next"), path(500, "new"), path(7, "zoned"), path(7, "fraction")}));
    EXPECT_EQ(duePaths(*one), duePaths(*two));
}

TEST_F(SharedPostgresStore, AProcessThatLostItsNotificationsListensAgainAndCatchesUp) {
    platform::ManualClock clock;
    platform::Clock::setCurrent(&clock);
    std::vector<QString> heard;
    platform::Subscription listener = one->doc(QStringLiteral("notes/b")).onSnapshot([&](const DocumentSnapshot &s) {
        heard.push_back(s.exists() ? s.data().value(QStringLiteral("text")).toString() : QStringLiteral("(none)"));
    });
    ASSERT_TRUE(pumpUntilTrue([&] { return heard.size() == 1; }));
    // Every listening connection of the database goes, as when its server restarts.
    platform::postgres::Connection admin(uri);
    admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'LISTEN %' AND datname = current_database()"
               " AND pid <> pg_backend_pid()");
    core(*two).adminWrite({Mutation::set(QStringLiteral("notes/b"), CloudMap{{"text", "while it was deaf"}}, false)});
    EXPECT_TRUE(pumpUntilTrue([&] {
        clock.advance(std::chrono::seconds(1));
        return heard.back() == QLatin1String("while it was deaf");
    }));
    listener.cancel();
}

// A client's write that meets an error inside its commit: a passing one (a full disk, a lost
// race) refuses nothing, and the write sent again once it has passed is applied; one the database
// refuses for good is remembered as refused, though it ended the transaction it met.
TEST_F(SharedPostgresStore, AWriteThatMetAPassingErrorIsAppliedWhenSentAgain) {
    struct Case {
        const char *sqlState;
        const char *answer;
        bool appliedWhenSentAgain;
    };
    const Case cases[] = {{"53100", "unavailable", true}, {"40P01", "unavailable", true}, {"57P01", "unavailable", true},
                          {"23514", "internal", false}};
    std::int64_t id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlState);
        const QString path = QStringLiteral("t/refused_%1").arg(QLatin1String(c.sqlState));
        const auto write = Mutation::set(path, CloudMap{{"n", 1}}, false);
        ++id;
        {
            RefusedDocumentWrites refused(uri, path, QLatin1String(c.sqlState));
            EXPECT_EQ(codeOf([&] { core(*one).applyClientWrite(QStringLiteral("uid/app"), id, {write}, OpKind::Set); }), c.answer);
        }
        // Sent again, to the other process.
        EXPECT_EQ(codeOf([&] { core(*two).applyClientWrite(QStringLiteral("uid/app"), id, {write}, OpKind::Set); }),
                  c.appliedWhenSentAgain ? "" : c.answer);
        EXPECT_EQ(bool(core(*two).adminRead(path)), c.appliedWhenSentAgain);
    }
}

// A lock another connection holds on the document past the statement's time limit.
TEST_F(SharedPostgresStore, AWriteThatWaitedOnALockTooLongIsAppliedWhenSentAgain) {
    const QString path = QStringLiteral("t/held");
    core(*one).adminWrite({Mutation::set(path, CloudMap{{"n", 1}}, false)});
    const auto inc = Mutation::update(path, CloudMap{{"n", CloudValue::increment(std::int64_t(1))}});
    platform::postgres::Connection holder(uri);
    holder.exec("BEGIN");
    holder.query("SELECT 1 FROM docs WHERE path = $1 FOR UPDATE", platform::postgres::Params::of(path));
    qputenv("QUARNHOLD_DATABASE_TIMEOUT_MS", "800");
    {
        // A process of its own, with the shorter limit.
        const QString folder = TempHome::current()->path() + QStringLiteral("/hurried");
        DocumentStoreChoice::choosePostgres(folder, uri);
        CloudDb hurried(folder);
        EXPECT_EQ(codeOf([&] { core(hurried).applyClientWrite(QStringLiteral("uid/app"), 1, {inc}, OpKind::Update); }), "unavailable");
        DocumentStoreChoice::choosePostgres(folder, {});
    }
    qunsetenv("QUARNHOLD_DATABASE_TIMEOUT_MS");
    holder.exec("ROLLBACK");
    EXPECT_EQ(codeOf([&] { core(*two).applyClientWrite(QStringLiteral("uid/app"), 1, {inc}, OpKind::Update); }), "");
    EXPECT_EQ(data(*two, path), (CloudMap{{"n", 2}}));
}

} // namespace
} // namespace qh::test
