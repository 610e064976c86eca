#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QSet>
#include <atomic>
#include <memory>
#include <thread>

#include "claimed_port.h"
#include "connection_pooler.h"
#include "freezable_proxy.h"
#include "cloud_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/json_fields.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/net/http.h"
#include "platform/postgres/postgres.h"
#include "postgres_test_database.h"
#include "private_postgres_cluster.h"
#include "run_task.h"

namespace qh::test {
namespace {

using platform::cloud::CloudMap;

// Two quarnhold-server processes on one PostgreSQL database, each with a folder of its own,
// started side by side so that each one's first pass of the timed jobs finds the same work due.
class ServerProcessesOnOneStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (ownCluster()) {
            cluster = std::make_unique<PrivatePostgresCluster>();
            if (!cluster->ok()) GTEST_SKIP() << cluster->why().toStdString();
            database = std::make_unique<PostgresTestDatabase>(cluster->uri());
            // A frozen cluster costs a statement two seconds (and one more for the server's cancel).
            environment.insert(QStringLiteral("QUARNHOLD_DATABASE_TIMEOUT_MS"), QStringLiteral("2000"));
        } else {
            database = std::make_unique<PostgresTestDatabase>();
        }
        if (!database->ok()) GTEST_SKIP() << database->why().toStdString();
        storeUri = database->uri();
        viewUri = database->uri();
        if (withStandby()) {
            standby = std::make_unique<PrivatePostgresCluster>(PrivatePostgresCluster::StandbyOf{*cluster});
            if (!standby->ok()) GTEST_SKIP() << standby->why().toStdString();
            if (synchronousStandby()) ASSERT_TRUE(cluster->commitOnStandbyToo()) << cluster->why().toStdString();
            // Both hosts, the writable one asked for, as an operator names a primary and its standby.
            storeUri = viewUri = QStringLiteral("postgresql://qh@127.0.0.1:%1,127.0.0.1:%2/%3?target_session_attrs=read-write&sslmode=disable")
                                     .arg(cluster->port())
                                     .arg(standby->port())
                                     .arg(database->name());
        }
        if (!poolMode().isEmpty()) {
            // As docs/server.md sizes it: 10 server connections for each process.
            pooler = std::make_unique<ConnectionPooler>(cluster->port(), poolMode(), 20);
            if (!pooler->ok()) GTEST_SKIP() << pooler->why().toStdString();
            storeUri = pooler->through(database->uri());
        }
        if (throughRelay()) {
            if (qEnvironmentVariableIsEmpty("PGPORT")) GTEST_SKIP() << "the relay needs the cluster's PGHOST and PGPORT";
            relay = std::make_unique<FreezableProxy>(qEnvironmentVariable("PGHOST"), qEnvironmentVariableIntValue("PGPORT"));
            storeUri = relay->through(database->uri());
            // A frozen database costs a statement two seconds (and one more for the server's
            // cancel): long enough for a busy machine's healthy statements.
            environment.insert(QStringLiteral("QUARNHOLD_DATABASE_TIMEOUT_MS"), QStringLiteral("2000"));
        }
        ASSERT_TRUE(root.isValid());
        ASSERT_GT(ports[0].number(), 0);
        ASSERT_GT(ports[1].number(), 0);
        // The test's own view of the documents, as a third process would have it.
        documentsFolder = root.filePath("view");
        platform::cloud::DocumentStoreChoice::choosePostgres(documentsFolder, viewUri);
        documents = std::make_unique<platform::cloud::CloudDb>(documentsFolder);
    }
    void TearDown() override {
        if (cluster) cluster->thaw();
        for (auto &p : servers) {
            if (relay) relay->thaw();
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
        }
        documents.reset();
        if (!documentsFolder.isEmpty()) platform::cloud::DocumentStoreChoice::choosePostgres(documentsFolder, {});
        database.reset();
        pooler.reset();
        cluster.reset();
        standby.reset();
    }

    void startBoth() {
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->setProcessEnvironment(environment);
            p->start(QStringLiteral(QH_SERVER_BIN),
                     {"--listen", QStringLiteral("127.0.0.1:%1").arg(ports[i].number()), "--data",
                      root.filePath(QStringLiteral("server%1").arg(i)), "--store", storeUri});
            servers.push_back(std::move(p));
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(servers[i]->waitForStarted(5000));
            bool up = false;
            for (int tries = 0; tries < 100 && !up; ++tries) {
                QTcpSocket s;
                s.connectToHost(QStringLiteral("127.0.0.1"), quint16(ports[i].number()));
                up = s.waitForConnected(200);
                if (!up) QThread::msleep(100);
            }
            ASSERT_TRUE(up) << QString::fromUtf8(servers[i]->readAll()).toStdString();
        }
    }

    // The document as the store has it now; waits (the other processes' commits arrive as
    // notifications) until `done` holds or the time is up.
    Json waitFor(const QString &path, const std::function<bool(const Json &)> &done) {
        auto &core = platform::cloud::AdminAccess::core(*documents);
        QElapsedTimer waited;
        waited.start();
        Json doc;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const auto stored = core.adminRead(path);
            doc = stored ? stored->data.toJson() : Json();
            if (done(doc)) break;
            QThread::msleep(50);
        } while (waited.elapsed() < 20000);
        return doc;
    }

    // The servers reach the database through a relay the test can freeze.
    virtual bool throughRelay() const { return false; }
    // The database is on a cluster of the test's own, which it may restart, stop and freeze.
    virtual bool ownCluster() const { return false; }
    // The servers reach that cluster through PgBouncer in this pool mode.
    virtual QString poolMode() const { return {}; }
    // And a streaming standby of it, which the servers and the test's view may fail over to.
    virtual bool withStandby() const { return false; }
    // Whose commits wait for it (none acknowledged is lost at a failover); otherwise asynchronous.
    virtual bool synchronousStandby() const { return true; }

    std::unique_ptr<PrivatePostgresCluster> cluster;
    std::unique_ptr<ConnectionPooler> pooler;
    std::unique_ptr<PostgresTestDatabase> database;
    std::unique_ptr<FreezableProxy> relay;
    std::unique_ptr<PrivatePostgresCluster> standby;
    QString storeUri;
    // Where the test's own view reads the documents.
    QString viewUri;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir root;
    ClaimedPort ports[2];
    QString documentsFolder;
    std::unique_ptr<platform::cloud::CloudDb> documents;
    std::vector<std::unique_ptr<QProcess>> servers;
};

TEST_F(ServerProcessesOnOneStore, APostThatBothFindDueIsPublishedOnce) {
    const QString draft = QStringLiteral("users/ada/social_post_drafts/d1");
    CloudAdmin(*documents).set(draft, CloudMap::fromJson(Json{{"status", "approved_scheduled"},
                                                              {"publish_at_utc", "2026-01-01T08:00:00Z"},
                                                              {"platforms", {"quarnhold"}},
                                                              {"content", "Good morning from the schedule"}}));
    startBoth();
    const Json posted = waitFor(draft, [](const Json &d) { return json::string(d, "status") == QLatin1String("posted"); });
    ASSERT_EQ(json::string(posted, "status"), "posted") << posted.dump();

    EXPECT_FALSE(json::string(posted, "feed_post_id").isEmpty());
    int posts = 0;
    for (const auto &doc : platform::cloud::AdminAccess::core(*documents).adminGroup(QStringLiteral("quarn_feed_posts")))
        if (doc->data.toJson().value("userId", "") == "ada") ++posts;
    EXPECT_EQ(posts, 1);
    platform::postgres::Connection db(database->uri());
    EXPECT_EQ(db.query("SELECT count(*) FROM hosted_job_claims WHERE job = 'scheduled_post'").scalarInt64(), 1)
        << "the post's occurrence was claimed, once";
}

QCoro::Task<QString> idTokenOfTheProject() { co_return co_await platform::cloud::CloudProject::instance()->auth().getIdToken(); }

// Runs the event loop (asleep between events) until done() holds or 20 s have passed with no
// progress: progress() returns a count that grows while work gets done (none given: the 20 s run
// from the start), so a long run of writes on a slow machine is judged by stalls, not by its length.
bool pumpUntil(const std::function<bool()> &done, const std::function<int()> &progress = {}) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(50);
    int seen = progress ? progress() : 0;
    while (!done() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (progress && progress() != seen) {
            seen = progress();
            waited.restart();
        }
    }
    return done();
}

// One person's two computers, the project's on the first process and `other` on the second.
class TwoComputersOnTwoProcesses : public ServerProcessesOnOneStore {
protected:
    void SetUp() override {
        ServerProcessesOnOneStore::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startBoth();
        if (HasFatalFailure()) return;
        platform::keychain::SecretStore::setCurrent(&keychain);
        platform::cloud::CloudProject::Options options;
        options.dataDirectory = root.filePath("a");
        options.serverOrigin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(ports[0].number()));
        auto &project = platform::cloud::CloudProject::initializeApp(options);
        uid = runTask(project.auth().createUserWithEmailAndPassword(QStringLiteral("ada@example.org"),
                                                                    QStringLiteral("a long enough password")))
                  .user.uid;
        platform::cloud::CloudDbSettings settings;
        platform::cloud::RemoteDbSettings remote;
        remote.streamUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/cloud/v1/db").arg(ports[1].number()));
        remote.idToken = [] { return idTokenOfTheProject(); };
        settings.remote = remote;
        other = std::make_unique<platform::cloud::CloudDb>(root.filePath("b"), settings);
    }
    void TearDown() override {
        other.reset();
        if (platform::cloud::CloudProject::isInitialized()) platform::cloud::CloudProject::shutdown();
        platform::keychain::SecretStore::setCurrent(nullptr);
        ServerProcessesOnOneStore::TearDown();
    }
    platform::cloud::CloudDb &first() { return platform::cloud::CloudProject::instance()->db(); }

    // The answer's head and body to a GET of `path` on the server on ports[i], as the event
    // loop runs; empty when none came within 20 s.
    QByteArray get(int i, const QByteArray &path, const QString &token = {}) {
        QTcpSocket socket;
        QByteArray reply;
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
            QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(ports[i].number()) + "\r\n";
            if (!token.isEmpty()) head += "Authorization: Bearer " + token.toLatin1() + "\r\n";
            socket.write(head + "Connection: close\r\n\r\n");
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { reply += socket.readAll(); });
        bool ended = false;
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { ended = true; });
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(ports[i].number()));
        pumpUntil([&] { return ended; });
        return reply;
    }
    bool answers(int i) { return get(i, "/download").startsWith("HTTP/1.1 200"); }
    // What both servers printed so far, for a failure's message.
    std::string serversSaid() {
        std::string said;
        for (std::size_t i = 0; i < servers.size(); ++i)
            said += "server " + std::to_string(i) + ":\n" + servers[i]->readAll().toStdString();
        return said;
    }

    // The other computer follows `path` (`seen`: its "v" as the server last sent it) and the first
    // writes v = 1 there.
    platform::Subscription follow(const QString &path, std::int64_t &seen) {
        using namespace platform::cloud;
        platform::Subscription listening = other->doc(path).onSnapshot([&seen](const DocumentSnapshot &d) {
            if (d.exists() && !d.metadata().fromCache) seen = d.data().value(QStringLiteral("v")).toInt();
        });
        runTask(first().doc(path).set(CloudMap::fromJson(Json{{"v", 1}})));
        return listening;
    }
    // The database refuses every new connection and ends the ones it has, as while it is away.
    void refuseConnections() { allowConnections(false); }
    void allowConnections(bool allow = true) {
        platform::postgres::Connection admin(PostgresTestDatabase::clusterUri(nullptr));
        const QByteArray name = admin.quoteIdentifier(database->name());
        admin.exec(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (allow ? "true" : "false")).constData());
        if (!allow)
            admin.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1",
                        platform::postgres::Params::of(database->name()));
    }

    platform::keychain::MemorySecretStore keychain;
    QString uid;
    std::unique_ptr<platform::cloud::CloudDb> other;
};

// Every connection the servers (and this test's own view) hold is ended by the database, as at a
// restart; each opens again on its own and nobody misses a write made after.
TEST_F(TwoComputersOnTwoProcesses, AfterTheDatabaseDropsEveryConnectionAWriteStillReachesTheOtherProcess) {
    using namespace platform::cloud;
    auto &project = *CloudProject::instance();
    const QString path = QStringLiteral("users/%1/notes/n").arg(uid);
    std::int64_t seen = 0;
    platform::Subscription listening = follow(path, seen);
    ASSERT_TRUE(pumpUntil([&] { return seen == 1; })) << "before any drop, the other process's listener saw " << seen
                                                      << "; the servers said:\n" << serversSaid();

    platform::postgres::Connection admin(database->uri());
    const auto dropped = admin.query("SELECT pid FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
                                     platform::postgres::Params::of(database->name()));
    ASSERT_GE(dropped.rows(), 4) << "each server's documents and notifications, and this test's view";
    QStringList pids;
    for (int r = 0; r < dropped.rows(); ++r) pids << QString::number(dropped.int64(r, 0));
    const QString pidArray = QLatin1Char('{') + pids.join(QLatin1Char(',')) + QLatin1Char('}');
    admin.query("SELECT pg_terminate_backend(pid) FROM unnest($1::int[]) AS pid", platform::postgres::Params::of(pidArray));
    ASSERT_TRUE(pumpUntil([&] {
        return admin.query("SELECT count(*) FROM pg_stat_activity WHERE pid = ANY($1::int[])", platform::postgres::Params::of(pidArray))
                   .scalarInt64() == 0;
    }));

    runTask(first().doc(path).set(CloudMap::fromJson(Json{{"v", 2}})));
    EXPECT_TRUE(pumpUntil([&] { return seen == 2; })) << "the other process's listener saw " << seen;
    // Sign-in state is on the database too: a fresh token is still given.
    EXPECT_FALSE(runTask(project.auth().getIdToken(true)).isEmpty());
    // And this process's own view reads the write.
    EXPECT_EQ(waitFor(path, [](const Json &d) { return d.value("v", 0) == 2; }).value("v", 0), 2);
}

// The database refuses every connection while a computer writes: the write is not refused with
// it, but stays the computer's and lands once the database is back.
TEST_F(TwoComputersOnTwoProcesses, AWriteMadeWhileTheDatabaseIsAwayLandsOnceItIsBack) {
    using namespace platform::cloud;
    const QString path = QStringLiteral("users/%1/notes/away").arg(uid);
    std::int64_t seen = 0;
    platform::Subscription listening = follow(path, seen);
    ASSERT_TRUE(pumpUntil([&] { return seen == 1; }));

    refuseConnections();
    bool written = false;
    std::exception_ptr failed;
    const CloudMap second = CloudMap::fromJson(Json{{"v", 2}});
    auto writing = [&]() -> QCoro::Task<> {
        try {
            auto setting = first().doc(path).set(second);
            co_await std::move(setting);
        } catch (...) {
            failed = std::current_exception();
        }
        written = true;
    };
    auto write = writing();
    QByteArray said;
    const bool waited = pumpUntil([&] {
        said += servers[0]->readAll();
        return said.contains("a write waits for the database");
    });
    allowConnections();
    ASSERT_TRUE(waited) << said.toStdString();
    EXPECT_FALSE(written) << "the write was answered while the database was away";

    EXPECT_TRUE(pumpUntil([&] { return written && seen == 2; })) << "the other computer saw " << seen;
    EXPECT_FALSE(failed) << "the write was refused";
}

// The database refuses connections long enough for the writer's computer to connect again (its
// stream was closed at the failed write) and say hello: that hello is answered as a passing
// outage, and the computer keeps trying until the database is back.
TEST_F(TwoComputersOnTwoProcesses, AComputerThatReconnectsWhileTheDatabaseIsAwayCarriesOnOnceItIsBack) {
    using namespace platform::cloud;
    const QString path = QStringLiteral("users/%1/notes/hello").arg(uid);
    std::int64_t seen = 0;
    platform::Subscription listening = follow(path, seen);
    ASSERT_TRUE(pumpUntil([&] { return seen == 1; }));

    refuseConnections();
    bool written = false;
    std::string failure;
    auto writing = [&]() -> QCoro::Task<> {
        try {
            auto setting = first().doc(path).set(CloudMap::fromJson(Json{{"v", 2}}));
            co_await std::move(setting);
        } catch (...) {}
        written = true;
    };
    auto write = writing();
    QByteArray said;
    const bool helloFailed = pumpUntil([&] {
        said += servers[0]->readAll();
        const qsizetype waits = said.indexOf("a write waits for the database");
        return waits >= 0 && said.indexOf("[server] document stream:", waits) >= 0;
    });
    allowConnections();
    ASSERT_TRUE(helloFailed) << said.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return written && seen == 2; })) << "the other computer saw " << seen;
}

// A computer started again while the database is away has no ID token yet, and the server cannot
// give one: its stream keeps asking (the person is still signed in) and its write lands once the
// database is back.
TEST_F(TwoComputersOnTwoProcesses, AComputerStartedWhileTheDatabaseIsAwaySendsItsWriteOnceItIsBack) {
    using namespace platform::cloud;
    const QString path = QStringLiteral("users/%1/notes/restarted").arg(uid);
    std::int64_t seen = 0;
    platform::Subscription listening = follow(path, seen);
    ASSERT_TRUE(pumpUntil([&] { return seen == 1; }));

    CloudProject::shutdown();
    refuseConnections();
    CloudProject::Options options;
    options.dataDirectory = root.filePath("a");
    options.serverOrigin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(ports[0].number()));
    CloudProject::initializeApp(options);
    ASSERT_TRUE(CloudProject::instance()->auth().currentUser()) << "the sign-in was not kept";
    auto writing = [&]() -> QCoro::Task<> {
        auto setting = first().doc(path).set(CloudMap::fromJson(Json{{"v", 2}}));
        co_await std::move(setting);
    };
    auto write = writing();
    QByteArray said;
    const bool refused = pumpUntil([&] {
        said += servers[0]->readAll();
        return said.count("POST /cloud/v1/auth/token failed") >= 2;
    });
    allowConnections();
    ASSERT_TRUE(refused) << said.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return seen == 2; })) << "the other computer saw " << seen;
}

// Both servers on a relay to the database that the test freezes, as a SIGSTOP of the cluster
// would: a write that meets it costs its server a bounded wait, both servers go on answering, and
// the write lands once the database answers again.
class TwoComputersOnAFreezableDatabase : public TwoComputersOnTwoProcesses {
protected:
    bool throughRelay() const override { return true; }
};

TEST_F(TwoComputersOnAFreezableDatabase, AFrozenDatabaseLeavesTheServersAnsweringAndLosesNoWrite) {
    using namespace platform::cloud;
    const QString path = QStringLiteral("users/%1/notes/frozen").arg(uid);
    std::int64_t seen = 0;
    platform::Subscription listening = follow(path, seen);
    ASSERT_TRUE(pumpUntil([&] { return seen == 1; })) << serversSaid();

    relay->freeze();
    bool written = false;
    std::string failure;
    auto writing = [&]() -> QCoro::Task<> {
        try {
            auto setting = first().doc(path).set(CloudMap::fromJson(Json{{"v", 2}}));
            co_await std::move(setting);
        } catch (const std::exception &e) {
            failure = e.what();
        }
        written = true;
    };
    auto write = writing();
    QByteArray said;
    const bool met = pumpUntil([&] {
        said += servers[0]->readAll();
        return said.contains("a write waits for the database") || said.contains("[server] document stream:");
    });
    EXPECT_TRUE(met) << said.toStdString();
    EXPECT_TRUE(answers(0)) << "the writer's server answers while the database is frozen";
    EXPECT_TRUE(answers(1)) << "and so does the other";
    // What needs the database is refused at once, saying why.
    const QByteArray refused = get(0, "/api/v1/blocks", runTask(idTokenOfTheProject()));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("The database cannot be reached just now")) << refused.toStdString();
    EXPECT_FALSE(written) << "the write was answered while the database was frozen";
    relay->thaw();
    EXPECT_TRUE(pumpUntil([&] { return written && seen == 2; }))
        << "the other computer saw " << seen << (written ? "; the write ended" : "; the write is unanswered") << failure << "\n"
        << said.toStdString() << serversSaid() << "\nstored: "
        << waitFor(path, [](const Json &d) { return d.value("v", 0) == 2; }).dump();
}

// Both computers add to one counter as fast as their processes take it: each process reads the
// counter as the other left it, so every addition counts.
TEST_F(TwoComputersOnTwoProcesses, AdditionsFromBothProcessesAllCount) {
    using namespace platform::cloud;
    const QString path = QStringLiteral("users/%1/counters/c").arg(uid);
    constexpr int perComputer = 500;
    int acknowledged = 0;
    auto add = [&acknowledged](CloudDb *db, QString path, int times) -> QCoro::Task<> {
        CloudMap bump;
        bump.insert(QStringLiteral("n"), CloudValue::increment(std::int64_t(1)));
        const SetOptions merge{true};
        for (int i = 0; i < times; ++i) {
            auto setting = db->doc(path).set(bump, merge);
            co_await std::move(setting);
            ++acknowledged;
        }
    };
    int running = 2;
    auto counted = [&running](QCoro::Task<> t) -> QCoro::Task<> {
        co_await std::move(t);
        --running;
    };
    auto a = counted(add(&first(), path, perComputer));
    auto b = counted(add(other.get(), path, perComputer));
    ASSERT_TRUE(pumpUntil([&] { return running == 0; }, [&] { return acknowledged; })) << acknowledged << " additions acknowledged";
    const Json stored = waitFor(path, [](const Json &d) { return d.value("n", 0) >= 2 * perComputer; });
    EXPECT_EQ(stored.value("n", 0), 2 * perComputer);
}

// Both servers and both computers on a cluster of the test's own, which the test restarts, stops
// and freezes while both computers write back to back. Each write is a batch of a document of
// its own and an addition to one counter: a write lost leaves its document missing, a write
// stored twice counts twice.
class TwoComputersOnARealCluster : public TwoComputersOnTwoProcesses {
protected:
    bool ownCluster() const override { return true; }

    struct Writing {
        int acknowledged[2] = {0, 0};
        int running = 0;
        bool stop = false;
        QStringList failures;
        int total() const { return acknowledged[0] + acknowledged[1]; }
        // Progress of the slower computer: one computer stuck is a stall even while the other writes.
        int slower() const { return std::min(acknowledged[0], acknowledged[1]); }
    };

    QString counterPath() const { return QStringLiteral("users/%1/counters/load").arg(uid); }
    QString writesParent() const { return QStringLiteral("users/%1/writes").arg(uid); }

    static QCoro::Task<> writeBackToBack(platform::cloud::CloudDb *db, QString parent, QString counter, int computer, std::shared_ptr<Writing> w) {
        using namespace platform::cloud;
        CloudMap bump;
        bump.insert(QStringLiteral("n"), CloudValue::increment(std::int64_t(1)));
        for (int i = 0; !w->stop; ++i) {
            WriteBatch batch = db->batch();
            batch.set(db->doc(QStringLiteral("%1/c%2-%3").arg(parent).arg(computer).arg(i)),
                      CloudMap::fromJson(Json{{"computer", computer}, {"i", i}}));
            batch.set(db->doc(counter), bump, SetOptions{true});
            try {
                auto committing = batch.commit();
                co_await std::move(committing);
            } catch (const std::exception &e) {
                w->failures << QString::fromUtf8(e.what());
                break;
            }
            ++w->acknowledged[computer];
        }
        --w->running;
    }

    // Runs a pg_ctl step on a thread of its own while this thread's event loop (both computers)
    // goes on.
    bool meanwhile(const std::function<bool()> &step) {
        std::atomic<int> outcome{-1};
        std::thread t([&] { outcome = step() ? 1 : 0; });
        pumpUntil([&] { return outcome >= 0; });
        t.join();
        return outcome == 1;
    }

    // What server i has said so far.
    const QByteArray &heard(int i) {
        said[i] += servers[i]->readAll();
        return said[i];
    }

    // A write on one computer reaches the other one's listener: neither stream is stuck.
    bool reaches(platform::cloud::CloudDb &from, platform::cloud::CloudDb &to, const QString &name) {
        using namespace platform::cloud;
        const QString path = QStringLiteral("users/%1/probes/%2").arg(uid, name);
        bool seen = false;
        platform::Subscription listening = to.doc(path).onSnapshot([&](const DocumentSnapshot &d) {
            if (d.exists() && !d.metadata().fromCache) seen = true;
        });
        runTask(from.doc(path).set(CloudMap::fromJson(Json{{"at", name.toStdString()}})));
        return pumpUntil([&] { return seen; });
    }

    // Both computers write while `disrupt` acts on the cluster, and on after it until each has had
    // writes acknowledged again; then every acknowledged write is stored once and both streams
    // still carry new writes.
    void underLoad(const char *what, const std::function<void()> &disrupt) {
        // Shared with the writers: a failed check may leave them running past this frame.
        const auto writing = std::make_shared<Writing>();
        current = writing;
        Writing &w = *writing;
        w.running = 2;
        auto a = writeBackToBack(&first(), writesParent(), counterPath(), 0, writing);
        auto b = writeBackToBack(other.get(), writesParent(), counterPath(), 1, writing);
        ASSERT_TRUE(pumpUntil([&] { return w.acknowledged[0] >= 20 && w.acknowledged[1] >= 20; }, [&] { return w.slower(); }))
            << "writes before the " << what;
        disrupt();
        const int after[2] = {w.acknowledged[0], w.acknowledged[1]};
        const bool resumed = pumpUntil([&] { return w.acknowledged[0] >= after[0] + 20 && w.acknowledged[1] >= after[1] + 20; },
                                       [&] { return w.slower(); });
        w.stop = true;
        const bool ended = pumpUntil([&] { return w.running == 0; }, [&] { return w.total(); });
        EXPECT_TRUE(resumed) << "writes after the " << what << ": " << w.acknowledged[0] - after[0] << " and "
                             << w.acknowledged[1] - after[1] << "\nserver 0: " << heard(0).right(6000).toStdString()
                             << "\nserver 1: " << heard(1).right(6000).toStdString();
        ASSERT_TRUE(ended) << "a write never came back after the " << what;
        EXPECT_TRUE(w.failures.isEmpty()) << w.failures.join(QStringLiteral("; ")).toStdString();

        // Every acknowledged write is there once: each computer's documents without a gap, and the
        // counter counting each of them once.
        platform::postgres::Connection db(viewUri);
        const auto rows = db.query("SELECT path FROM docs WHERE parent = $1", platform::postgres::Params::of(writesParent()));
        QSet<QString> stored;
        for (int r = 0; r < rows.rows(); ++r) stored.insert(rows.text(r, 0));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < w.acknowledged[c]; ++i) {
                const QString path = QStringLiteral("%1/c%2-%3").arg(writesParent()).arg(c).arg(i);
                EXPECT_TRUE(stored.contains(path)) << path.toStdString() << " was acknowledged and is missing";
            }
        EXPECT_EQ(stored.size(), w.total()) << "documents stored against writes acknowledged";
        const Json counter = waitFor(counterPath(), [&](const Json &d) { return d.value("n", 0) >= w.total(); });
        EXPECT_EQ(counter.value("n", 0), w.total()) << "the counter against the writes acknowledged";

        EXPECT_TRUE(reaches(first(), *other, QString::fromLatin1(what) + QStringLiteral("-a"))) << "first to other after the " << what;
        EXPECT_TRUE(reaches(*other, first(), QString::fromLatin1(what) + QStringLiteral("-b"))) << "other to first after the " << what;
    }

    QByteArray said[2];
    // The writers of the underLoad running.
    std::shared_ptr<Writing> current;
};

// Every slot of the database taken (by other programs: here the test's own connections): each
// server goes on serving on the connections it opened at start, so a sign-in is begun, both
// answer, and a write reaches the other process.
TEST_F(TwoComputersOnARealCluster, AFullMaxConnectionsLeavesSignInsAndWritesServed) {
    std::vector<std::unique_ptr<platform::postgres::Connection>> crowd;
    for (bool full = false; !full;) {
        ASSERT_LT(crowd.size(), 200u) << "the cluster kept taking connections";
        try {
            crowd.push_back(std::make_unique<platform::postgres::Connection>(database->uri()));
        } catch (const platform::postgres::Error &e) {
            full = true;
            ASSERT_TRUE(QString::fromUtf8(e.what()).contains("too many clients")) << e.what();
        }
    }
    // A computer's sign-in begins (its device code) on a process where none began yet.
    platform::net::Headers headers;
    headers.append(platform::net::Header("Content-Type", "application/json"));
    const auto started = runTask(platform::net::request(
        "POST", QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/auth/device/start").arg(ports[1].number())), headers, "{}",
        std::chrono::seconds(20)));
    EXPECT_EQ(started.status, 200) << started.body.toStdString() << "\nserver 1: " << QString::fromUtf8(servers[1]->readAll()).toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(answers(i)) << "server " << i;
    std::int64_t seen = 0;
    platform::Subscription listening = follow(QStringLiteral("users/%1/notes/crowded").arg(uid), seen);
    EXPECT_TRUE(pumpUntil([&] { return seen == 1; })) << "the write reached the other process";
}

TEST_F(TwoComputersOnARealCluster, ARestartLosesAndDoublesNothing) {
    underLoad("restart", [&] { ASSERT_TRUE(meanwhile([&] { return cluster->restart(); })) << cluster->why().toStdString(); });
}

// Stopped until both servers have met it at a write, and the writer's computer, its stream closed
// there, has been refused again at its next hello.
TEST_F(TwoComputersOnARealCluster, AStopOfSomeSecondsLosesAndDoublesNothing) {
    const QString token = runTask(idTokenOfTheProject());
    underLoad("stop", [&] {
        ASSERT_TRUE(meanwhile([&] { return cluster->stop(); })) << cluster->why().toStdString();
        const bool met = pumpUntil([&] {
            const QByteArray &zero = heard(0);
            const qsizetype waits = zero.indexOf("a write waits for the database");
            return waits >= 0 && zero.indexOf("[server] document stream:", waits) >= 0 &&
                   heard(1).contains("a write waits for the database");
        });
        for (int i = 0; i < 2; ++i) {
            const QByteArray refused = get(i, "/api/v1/blocks", token);
            EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << "server " << i << " while stopped: " << refused.toStdString();
        }
        ASSERT_TRUE(meanwhile([&] { return cluster->start(); })) << cluster->why().toStdString();
        EXPECT_TRUE(met) << heard(0).toStdString() << heard(1).toStdString();
    });
}

// The postmaster and all its processes stopped by SIGSTOP: both servers answer HTTP meanwhile,
// within the statement limit and a margin, and once it goes on nothing was lost or doubled.
TEST_F(TwoComputersOnARealCluster, AFrozenClusterLeavesTheServersAnsweringAndLosesAndDoublesNothing) {
    const QString token = runTask(idTokenOfTheProject());
    underLoad("freeze", [&] {
        ASSERT_TRUE(cluster->freeze());
        // The limit (2 s), the cancel's wait (1 s) and a busy machine's margin.
        constexpr qint64 bound = 8000;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 2; ++i) {
                QElapsedTimer took;
                took.start();
                const QByteArray answer = get(i, "/api/v1/blocks", token);
                const qint64 ms = took.elapsed();
                EXPECT_TRUE(answer.startsWith("HTTP/1.1 503") || answer.startsWith("HTTP/1.1 200"))
                    << "server " << i << " while frozen: " << answer.left(200).toStdString();
                EXPECT_LT(ms, bound) << "server " << i << " took " << ms << " ms to answer while frozen";
            }
        const bool met = pumpUntil([&] {
            return heard(0).contains("a write waits for the database") || heard(0).contains("[server] document stream:");
        });
        cluster->thaw();
        EXPECT_TRUE(met) << heard(0).toStdString();
    });
}

// Behind PgBouncer pooling per session, as docs/server.md says to run it: an operator's restart
// of the pooler, which drops every client at once, loses and doubles nothing, on a pool of the
// size docs/server.md tells an operator to give it (a process short of one would wait and 503).
class TwoComputersBehindAPooler : public TwoComputersOnARealCluster {
protected:
    QString poolMode() const override { return QStringLiteral("session"); }
};

TEST_F(TwoComputersBehindAPooler, ARestartOfThePoolerLosesAndDoublesNothing) {
    // On this thread, whose QProcess the pooler is: its start takes a moment.
    underLoad("pooler restart", [&] { ASSERT_TRUE(pooler->restart()) << pooler->why().toStdString(); });
}

TEST_F(TwoComputersBehindAPooler, ARestartOfTheClusterBehindThePoolerLosesAndDoublesNothing) {
    underLoad("restart", [&] { ASSERT_TRUE(meanwhile([&] { return cluster->restart(); })) << cluster->why().toStdString(); });
}

TEST_F(TwoComputersBehindAPooler, AFrozenClusterBehindThePoolerLosesAndDoublesNothing) {
    underLoad("freeze", [&] {
        ASSERT_TRUE(cluster->freeze());
        const bool met = pumpUntil([&] {
            return heard(0).contains("a write waits for the database") || heard(0).contains("[server] document stream:");
        });
        cluster->thaw();
        EXPECT_TRUE(met) << heard(0).toStdString();
    });
}

// Pooled per transaction or per statement, a server session is another client's at the next
// statement: the server says so in one line at start, naming the mode it met, and exits,
// instead of failing on named statements later.
class AServerBehindASharingPooler : public ServerProcessesOnOneStore, public ::testing::WithParamInterface<const char *> {
protected:
    bool ownCluster() const override { return true; }
    QString poolMode() const override { return QString::fromLatin1(GetParam()); }
};

TEST_P(AServerBehindASharingPooler, RefusesAtStartInOneLine) {
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(QH_SERVER_BIN), {"--listen", QStringLiteral("127.0.0.1:%1").arg(ports[0].number()), "--data",
                                                 root.filePath(QStringLiteral("server0")), "--store", storeUri});
    ASSERT_TRUE(server.waitForFinished(30000)) << "the server went on";
    const QString said = QString::fromUtf8(server.readAll());
    EXPECT_EQ(server.exitCode(), 1) << said.toStdString();
    const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("quarnhold-server:"));
    ASSERT_EQ(lines.size(), 1) << said.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("through a pooler in %1 mode").arg(poolMode()))) << said.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("pool_mode = session"))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, AServerBehindASharingPooler, ::testing::Values("transaction", "statement"),
                         [](const auto &info) { return std::string(info.param); });

// A primary and its streaming standby, commits waiting for the standby (so none acknowledged is
// lost at a failover), the servers and the test's view given both hosts asking for the writable
// one. The primary frozen (SIGSTOP: it takes connections and never answers) and the standby
// promoted: both computers' writes are acknowledged again within 10 s, nothing lost or doubled.
class TwoComputersOnAPrimaryAndStandby : public TwoComputersOnARealCluster {
protected:
    bool withStandby() const override { return true; }
    void TearDown() override {
        // The old primary, thawed, would take writes again and wait for a standby it lost.
        cluster.reset();
        TwoComputersOnARealCluster::TearDown();
    }
};

TEST_F(TwoComputersOnAPrimaryAndStandby, AFrozenPrimaryIsFailedOverToThePromotedStandbyWithinTenSeconds) {
    underLoad("failover", [&] {
        ASSERT_TRUE(cluster->freeze());
        ASSERT_TRUE(meanwhile([&] { return standby->promote(); })) << standby->why().toStdString();
        QElapsedTimer since;
        since.start();
        Writing &w = *current;
        const int at[2] = {w.acknowledged[0], w.acknowledged[1]};
        const bool followed = pumpUntil([&] { return w.acknowledged[0] > at[0] + 5 && w.acknowledged[1] > at[1] + 5; });
        const qint64 ms = since.elapsed();
        EXPECT_TRUE(followed);
        EXPECT_LT(ms, 10000) << "writes went on " << ms << " ms after the promotion\nserver 0: " << heard(0).right(3000).toStdString()
                             << "\nserver 1: " << heard(1).right(3000).toStdString();
    });
}

// The same with the standby asynchronous, as most are: a failover loses what the primary
// acknowledged last. Here the standby is stopped while both computers write, so that it lacks
// all of those writes, and then the primary stops and the standby is promoted.
class TwoComputersOnAnAsynchronousStandby : public TwoComputersOnAPrimaryAndStandby {
protected:
    bool synchronousStandby() const override { return false; }

    // count writes of one computer back to back, each a document of its own and an addition to
    // one counter, each awaited.
    static QCoro::Task<int> writeSome(platform::cloud::CloudDb *db, QString parent, QString counter, QString name, int count) {
        using namespace platform::cloud;
        CloudMap bump;
        bump.insert(QStringLiteral("n"), CloudValue::increment(std::int64_t(1)));
        for (int i = 0; i < count; ++i) {
            WriteBatch batch = db->batch();
            batch.set(db->doc(QStringLiteral("%1/%2-%3").arg(parent, name).arg(i)), CloudMap::fromJson(Json{{"i", i}}));
            batch.set(db->doc(counter), bump, SetOptions{true});
            auto committing = batch.commit();
            co_await std::move(committing);
        }
        co_return count;
    }
    std::int64_t storedUnder(platform::postgres::Connection &db, const QString &parent) {
        return db.query("SELECT count(*) FROM docs WHERE parent = $1", platform::postgres::Params::of(parent)).scalarInt64();
    }
};

TEST_F(TwoComputersOnAnAsynchronousStandby, AFailoverThatLosesCommitsHidesNoLaterWriteAndTheLostOnesAreSentAgain) {
    const QString parent = QStringLiteral("users/%1/writes").arg(uid), counter = QStringLiteral("users/%1/counters/load").arg(uid);
    ASSERT_EQ(runTask(writeSome(&first(), parent, counter, QStringLiteral("before"), 5)), 5);
    {
        // The standby has those, then stops.
        platform::postgres::Connection primary(database->uri());
        const QString at = primary.query("SELECT pg_current_wal_lsn()::text").text(0, 0);
        platform::postgres::Connection follower(QStringLiteral("postgresql://qh@127.0.0.1:%1/%2?sslmode=disable").arg(standby->port()).arg(database->name()));
        ASSERT_TRUE(pumpUntil([&] { return follower.query("SELECT pg_last_wal_replay_lsn() >= $1::pg_lsn", platform::postgres::Params::of(at)).boolean(0, 0); }));
    }
    ASSERT_TRUE(meanwhile([&] { return standby->stop(); })) << standby->why().toStdString();
    // Acknowledged by the primary alone: many, so that the promoted cluster hands their versions
    // out again, and seen by both processes and both computers.
    constexpr int lostEach = 60;
    int written = 0;
    const auto writeA = [&]() -> QCoro::Task<> { written += co_await writeSome(&first(), parent, counter, QStringLiteral("a"), lostEach); };
    const auto writeB = [&]() -> QCoro::Task<> { written += co_await writeSome(other.get(), parent, counter, QStringLiteral("b"), lostEach); };
    auto a = writeA();
    auto b = writeB();
    ASSERT_TRUE(pumpUntil([&] { return written == 2 * lostEach; }, [&] { return written; }));
    std::int64_t counted = 0;
    platform::Subscription listening = other->doc(counter).onSnapshot([&](const platform::cloud::DocumentSnapshot &d) {
        if (d.exists()) counted = d.data().value(QStringLiteral("n")).toInt();
    });
    ASSERT_TRUE(pumpUntil([&] { return counted == 5 + 2 * lostEach; })) << counted;

    ASSERT_TRUE(meanwhile([&] { return cluster->stop() && standby->start() && standby->promote(); }))
        << cluster->why().toStdString() << standby->why().toStdString();

    // Every later write reaches the other computer, both ways.
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(reaches(first(), *other, QStringLiteral("after-a%1").arg(k))) << "first to other, write " << k << "\n" << serversSaid();
        EXPECT_TRUE(reaches(*other, first(), QStringLiteral("after-b%1").arg(k))) << "other to first, write " << k << "\n" << serversSaid();
    }
    // The writes the failover lost were sent again by the computers that made them: each once,
    // and the counter counts the documents, not what the servers had cached of the lost commits.
    platform::postgres::Connection promoted(viewUri);
    EXPECT_TRUE(pumpUntil([&] { return storedUnder(promoted, parent) == 5 + 2 * lostEach; })) << storedUnder(promoted, parent);
    const Json stored = waitFor(counter, [&](const Json &d) { return d.value("n", 0) == 5 + 2 * lostEach; });
    EXPECT_EQ(stored.value("n", 0), 5 + 2 * lostEach) << stored.dump();
    EXPECT_TRUE(pumpUntil([&] { return counted == 5 + 2 * lostEach; })) << "the other computer's counter: " << counted;
}

} // namespace
} // namespace qh::test
