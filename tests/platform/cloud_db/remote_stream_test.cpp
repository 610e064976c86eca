#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/remote_link.h"
#include "server/cloud/access_rules.h"
#include "platform/time/clock.h"
#include "silent_relay.h"
#include "stream_server.h"

namespace qh::test {
namespace {

// Several apps on one stream server: what only the remote backend has.
class RemoteStream : public ::testing::Test {
protected:
    QString home() const { return TempHome::current()->path(); }

    std::unique_ptr<CloudDb> app(const QString &name, const QString &uid = QStringLiteral("ana")) {
        auto db = std::make_unique<CloudDb>(home() + QStringLiteral("/") + name, server->settingsFor(uid));
        AdminAccess::core(*db).ensureOpen();
        EXPECT_TRUE(settleStream(*db)) << name.toStdString() << " never caught up";
        return db;
    }
    static detail::DbCore &core(CloudDb &db) { return AdminAccess::core(db); }
    static QString codeOf(QCoro::Task<DocumentSnapshot> task) {
        try {
            runTask(std::move(task));
        } catch (const CloudException &e) {
            return e.code();
        }
        return {};
    }
    static bool caughtUp(CloudDb &db) { return waitUntil([&] { return db.isOnline(); }, std::chrono::seconds(5)); }
    // Ana's settings with her stream through `relay`, which the test can silence.
    CloudDbSettings throughRelay(SilentRelay &relay) const {
        CloudDbSettings settings = server->settingsFor(QStringLiteral("ana"));
        settings.remote->streamUrl = relay.through(settings.remote->streamUrl);
        return settings;
    }

    std::unique_ptr<StreamServer> server = std::make_unique<StreamServer>(TempHome::current()->path() + QStringLiteral("/srv"), true);
};

struct Seen {
    std::vector<QuerySnapshot> snaps;
    QueryCallback next() { return [this](const QuerySnapshot &s) { snaps.push_back(s); }; }
    QStringList last() const {
        QStringList out;
        if (!snaps.empty())
            for (auto &d : snaps.back().docs()) out.push_back(d.id());
        return out;
    }
};

// A server that refuses this computer's stream says why, and the computer keeps its words
// while it is offline: a stream past the account's eight, and a handshake answered in words
// (an address with too many connections waiting), which a WebSocket tells only in its status line.
TEST_F(RemoteStream, AStreamTheServerRefusesKeepsTheServersWords) {
    std::vector<std::unique_ptr<QWebSocket>> eight;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket *s = socket.get();
        bool welcomed = false;
        QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [&welcomed](const QByteArray &) { welcomed = true; });
        s->open(server->url());
        ASSERT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
        s->sendBinaryMessage(detail::stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")},
                                                            {QStringLiteral("token"), server->tokenFor(QStringLiteral("ana"))},
                                                            {QStringLiteral("client"), QStringLiteral("c%1").arg(i)}}));
        ASSERT_TRUE(waitUntil([&] { return welcomed; }));
        QObject::disconnect(s, &QWebSocket::binaryMessageReceived, nullptr, nullptr);
        eight.push_back(std::move(socket));
    }
    const QString busy = QStringLiteral("Too many connections from this address are waiting to be served; try again in a moment.");
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&] {
        while (QTcpSocket *c = refusing.nextPendingConnection()) {
            c->write("HTTP/1.1 503 " + busy.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c->disconnectFromHost();
        }
    });
    const struct {
        const char *what;
        QUrl url;
        QString words;
    } cases[] = {
        {"a ninth stream", server->url(), QStringLiteral("This account already has 8 document streams open; close one first.")},
        {"a handshake refused", QUrl(QStringLiteral("ws://127.0.0.1:%1/cloud/v1/db").arg(refusing.serverPort())), busy},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CloudDbSettings settings = server->settingsFor(QStringLiteral("ana"));
        settings.remote->streamUrl = c.url;
        CloudDb db(home() + QStringLiteral("/refused%1").arg(n++), settings);
        core(db).ensureOpen();
        EXPECT_TRUE(waitUntil([&] { return db.linkRefusal() == c.words; })) << db.linkRefusal().toStdString();
        EXPECT_FALSE(db.isOnline());
    }
    // Once the account has a slot again, the stream is welcomed and the words are gone.
    eight.pop_back();
    CloudDb back(home() + QStringLiteral("/back"), server->settingsFor(QStringLiteral("ana")));
    core(back).ensureOpen();
    ASSERT_TRUE(caughtUp(back));
    EXPECT_TRUE(back.linkRefusal().isEmpty());
}

TEST_F(RemoteStream, TwoCachesOfOnePersonSeeEachOthersWritesLive) {
    auto a = app("a"), b = app("b");
    Seen onB;
    auto reg = b->collection("users/ana/notes").onSnapshot(onB.next());
    settleStream(*b);
    ASSERT_FALSE(onB.snaps.empty());
    EXPECT_TRUE(onB.last().isEmpty());

    runTask(a->doc("users/ana/notes/n1").set({{"text", "from a"}}));
    EXPECT_TRUE(waitUntil([&] { return onB.last() == QStringList{"n1"}; }, std::chrono::seconds(5)));
    EXPECT_FALSE(onB.snaps.back().metadata().fromCache);
    EXPECT_EQ(onB.snaps.back().docs()[0].get("text"), CloudValue("from a"));

    // And back, from B to A.
    std::optional<CloudValue> onA;
    auto regA = a->doc("users/ana/notes/n2").onSnapshot([&](const DocumentSnapshot &s) {
        if (s.exists()) onA = *s.get("text");
    });
    runTask(b->doc("users/ana/notes/n2").set({{"text", "from b"}}));
    EXPECT_TRUE(waitUntil([&] { return onA == CloudValue("from b"); }, std::chrono::seconds(5)));
}

// The slot transaction: each message takes the thread's next slot, from two computers at once.
QCoro::Task<> postMessages(CloudDb *db, QString who, int count) {
    for (int i = 0; i < count; ++i) {
        auto post = [db, who, i](Transaction &tx) -> QCoro::Task<> {
            const DocumentSnapshot thread = co_await tx.get(db->doc("users/ana/threads/t"));
            const std::int64_t slot = thread.exists() ? thread.get("next")->toInt() : 0;
            tx.set(db->doc("users/ana/threads/t"), {{"next", slot + 1}});
            tx.set(db->doc(QStringLiteral("users/ana/threads/t/messages/%1").arg(slot, 4, 10, QLatin1Char('0'))),
                   {{"who", who}, {"i", i}});
        };
        const TransactionOptions options{.maxAttempts = 50};
        co_await db->runTransaction(post, options);
    }
}

TEST_F(RemoteStream, OneThreadWrittenFromTwoComputersAtOnceKeepsEveryMessageOnceInOrder) {
    auto a = app("a"), b = app("b");
    auto onA = postMessages(a.get(), "a", 15);
    auto onB = postMessages(b.get(), "b", 15);
    ASSERT_TRUE(waitUntil([&] { return onA.isReady() && onB.isReady(); }, std::chrono::seconds(30)));
    std::vector<std::pair<QString, CloudMap>> stored;
    for (const auto &d : core(server->db()).adminDump("users/ana/threads/t/messages")) stored.emplace_back(d->path, d->data);
    ASSERT_EQ(stored.size(), 30u) << "every message in a slot of its own";
    int nextA = 0, nextB = 0;
    for (const auto &[path, data] : stored) {
        int &next = data.value("who") == CloudValue("a") ? nextA : nextB;
        EXPECT_EQ(data.value("i").toInt(), next++) << path.toStdString() << ": each computer's messages keep their order";
    }
    EXPECT_EQ(core(server->db()).adminRead("users/ana/threads/t")->data.value("next"), CloudValue(30));
}

// Fifty messages written offline, each with a counter bump that a second application would show.
void writeOffline(CloudDb &db, int count) {
    db.disableNetwork();
    for (int i = 0; i < count; ++i) {
        auto batch = db.batch();
        batch.set(db.doc(QStringLiteral("users/ana/threads/t/messages/%1").arg(i, 3, 10, QLatin1Char('0'))), {{"i", i}});
        batch.set(db.doc("users/ana/threads/t"), {{"count", CloudValue::increment(std::int64_t(1))}}, SetOptions{.merge = true});
        [[maybe_unused]] auto t = batch.commit();
    }
}

void expectLandedOnce(StreamServer &server, int count) {
    detail::DbCore &s = AdminAccess::core(server.db());
    const auto stored = s.adminDump("users/ana/threads/t/messages");
    ASSERT_EQ(int(stored.size()), count);
    for (int i = 1; i < count; ++i) EXPECT_GT(stored[size_t(i)]->version, stored[size_t(i - 1)]->version) << "in the order written";
    EXPECT_EQ(s.adminRead("users/ana/threads/t")->data.value("count"), CloudValue(count)) << "no batch applied twice";
}

TEST_F(RemoteStream, OfflineWritesSurviveARestartAndLandInOrderOnce) {
    {
        auto a = app("a");
        writeOffline(*a, 50);
        settleStream(*a);
        EXPECT_EQ(core(*a).pendingBatchCount(), 50);
    }
    EXPECT_TRUE(core(server->db()).adminDump("users/ana/threads").empty()) << "nothing reached the server while offline";
    auto again = app("a");
    ASSERT_TRUE(waitUntil([&] { return core(*again).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
    expectLandedOnce(*server, 50);
}

// A queue of hundreds goes a window at a time: the server never holds more than a few dozen of
// one computer's writes waiting, and every one lands once, in order.
TEST_F(RemoteStream, AQueueOfHundredsGoesAWindowAtATimeAndLandsOnce) {
    auto a = app("a");
    writeOffline(*a, 300);
    a->enableNetwork();
    ASSERT_TRUE(waitUntil([&] { return core(*a).pendingBatchCount() == 0; }, std::chrono::seconds(60)));
    expectLandedOnce(*server, 300);
    EXPECT_LE(server->service().mostWaiting(), std::size_t(32)) << "the whole queue was sent at once";
}

TEST_F(RemoteStream, AWriteWhoseAcknowledgementWasLostIsNotAppliedAgain) {
    auto a = app("a");
    writeOffline(*a, 50);
    server->service().dropAfterNextWrite();
    a->enableNetwork();
    ASSERT_TRUE(waitUntil([&] { return core(*a).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
    expectLandedOnce(*server, 50);

    // Lost once more, and the app restarted before it heard of it.
    {
        auto batch = a->batch();
        batch.set(a->doc("users/ana/threads/t"), {{"count", CloudValue::increment(std::int64_t(1))}}, SetOptions{.merge = true});
        server->service().dropAfterNextWrite();
        [[maybe_unused]] auto t = batch.commit();
        ASSERT_TRUE(waitUntil([&] { return core(server->db()).adminRead("users/ana/threads/t")->data.value("count") == CloudValue(51); },
                              std::chrono::seconds(5)));
        a.reset();
    }
    auto again = app("a");
    ASSERT_TRUE(waitUntil([&] { return core(*again).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
    settleStream(*again);
    EXPECT_EQ(core(server->db()).adminRead("users/ana/threads/t")->data.value("count"), CloudValue(51));
}

// B changes a thread while offline and quits; A renames it later, online; B starts again and
// sends what it queued. Per field the later change wins, on the server and on both computers.
// What the server told an app it set aside, as the app's observers hear it.
struct SetAsideHeard {
    std::vector<ChangeSetAside> heard;
    platform::Subscription watch;
    explicit SetAsideHeard(CloudDb &db)
        : watch(db.onChangesSetAside([this](const std::vector<ChangeSetAside> &c) { heard.insert(heard.end(), c.begin(), c.end()); })) {}
};

TEST_F(RemoteStream, AnOfflineChangeMadeEarlierKeepsWhatAnotherComputerChangedLater) {
    struct Case {
        const char *name;
        std::function<void(CloudDb &)> offline;
        CloudMap expected;
    };
    const std::vector<Case> cases = {
        {"an update: the name is A's, B's other field and its count stay",
         [](CloudDb &db) {
             [[maybe_unused]] auto w = db.doc("users/ana/threads/t")
                                           .update({{"title", "B's name"}, {"note", "from b"}, {"count", CloudValue::increment(std::int64_t(1))}});
         },
         {{"title", "A's name"}, {"count", 2}, {"note", "from b"}}},
        {"a whole set: A's later name and count stay, the rest is B's",
         [](CloudDb &db) { [[maybe_unused]] auto w = db.doc("users/ana/threads/t").set({{"title", "B's set"}, {"note", "set by b"}}); },
         {{"title", "A's name"}, {"note", "set by b"}, {"count", 1}}},
    };
    auto a = app("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(a->doc("users/ana/threads/t").set({{"title", "Start"}, {"count", 0}, {"note", "old"}}));
        ASSERT_TRUE(settleStream(*a));
        {
            auto b = app("b");
            ASSERT_EQ(runTask(b->doc("users/ana/threads/t").get()).get("title"), CloudValue("Start"));
            b->disableNetwork();
            c.offline(*b);
            EXPECT_EQ(core(*b).pendingBatchCount(), 1);
        }
        runTask(a->doc("users/ana/threads/t").update({{"title", "A's name"}, {"count", CloudValue::increment(std::int64_t(1))}}));
        ASSERT_TRUE(settleStream(*a));

        // Heard from the start: the queued write goes as soon as the database opens.
        auto b = std::make_unique<CloudDb>(home() + QStringLiteral("/b"), server->settingsFor(QStringLiteral("ana")));
        SetAsideHeard told(*b);
        core(*b).ensureOpen();
        ASSERT_TRUE(waitUntil([&] { return core(*b).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
        ASSERT_TRUE(settleStream(*b));
        ASSERT_TRUE(settleStream(*a));
        EXPECT_EQ(core(server->db()).adminRead("users/ana/threads/t")->data, c.expected);
        EXPECT_EQ(runTask(b->doc("users/ana/threads/t").get(Source::Cache)).data(), c.expected);
        EXPECT_EQ(runTask(a->doc("users/ana/threads/t").get(Source::Cache)).data(), c.expected);
        // B hears that its name gave way.
        ASSERT_TRUE(waitUntil([&] { return !told.heard.empty(); }, std::chrono::seconds(5)));
        ASSERT_EQ(told.heard.size(), 1u);
        EXPECT_EQ(told.heard[0].path, "users/ana/threads/t");
        EXPECT_TRUE(told.heard[0].fields.contains("title")) << told.heard[0].fields.join(", ").toStdString();
        EXPECT_FALSE(told.heard[0].fields.contains("note")) << "B's own change took";
        EXPECT_FALSE(told.heard[0].removal || told.heard[0].gone);
    }
}

// B deletes (or hides) a thread while offline and restarts; A changes it, before or after.
// The later action wins on both computers, and B hears when its delete did not take.
TEST_F(RemoteStream, ADeleteMadeOfflineDoesNotRemoveWhatAnotherComputerChangedLater) {
    struct Case {
        const char *name;
        std::function<void(CloudDb &)> remove;
        bool aFirst;  // A's rename came before B's delete
        std::optional<CloudMap> expected;
    };
    const auto remove = [](CloudDb &db) { [[maybe_unused]] auto w = db.doc("users/ana/threads/t").remove(); };
    const auto hide = [](CloudDb &db) {
        [[maybe_unused]] auto w = db.doc("users/ana/threads/t").updateAsRemoval({{"visible", false}});
    };
    const CloudMap renamed{{"title", "A's name"}, {"visible", true}};
    const std::vector<Case> cases = {
        {"a delete, A renames later: the thread stays with A's name", remove, false, renamed},
        {"a hide, A renames later: the thread stays in sight", hide, false, renamed},
        {"a delete made after A's rename takes", remove, true, std::nullopt},
        {"a hide made after A's rename takes", hide, true, CloudMap{{"title", "A's name"}, {"visible", false}}},
    };
    auto a = app("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(a->doc("users/ana/threads/t").set({{"title", "Start"}, {"visible", true}}));
        ASSERT_TRUE(settleStream(*a));
        const auto renameOnA = [&] {
            runTask(a->doc("users/ana/threads/t").update({{"title", "A's name"}}));
            ASSERT_TRUE(settleStream(*a));
        };
        {
            auto b = app("b");
            ASSERT_TRUE(runTask(b->doc("users/ana/threads/t").get()).exists());
            b->disableNetwork();
            if (c.aFirst) renameOnA();
            c.remove(*b);
            EXPECT_FALSE(runTask(b->doc("users/ana/threads/t").get(Source::Cache)).get("visible") == CloudValue(true));
        }
        if (!c.aFirst) renameOnA();

        // Heard from the start: the queued delete goes as soon as the database opens.
        auto b = std::make_unique<CloudDb>(home() + QStringLiteral("/b"), server->settingsFor(QStringLiteral("ana")));
        SetAsideHeard told(*b);
        core(*b).ensureOpen();
        ASSERT_TRUE(waitUntil([&] { return core(*b).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
        ASSERT_TRUE(settleStream(*b));
        ASSERT_TRUE(settleStream(*a));
        const detail::DocPtr stored = core(server->db()).adminRead("users/ana/threads/t");
        ASSERT_EQ(bool(stored), bool(c.expected));
        for (CloudDb *db : {b.get(), a.get()}) {
            const DocumentSnapshot seen = runTask(db->doc("users/ana/threads/t").get(Source::Cache));
            ASSERT_EQ(seen.exists(), bool(c.expected));
            if (c.expected) EXPECT_EQ(seen.data(), *c.expected);
        }
        if (c.expected) EXPECT_EQ(stored->data, *c.expected);
        const bool keptForA = !c.aFirst;
        EXPECT_TRUE(waitUntil([&] { return !told.heard.empty() || !keptForA; }, std::chrono::seconds(5)));
        if (keptForA) EXPECT_EQ(told.heard, (std::vector<ChangeSetAside>{{"users/ana/threads/t", {}, true, false}}));
        else EXPECT_TRUE(told.heard.empty());
        runTask(a->doc("users/ana/threads/t").remove());
    }
}

// B changes a thread while offline; A deletes it. A change made before the delete does not bring
// the thread back (B hears so); one made after it does, and an update of it fails as before.
TEST_F(RemoteStream, AChangeMadeOfflineBeforeALaterDeleteDoesNotBringTheDocumentBack) {
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(CloudDb &)> change;
        bool deleteFirst;  // A's delete came before B's change
        bool back;
        bool told;  // B hears that its change did not take
    };
    const auto mergeSet = [](CloudDb &db) { return db.doc("users/ana/threads/t").set({{"title", "B's name"}}, SetOptions{.merge = true}); };
    const auto wholeSet = [](CloudDb &db) { return db.doc("users/ana/threads/t").set({{"title", "B's name"}}); };
    const auto update = [](CloudDb &db) { return db.doc("users/ana/threads/t").update({{"title", "B's name"}}); };
    const std::vector<Case> cases = {
        {"a merge, A deletes later: gone", mergeSet, false, false, true},
        {"a whole set, A deletes later: gone", wholeSet, false, false, true},
        {"an update, A deletes later: refused as before", update, false, false, false},
        {"a merge made after A's delete brings it back", mergeSet, true, true, false},
    };
    auto a = app("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(a->doc("users/ana/threads/t").set({{"title", "Start"}, {"note", "kept"}}));
        ASSERT_TRUE(settleStream(*a));
        auto b = app("b");
        ASSERT_TRUE(runTask(b->doc("users/ana/threads/t").get()).exists());
        b->disableNetwork();
        const auto deleteOnA = [&] {
            runTask(a->doc("users/ana/threads/t").remove());
            ASSERT_TRUE(settleStream(*a));
        };
        if (c.deleteFirst) deleteOnA();
        auto changing = c.change(*b);
        if (!c.deleteFirst) deleteOnA();
        SetAsideHeard told(*b);
        b->enableNetwork();
        ASSERT_TRUE(waitUntil([&] { return core(*b).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
        ASSERT_TRUE(settleStream(*b));
        ASSERT_TRUE(settleStream(*a));
        EXPECT_EQ(bool(core(server->db()).adminRead("users/ana/threads/t")), c.back);
        EXPECT_EQ(runTask(b->doc("users/ana/threads/t").get(Source::Cache)).exists(), c.back);
        EXPECT_EQ(runTask(a->doc("users/ana/threads/t").get(Source::Cache)).exists(), c.back);
        if (c.told) {
            EXPECT_TRUE(waitUntil([&] { return !told.heard.empty(); }, std::chrono::seconds(5)));
            EXPECT_EQ(told.heard, (std::vector<ChangeSetAside>{{"users/ana/threads/t", {}, false, true}}));
        } else {
            EXPECT_TRUE(told.heard.empty());
        }
        try {
            runTask(std::move(changing));
        } catch (const CloudException &e) {
            EXPECT_EQ(e.code(), codes::NotFound) << "only an update fails";
        }
        runTask(a->doc("users/ana/threads/t").remove());
        ASSERT_TRUE(settleStream(*b));
    }
}

// A day's list of entries: B replaces entries while offline (each edit takes the entry's copy
// out and adds its new form, one batch an edit, as an edit of it does) or takes one out, and A
// writes the list anew (an entry taken out or changed), before or after. The later change of an
// entry wins, whichever batch of B's it meets, and B hears when its change gave way.
TEST_F(RemoteStream, AnElementReplacedOfflineStaysOutWhenAnotherComputerTookItOutLater) {
    const CloudMap e1{{"id", "e1"}, {"text", "one"}}, e1b{{"id", "e1"}, {"text", "one, edited on B"}}, e2{{"id", "e2"}, {"text", "two"}};
    const CloudMap e1c{{"id", "e1"}, {"text", "one, edited on B again"}}, e2b{{"id", "e2"}, {"text", "two, edited on B"}};
    const CloudMap e1a{{"id", "e1"}, {"text", "one, edited on A"}}, e3{{"id", "e3"}, {"text", "three, new on B"}};
    const QString path = QStringLiteral("users/ana/journal_entries/2026-01-02");
    struct Edit {
        std::optional<CloudMap> out, in;  // what one batch of B's takes out and adds
    };
    const ChangeSetAside gone{path, {"entries"}, false, true}, keptOver{path, {"entries"}, true, false};
    struct Case {
        const char *name;
        CloudArray aWrites;  // A's list
        bool aFirst;
        std::vector<Edit> bEdits;
        CloudArray expected;
        std::optional<ChangeSetAside> told;
        bool seeded = false;  // the day was written on the server, not by A
    };
    const std::vector<Case> cases = {
        {"A takes the entry out later: it stays out", {e2}, false, {{e1, e1b}}, {e2}, gone},
        {"A takes another entry out later: B's edit takes", {e1}, false, {{e1, e1b}}, {e1b}, std::nullopt},
        {"A took the entry out first: B's later edit brings it back", {e2}, true, {{e1, e1b}}, {e2, e1b}, std::nullopt},
        {"another entry B adds beside it still goes in", {e2}, false, {{e1, e3}}, {e2, e3}, std::nullopt},
        {"A takes out both entries B edited, each in a batch of its own: both stay out", {}, false, {{e1, e1b}, {e2, e2b}}, {}, gone},
        {"the same on a day written on the server", {}, false, {{e1, e1b}, {e2, e2b}}, {}, gone, true},
        {"B edits the entry twice, A takes it out later: it stays out", {e2}, false, {{e1, e1b}, {e1b, e1c}}, {e2}, gone},
        {"A edits the entry later: A's form stays, not B's beside it", {e1a, e2}, false, {{e1, e1b}}, {e1a, e2}, gone},
        {"A edited the entry first: B's later form replaces it", {e1a, e2}, true, {{e1, e1b}}, {e2, e1b}, std::nullopt},
        {"B takes the entry out, A edits it later: it stays, B hears so", {e1a, e2}, false, {{e1, std::nullopt}}, {e1a, e2}, keptOver},
        {"B takes the entry out after A edited it: it goes", {e1a, e2}, true, {{e1, std::nullopt}}, {e2}, std::nullopt},
    };
    auto a = app("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto day = [&](CloudDb &db) { return db.doc(path); };
        if (c.seeded) core(server->db()).adminWrite({detail::Mutation::set(path, {{"entries", CloudArray{e1, e2}}}, false)});
        else runTask(day(*a).set({{"entries", CloudArray{e1, e2}}}));
        ASSERT_TRUE(settleStream(*a));
        auto b = app("b");
        ASSERT_TRUE(runTask(day(*b).get()).exists());
        b->disableNetwork();
        const auto writeOnA = [&] {
            runTask(day(*a).set({{"entries", c.aWrites}, {"last_updated", CloudValue::serverTimestamp()}}, SetOptions{.merge = true}));
            ASSERT_TRUE(settleStream(*a));
        };
        if (c.aFirst) writeOnA();
        for (const Edit &edit : c.bEdits) {
            auto batch = b->batch();
            if (edit.out) batch.set(day(*b), {{"entries", CloudValue::arrayRemove({*edit.out})}}, SetOptions{.merge = true});
            if (edit.in)
                batch.set(day(*b), {{"entries", CloudValue::arrayUnion({*edit.in})}, {"last_updated", CloudValue::serverTimestamp()}},
                          SetOptions{.merge = true});
            [[maybe_unused]] auto committing = batch.commit();
        }
        if (!c.aFirst) writeOnA();
        SetAsideHeard told(*b);
        b->enableNetwork();
        ASSERT_TRUE(waitUntil([&] { return core(*b).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
        ASSERT_TRUE(settleStream(*b));
        ASSERT_TRUE(settleStream(*a));
        EXPECT_EQ(core(server->db()).adminRead(path)->data.value("entries"), CloudValue(c.expected));
        EXPECT_EQ(runTask(day(*b).get(Source::Cache)).get("entries"), CloudValue(c.expected));
        EXPECT_EQ(runTask(day(*a).get(Source::Cache)).get("entries"), CloudValue(c.expected));
        // What B hears of its entries (a time of the day's own that gave way says nothing).
        if (c.told) EXPECT_TRUE(waitUntil([&] { return !told.heard.empty(); }, std::chrono::seconds(5)));
        else settleStream(*b);
        std::vector<ChangeSetAside> ofEntries;
        for (const ChangeSetAside &heard : told.heard)
            if (heard.fields.contains("entries")) ofEntries.push_back(heard);
        if (c.told) {
            ASSERT_FALSE(ofEntries.empty());
            for (const ChangeSetAside &heard : ofEntries) EXPECT_EQ(heard, *c.told);
        } else {
            EXPECT_TRUE(ofEntries.empty());
        }
    }
}

// Two computers whose clocks disagree with the server's: "later" is judged by when each change
// happened, each computer's time corrected by its offset measured at its hello, not by the
// computer's own clock. B changes the thread offline, A renames it 30 s apart, and B is back
// 30 s later (after a restart, in some cases, with its clock set right meanwhile: a queued
// write keeps the offset known when it was made).
TEST_F(RemoteStream, TheChangeMadeLaterInRealTimeWinsWhateverTheComputersClocksSay) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    enum class BDoes { Rename, Delete, Hide };
    struct Case {
        const char *name;
        minutes aSkew, bSkew;
        bool bFirst;  // B's offline change came 30 s before A's rename, else 30 s after it
        BDoes does;
        bool restartWithClockSetRight;
        std::optional<CloudMap> expected;  // none: the thread is gone
    };
    const CloudMap aName{{"title", "A's name"}, {"visible", true}}, bName{{"title", "B's name"}, {"visible", true}};
    const std::vector<Case> cases = {
        {"B's clock ahead, its older rename gives way", minutes(0), minutes(10), true, BDoes::Rename, false, aName},
        {"A's clock behind, its later rename wins", minutes(-10), minutes(0), true, BDoes::Rename, false, aName},
        {"B's clock ahead, its later rename still wins", minutes(0), minutes(10), false, BDoes::Rename, false, bName},
        {"B's clock ahead, its older delete does not take", minutes(0), minutes(10), true, BDoes::Delete, false, aName},
        {"B's clock behind, its later delete takes", minutes(0), minutes(-10), false, BDoes::Delete, false, std::nullopt},
        {"B's clock ahead when it renamed, set right before its restart", minutes(0), minutes(10), true, BDoes::Rename, true, aName},
        {"B's clock ahead when it hid the thread, set right before its restart", minutes(0), minutes(10), true, BDoes::Hide, true, aName},
    };
    platform::ScopedManualClock clock;
    // An app whose computer's clock runs `skew` from the server's (the test's clock).
    const auto open = [&](const QString &name, minutes skew) {
        auto db = std::make_unique<CloudDb>(home() + QStringLiteral("/") + name, server->settingsFor(QStringLiteral("ana")));
        const std::int64_t by = std::chrono::duration_cast<platform::Micros>(skew).count();
        core(*db).setServerClockForTesting([&clock, by] { return Timestamp::fromMicros(clock->now().micros() + by); });
        core(*db).ensureOpen();
        EXPECT_TRUE(settleStream(*db)) << name.toStdString() << " never caught up";
        return db;
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString path = QStringLiteral("users/ana/threads/t%1").arg(n);
        auto a = open(QStringLiteral("a%1").arg(n), c.aSkew), b = open(QStringLiteral("b%1").arg(n), c.bSkew);
        runTask(a->doc(path).set({{"title", "Start"}, {"visible", true}}));
        ASSERT_TRUE(settleStream(*a));
        ASSERT_TRUE(runTask(b->doc(path).get()).exists());
        b->disableNetwork();
        const auto renameOnA = [&] {
            runTask(a->doc(path).update({{"title", "A's name"}}));
            ASSERT_TRUE(settleStream(*a));
        };
        const auto changeOnB = [&] {
            [[maybe_unused]] auto w = c.does == BDoes::Rename   ? b->doc(path).update({{"title", "B's name"}})
                                      : c.does == BDoes::Delete ? b->doc(path).remove()
                                                                : b->doc(path).updateAsRemoval({{"visible", false}});
            EXPECT_EQ(core(*b).pendingBatchCount(), 1);
        };
        if (c.bFirst) changeOnB();
        else renameOnA();
        clock->advance(seconds(30));
        if (c.bFirst) renameOnA();
        else changeOnB();
        clock->advance(seconds(30));

        if (c.restartWithClockSetRight) {
            b.reset();
            b = std::make_unique<CloudDb>(home() + QStringLiteral("/b%1").arg(n), server->settingsFor(QStringLiteral("ana")));
            core(*b).setServerClockForTesting([&clock] { return clock->now(); });
            core(*b).ensureOpen();
        } else {
            b->enableNetwork();
        }
        ASSERT_TRUE(waitUntil([&] { return core(*b).pendingBatchCount() == 0; }, seconds(10)));
        ASSERT_TRUE(settleStream(*b));
        ASSERT_TRUE(settleStream(*a));
        const detail::DocPtr stored = core(server->db()).adminRead(path);
        ASSERT_EQ(bool(stored), bool(c.expected));
        if (c.expected) EXPECT_EQ(stored->data, *c.expected);
        for (CloudDb *db : {a.get(), b.get()}) {
            const DocumentSnapshot seen = runTask(db->doc(path).get(Source::Cache));
            ASSERT_EQ(seen.exists(), bool(c.expected));
            if (c.expected) EXPECT_EQ(seen.data(), *c.expected);
        }
    }
}

// A write queued by an app that kept no time of it (or sent by an older one) is applied as it comes.
TEST_F(RemoteStream, AWriteThatKnowsNoTimeIsAppliedAsItComes) {
    detail::DbCore &s = core(server->db());
    s.adminWrite({detail::Mutation::set("users/ana/threads/t", {{"title", "Start"}}, false)});
    const std::int64_t base = s.adminRead("users/ana/threads/t")->version;
    const auto madeAt = Timestamp::fromMicros(platform::Clock::current().now().micros() - 1'000'000);
    s.applyClientWrite("ana/a", 1, {detail::Mutation::update("users/ana/threads/t", CloudMap{{"title", "A's name"}})}, detail::OpKind::Update);
    s.applyClientWrite("ana/b", 1, {detail::Mutation::update("users/ana/threads/t", CloudMap{{"title", "old B"}})}, detail::OpKind::Update);
    EXPECT_EQ(s.adminRead("users/ana/threads/t")->data.value("title"), CloudValue("old B"));

    // The same older write with its time and base keeps the later name.
    s.applyClientWrite("ana/a", 2, {detail::Mutation::update("users/ana/threads/t", CloudMap{{"title", "A again"}})}, detail::OpKind::Update);
    const detail::WriteBasis older{madeAt, {{"users/ana/threads/t", base}}};
    s.applyClientWrite("ana/b", 2, {detail::Mutation::update("users/ana/threads/t", CloudMap{{"title", "old B"}})}, detail::OpKind::Update,
                       &older);
    EXPECT_EQ(s.adminRead("users/ana/threads/t")->data.value("title"), CloudValue("A again"));
}

TEST_F(RemoteStream, ARefusedWriteSentAgainIsRefusedAgain) {
    auto a = app("a");
    a->disableNetwork();
    auto refused = a->doc("users/ben/notes/x").set({{"v", 1}});
    auto batch = a->batch();
    batch.set(a->doc("users/ana/threads/t"), {{"count", CloudValue::increment(std::int64_t(1))}}, SetOptions{.merge = true});
    auto applied = batch.commit();
    // Both arrive together; the link drops after the second is applied, before either answer left.
    server->service().dropAfterNextWrite();
    a->enableNetwork();
    ASSERT_TRUE(waitUntil([&] { return core(*a).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
    QString code;
    try {
        runTask(std::move(refused));
    } catch (const CloudException &e) {
        code = e.code();
    }
    EXPECT_EQ(code, codes::PermissionDenied) << "not taken for applied when sent again";
    runTask(std::move(applied));
    EXPECT_EQ(core(server->db()).adminRead("users/ana/threads/t")->data.value("count"), CloudValue(1));
    EXPECT_FALSE(core(server->db()).adminRead("users/ben/notes/x"));
}

TEST_F(RemoteStream, ATransactionWhoseAnswerWasLostEndsUnknownNotRefused) {
    auto a = app("a");
    server->service().dropAfterNextWrite();
    auto bump = [&](Transaction &tx) -> QCoro::Task<> {
        co_await tx.get(a->doc("users/ana/threads/t"));
        tx.set(a->doc("users/ana/threads/t"), {{"n", 1}});
    };
    QString code;
    try {
        runTask(a->runTransaction(bump));
    } catch (const CloudException &e) {
        code = e.code();
    }
    EXPECT_EQ(code, codes::Unknown);
    EXPECT_TRUE(core(server->db()).adminRead("users/ana/threads/t")) << "it did commit";
}

// The link goes silent while a transaction's first read waits for the server's answer. At the
// time limit that read ends, the handler (holding this frame by reference) unwinds, and only
// then does the transaction return.
TEST_F(RemoteStream, ATransactionWaitingOnASilentServerEndsAtItsLimitWithItsHandler) {
    SilentRelay relay(server->url().port());
    CloudDbSettings settings = throughRelay(relay);
    CloudDb a(home() + QStringLiteral("/a"), settings);
    AdminAccess::core(a).ensureOpen();
    ASSERT_TRUE(settleStream(a));
    ASSERT_TRUE(a.isOnline());

    platform::ScopedManualClock clock;
    relay.goSilent();
    struct Frame {
        bool handlerLeft = false;
        bool readEnded = false;
    } frame;
    auto bump = [&](Transaction &tx) -> QCoro::Task<> {
        struct Leaving {
            bool &left;
            ~Leaving() { left = true; }
        } leaving{frame.handlerLeft};
        co_await tx.get(a.doc("users/ana/threads/t"));
        frame.readEnded = true;
        tx.set(a.doc("users/ana/threads/t"), {{"n", 1}});
    };
    TransactionOptions options;
    options.timeout = std::chrono::seconds(5);
    auto running = a.runTransaction(bump, options);
    for (int i = 0; i < 10; ++i) drainEvents();
    ASSERT_FALSE(running.isReady());
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return running.isReady(); }, std::chrono::seconds(5))) << "still waiting for the server";
    EXPECT_TRUE(frame.handlerLeft) << "returned while its handler could still resume";
    EXPECT_FALSE(frame.readEnded) << "the read ended with the limit, not with an answer";
    QString code;
    try {
        runTask(std::move(running));
    } catch (const CloudException &e) {
        code = e.code();
    }
    EXPECT_EQ(code, codes::DeadlineExceeded);
    EXPECT_FALSE(core(server->db()).adminRead("users/ana/threads/t")) << "nothing was committed";
}

// A server gone without a word: the app notices the silence, says so, and connects again;
// the write it had sent into the silence lands once the server answers again, once.
TEST_F(RemoteStream, ASilentServerIsTakenForGoneAndTheWaitingWriteLandsOnce) {
    SilentRelay relay(server->url().port());
    CloudDbSettings settings = throughRelay(relay);
    settings.remote->quietBeforePing = std::chrono::milliseconds(150);
    settings.remote->silenceLimit = std::chrono::milliseconds(400);
    CloudDb a(home() + QStringLiteral("/a"), settings);
    AdminAccess::core(a).ensureOpen();
    ASSERT_TRUE(settleStream(a));
    // Quiet but alive: the pings keep it up.
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(waitUntil([&] { return quiet.elapsed() > 1000; }, std::chrono::seconds(5)));
    ASSERT_TRUE(a.isOnline()) << "a live server that has nothing to say is not gone";

    relay.goSilent();
    [[maybe_unused]] auto write = a.doc("users/ana/notes/n1").set({{"v", 1}});
    EXPECT_TRUE(waitUntil([&] { return !a.isOnline(); }, std::chrono::seconds(5))) << "the silence went unnoticed";
    EXPECT_EQ(core(a).pendingBatchCount(), 1);
    relay.speak();
    ASSERT_TRUE(waitUntil([&] { return core(a).pendingBatchCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(core(server->db()).adminRead("users/ana/notes/n1")->data, (CloudMap{{"v", 1}}));
    EXPECT_TRUE(a.isOnline());
}

// With the app's own limits: a quiet link cut without a word reads offline within 5 s, and a
// live one that has nothing to say stays online.
TEST_F(RemoteStream, ASilentCutIsOfflineWithinFiveSeconds) {
    SilentRelay relay(server->url().port());
    CloudDbSettings settings = throughRelay(relay);
    CloudDb a(home() + QStringLiteral("/a"), settings);
    AdminAccess::core(a).ensureOpen();
    ASSERT_TRUE(settleStream(a));
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(waitUntil([&] { return quiet.elapsed() > 5500; }, std::chrono::seconds(10)));
    ASSERT_TRUE(a.isOnline()) << "a live server that has nothing to say is not gone";

    relay.goSilent();
    QElapsedTimer cut;
    cut.start();
    ASSERT_TRUE(waitUntil([&] { return !a.isOnline(); }, std::chrono::seconds(30)));
    EXPECT_LE(cut.elapsed(), 5000) << "the silence took too long to notice";
    relay.speak();
    EXPECT_TRUE(waitUntil([&] { return a.isOnline(); }, std::chrono::seconds(15))) << "not back once the server answers";
}

// This computer's own event loop held up past the silence limit (a long job, a stalled machine)
// is not the server's silence: what it sent meanwhile waits unread, and the stream stays up.
TEST_F(RemoteStream, AStalledEventLoopIsNotTakenForASilentServer) {
    auto a = app("a");
    ASSERT_TRUE(a->isOnline());
    bool wentOffline = false;
    const platform::Subscription watching = core(*a).observeOnline([&](bool online) { wentOffline = wentOffline || !online; });
    QThread::msleep(6000);
    QElapsedTimer after;
    after.start();
    waitUntil([&] { return wentOffline || after.elapsed() > 1500; }, std::chrono::seconds(5));
    EXPECT_FALSE(wentOffline) << "a stall of this computer's own taken for the server's silence";
    EXPECT_TRUE(a->isOnline());
}

TEST_F(RemoteStream, AfterAServerRestartEveryListenerResumesWithChangesOnly) {
    for (int i = 0; i < 200; ++i) core(server->db()).adminWrite({detail::Mutation::set(QStringLiteral("users/ana/notes/%1").arg(i, 3, 10, QLatin1Char('0')), {{"i", i}}, false)});
    auto a = app("a"), b = app("b");
    Seen onA, onB;
    auto regA = a->collection("users/ana/notes").onSnapshot(onA.next());
    auto regB = b->collection("users/ana/notes").onSnapshot(onB.next());
    settleStream(*a);
    settleStream(*b);
    ASSERT_EQ(onA.last().size(), 200);
    EXPECT_EQ(server->service().documentsSent(), 400) << "each app's first sync sends everything once";

    server->stop();
    EXPECT_TRUE(waitUntil([&] { return !a->isOnline() && !b->isOnline(); }, std::chrono::seconds(5)));
    server->start();
    for (int i = 200; i < 203; ++i) core(server->db()).adminWrite({detail::Mutation::set(QStringLiteral("users/ana/notes/%1").arg(i), {{"i", i}}, false)});
    ASSERT_TRUE(waitUntil([&] { return onA.last().size() == 203 && onB.last().size() == 203; }, std::chrono::seconds(10)));
    EXPECT_FALSE(onA.snaps.back().metadata().fromCache);
    EXPECT_EQ(server->service().documentsSent(), 6) << "the resume sent the three new documents to each app, nothing more";
}

// A server away long enough that the retries wait many seconds each: once it is back, the probe
// of its port finds it and the stream is current again within seconds, not at the end of a wait
// of up to 30 s.
TEST_F(RemoteStream, AServerBackAfterALongOutageIsUsedWithinSeconds) {
    auto a = app("a");
    ASSERT_TRUE(settleStream(*a));
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return !a->isOnline(); }, std::chrono::seconds(5)));
    // Refused all along: the waits have doubled to 8 s and more.
    QElapsedTimer away;
    away.start();
    waitUntil([&] { return away.elapsed() > 14000; }, std::chrono::seconds(20));
    server->start();
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(waitUntil([&] { return a->isOnline(); }, std::chrono::seconds(40)));
    EXPECT_LE(back.elapsed(), 4000) << "current again only " << back.elapsed() << " ms after the server was back";
}

TEST_F(RemoteStream, AServerThatLostItsFilesIsFollowedNotOutlivedByTheCache) {
    for (int i = 0; i < 5; ++i) core(server->db()).adminWrite({detail::Mutation::set(QStringLiteral("users/ana/notes/old%1").arg(i), {{"i", i}}, false)});
    auto a = app("a");
    Seen seen;
    auto reg = a->collection("users/ana/notes").onSnapshot(seen.next());
    settleStream(*a);
    ASSERT_EQ(seen.last().size(), 5);

    server->startAfresh();
    core(server->db()).adminWrite({detail::Mutation::set("users/ana/notes/new", {{"i", 0}}, false)});
    ASSERT_TRUE(waitUntil([&] { return a->isOnline() && core(*a).adminDump("users/ana/notes").size() == 1; }, std::chrono::seconds(10)));
    auto again = a->collection("users/ana/notes").onSnapshot(seen.next());
    settleStream(*a);
    EXPECT_EQ(seen.last(), QStringList{"new"}) << "none of the documents the server no longer has";
}

TEST_F(RemoteStream, ListenersAnswerFromTheCacheUntilTheStreamIsCurrent) {
    core(server->db()).adminWrite({detail::Mutation::set("users/ana/notes/n1", {{"v", 1}}, false)});
    {
        auto a = app("a");
        runTask(a->doc("users/ana/notes/n1").get());
    }
    server->stop();
    // A restart with the server away: the cache answers at once, marked as such.
    CloudDb a(home() + QStringLiteral("/a"), server->settingsFor(QStringLiteral("ana")));
    std::vector<SnapshotMetadata> meta;
    std::vector<bool> exists;
    auto reg = a.doc("users/ana/notes/n1").onSnapshot([&](const DocumentSnapshot &s) {
        meta.push_back(s.metadata());
        exists.push_back(s.exists());
    }, {}, ListenOptions{true});
    // Not settleStream: it would wait for a stream that cannot come.
    const auto drain = [] {
        for (int i = 0; i < 10; ++i) drainEvents();
    };
    drain();
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_TRUE(meta[0].fromCache);
    EXPECT_TRUE(exists[0]);

    auto write = a.doc("users/ana/notes/n1").update({{"w", 2}});
    drain();
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_TRUE(meta[1].hasPendingWrites && meta[1].fromCache);

    server->start();
    ASSERT_TRUE(caughtUp(a));
    runTask(std::move(write));
    settleStream(a);
    EXPECT_FALSE(meta.back().fromCache);
    EXPECT_FALSE(meta.back().hasPendingWrites);
    EXPECT_EQ(core(server->db()).adminRead("users/ana/notes/n1")->data, (CloudMap{{"v", 1}, {"w", 2}}));
}

// The first read of a new cache comes while its stream is still connecting: it waits for the
// server's answer rather than calling the computer offline; with the server away it answers
// from the cache once the attempt has failed.
TEST_F(RemoteStream, AReadWhileTheStreamConnectsWaitsForTheServer) {
    core(server->db()).adminWrite({detail::Mutation::set("users/ana/notes/n1", {{"v", 1}}, false)});
    CloudDb fresh(home() + QStringLiteral("/fresh"), server->settingsFor(QStringLiteral("ana")));
    const DocumentSnapshot got = runTask(fresh.doc("users/ana/notes/n1").get());
    EXPECT_TRUE(got.exists());
    EXPECT_FALSE(got.metadata().fromCache);
    const QuerySnapshot listed = runTask(fresh.collection("users/ana/notes").get());
    EXPECT_EQ(listed.size(), 1u);

    server->stop();
    CloudDb away(home() + QStringLiteral("/away"), server->settingsFor(QStringLiteral("ana")));
    EXPECT_EQ(codeOf(away.doc("users/ana/notes/n1").get()), QStringLiteral("unavailable"));
}

// With the server away, the cache answers every kind of query over what it holds, including an
// equality without a limit (which walks the field's index).
TEST_F(RemoteStream, TheCacheAnswersQueriesWhileTheServerIsAway) {
    core(server->db()).adminWrite({detail::Mutation::set("users/ana/notes/n1", {{"tag", "garden"}, {"n", 1}}, false),
                                   detail::Mutation::set("users/ana/notes/n2", {{"tag", "work"}, {"n", 2}}, false)});
    auto a = app("a");
    server->stop();
    const QuerySnapshot tagged = runTask(a->collection("users/ana/notes").where("tag", "==", "garden").get(Source::Cache));
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged.docs()[0].id(), "n1");
    const QuerySnapshot ordered = runTask(a->collection("users/ana/notes").orderBy("n").limit(5).get(Source::Cache));
    EXPECT_EQ(ordered.size(), 2u);
}

TEST_F(RemoteStream, DeletionsReachAResumingCache) {
    core(server->db()).adminWrite({detail::Mutation::set("users/ana/notes/keep", {{"v", 1}}, false),
                                   detail::Mutation::set("users/ana/notes/gone", {{"v", 1}}, false)});
    auto a = app("a");
    Seen seen;
    auto reg = a->collection("users/ana/notes").onSnapshot(seen.next());
    settleStream(*a);
    ASSERT_EQ(seen.last(), (QStringList{"gone", "keep"}));
    a->disableNetwork();
    core(server->db()).adminWrite({detail::Mutation::remove("users/ana/notes/gone")});
    a->enableNetwork();
    ASSERT_TRUE(caughtUp(*a));
    settleStream(*a);
    EXPECT_EQ(seen.last(), QStringList{"keep"});
    EXPECT_FALSE(core(*a).adminRead("users/ana/notes/gone")) << "gone from the cache file too";
}

TEST_F(RemoteStream, ASecondPersonSeesNothingOfTheFirstAndCannotWriteThere) {
    auto ana = app("ana");
    runTask(ana->doc("users/ana/private/diary").set({{"text", "mine"}}));
    auto ben = app("ben", QStringLiteral("ben"));
    runTask(ben->doc("users/ben/private/diary").set({{"text", "his"}}));
    settleStream(*ben);
    EXPECT_TRUE(core(*ben).adminDump("users/ana").empty()) << "nothing of ana's in ben's cache";
    const QuerySnapshot group = runTask(ben->collectionGroup("private").get());
    ASSERT_EQ(group.size(), 1);
    EXPECT_EQ(group.docs()[0].reference().path(), QStringLiteral("users/ben/private/diary"));

    QString code;
    try {
        runTask(ben->doc("users/ana/private/diary").set({{"text", "overwritten"}}));
    } catch (const CloudException &e) {
        code = e.code();
    }
    EXPECT_EQ(code, codes::PermissionDenied);
    EXPECT_EQ(core(server->db()).adminRead("users/ana/private/diary")->data.value("text"), CloudValue("mine"));
    settleStream(*ben);
    EXPECT_FALSE(core(*ben).adminRead("users/ana/private/diary")) << "the refused write left nothing in the cache";
}

// One person's flood of writes is handled a few frames at a time: another person's barrier is
// answered long before the flood ends, and every write of the flood still lands, in order.
TEST_F(RemoteStream, OnePersonsFloodOfWritesLeavesRoomForAnother) {
    auto flood = app("flood");
    auto other = app("other", QStringLiteral("ben"));
    constexpr int writes = 2000;
    const auto pathOf = [](int i) { return QStringLiteral("users/ana/flood/%1").arg(i, 4, 10, QLatin1Char('0')); };
    std::vector<QCoro::Task<>> sent;
    for (int i = 0; i < writes; ++i) sent.push_back(flood->doc(pathOf(i)).set({{"i", i}}));
    detail::DbCore &served = core(server->db());
    ASSERT_TRUE(waitUntil([&] { return bool(served.adminRead(pathOf(0))); }, std::chrono::seconds(10)));
    auto barrier = core(*other).syncBarrier();
    ASSERT_TRUE(waitUntil([&] { return barrier->isDone(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(served.adminRead(pathOf(writes - 1))) << "ben waited for the whole of ana's flood";

    for (auto &w : sent) runTask(std::move(w), std::chrono::seconds(60));
    for (int i : {1, writes / 2, writes - 1}) EXPECT_EQ(served.adminRead(pathOf(i))->data.value("i"), CloudValue(std::int64_t(i)));
    ASSERT_TRUE(settleStream(*flood));
    EXPECT_EQ(runTask(flood->collection("users/ana/flood").get(Source::Server)).size(), writes);
}

// A person's computers each hold one stream; past a few at once the next is refused (and stays
// down until a sign-in), while the others and everyone else go on.
TEST_F(RemoteStream, APersonOpensOnlySoManyStreamsAtOnce) {
    std::vector<std::unique_ptr<CloudDb>> open;
    for (int i = 0; i < 8; ++i) open.push_back(app(QStringLiteral("c%1").arg(i)));
    for (auto &db : open) ASSERT_TRUE(db->isOnline());
    CloudDb ninth(home() + QStringLiteral("/c8"), server->settingsFor(QStringLiteral("ana")));
    core(ninth).ensureOpen();
    EXPECT_FALSE(waitUntil([&] { return ninth.isOnline(); }, std::chrono::milliseconds(700)));
    auto ben = app("ben", QStringLiteral("ben"));
    EXPECT_TRUE(ben->isOnline()) << "another person is not counted with ana";

    open.pop_back();
    ninth.reconnect();
    EXPECT_TRUE(caughtUp(ninth)) << "once one closed, another may open";
}

TEST_F(RemoteStream, AnInvalidTokenIsRefusedUntilASignInReconnects) {
    QString token = QStringLiteral("not-a-token");
    CloudDb a(home() + QStringLiteral("/a"), server->settingsWithToken([&] { return token; }));
    core(a).ensureOpen();
    EXPECT_FALSE(waitUntil([&] { return a.isOnline(); }, std::chrono::milliseconds(700)));
    EXPECT_EQ(codeOf(a.doc("users/ana/notes/x").get(Source::Server)), codes::Unavailable);

    token = server->tokenFor(QStringLiteral("ana"));
    a.reconnect();
    EXPECT_TRUE(caughtUp(a));
}

TEST_F(RemoteStream, AnExpiredTokenEndsTheStreamAndTheAppReturnsWithAFreshOne) {
    int minted = 0;
    CloudDb a(home() + QStringLiteral("/a"), server->settingsWithToken([&] {
        ++minted;
        return server->tokenFor(QStringLiteral("ana"), std::chrono::seconds(1));
    }));
    core(a).ensureOpen();
    ASSERT_TRUE(caughtUp(a));
    EXPECT_TRUE(waitUntil([&] { return !a.isOnline(); }, std::chrono::seconds(4))) << "the server ends a stream whose token expired";
    EXPECT_TRUE(waitUntil([&] { return a.isOnline(); }, std::chrono::seconds(4)));
    EXPECT_GE(minted, 2) << "back with a token of its own";
}

TEST_F(RemoteStream, AnotherPersonSignedInOnTheSameFolderStartsTheCacheAfresh) {
    QString uid = QStringLiteral("ana");
    CloudDb a(home() + QStringLiteral("/a"), server->settingsWithToken([&] { return server->tokenFor(uid); }));
    core(a).ensureOpen();
    ASSERT_TRUE(caughtUp(a));
    runTask(a.doc("users/ana/private/diary").set({{"text", "mine"}}));
    ASSERT_TRUE(core(a).adminRead("users/ana/private/diary"));

    uid = QStringLiteral("ben");
    a.reconnect();
    ASSERT_TRUE(waitUntil([&] { return a.isOnline() && !core(a).adminRead("users/ana/private/diary"); }, std::chrono::seconds(5)));
    EXPECT_FALSE(runTask(a.doc("users/ana/private/diary").get(Source::Cache)).exists()) << "nothing of ana's left for ben";
}

// The people's rules, path by path.
// A sign-out that keeps the unsent writes on this computer: the next person's stream runs and
// never carries them; they go at their own person's next sign-in here.
TEST_F(RemoteStream, WritesKeptAtASignOutWaitForTheirPersonAndGoAtTheirNextSignIn) {
    QString uid = QStringLiteral("ana");
    CloudDb a(home() + QStringLiteral("/a"), server->settingsWithToken([&] { return server->tokenFor(uid); }));
    core(a).ensureOpen();
    ASSERT_TRUE(caughtUp(a));
    a.disableNetwork();
    [[maybe_unused]] auto w = a.doc("users/ana/notes/n1").set({{"text", "kept"}});
    EXPECT_EQ(a.unsentWriteCount(), 1);
    a.clearPersistenceKeepingUnsent(uid);

    uid = QStringLiteral("ben");
    a.enableNetwork();
    core(a).ensureOpen();
    ASSERT_TRUE(caughtUp(a)) << "the next person's stream is not held back by another's writes";
    EXPECT_EQ(a.unsentWriteCount(), 0);
    runTask(a.doc("users/ben/notes/b1").set({{"text", "ben's"}}));
    EXPECT_TRUE(core(server->db()).adminRead("users/ben/notes/b1"));
    EXPECT_FALSE(core(server->db()).adminRead("users/ana/notes/n1"));
    a.clearPersistence();

    uid = QStringLiteral("ana");
    core(a).ensureOpen();
    // Listening from before the kept writes are taken up at ana's sign-in: it goes on hearing.
    std::optional<CloudValue> heard;
    auto listening = a.doc("users/ana/notes/n1").onSnapshot([&](const DocumentSnapshot &s) {
        if (s.exists()) heard = s.get("text");
    });
    a.takeUpKeptWrites(uid);
    a.reconnect();
    ASSERT_TRUE(waitUntil([&] { return bool(core(server->db()).adminRead("users/ana/notes/n1")); }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return heard == CloudValue("kept"); }, std::chrono::seconds(5)));
    EXPECT_EQ(core(server->db()).adminRead("users/ana/notes/n1")->data.value("text"), CloudValue("kept"));
    ASSERT_TRUE(waitUntil([&] { return a.unsentWriteCount() == 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(core(a).adminRead("users/ben/notes/b1")) << "nothing of ben's in ana's cache";
}

TEST(StreamAccessRules, OwnFolderOwnedAndSharedCollections) {
    std::map<QString, CloudMap> stored{{"music/m1", {{"userId", "ana"}}}, {"music/m9", {{"userId", "ben"}}},
                                       {"course_enrollments/e1", {{"userId", "ana"}}}};
    server::AccessRules rules([&](const QString &path) -> detail::DocPtr {
        auto it = stored.find(path);
        if (it == stored.end()) return nullptr;
        auto d = std::make_shared<detail::StoredDoc>();
        d->path = path;
        d->data = it->second;
        return d;
    }, nullptr);
    const CloudMap anas{{"userId", "ana"}}, bens{{"userId", "ben"}}, none;
    const CloudMap anasLike{{"userId", "ana"}, {"likedAt", CloudValue(platform::Timestamp::fromMillis(1))}};
    struct Case {
        const char *path;
        CloudMap data;
        bool anaReads;
    };
    for (const Case &c : std::vector<Case>{{"users/ana/threads/t", none, true},
                                           {"users/ben/threads/t", none, false},
                                           {"users/ana", none, true},
                                           {"course_enrollments/e1", anas, true},
                                           {"course_enrollments/e2", bens, false},
                                           {"music/m2", bens, true},  // published: shared for reading
                                           {"site_config/app_features", none, true},
                                           {"avatar_automation_subscriptions/ana", none, true},
                                           {"avatar_automation_subscriptions/ben", none, false},
                                           {"course_enrollments/e1/notes/x", none, true},
                                           {"internal_jobs/j1", anas, false}})
        EXPECT_EQ(rules.mayRead("ana", c.path, c.data), c.anaReads) << c.path;
    EXPECT_FALSE(rules.mayRead("", "users//x", none));

    struct WriteCase {
        const char *path;
        std::optional<CloudMap> before, after;
        bool allowed;
    };
    for (const WriteCase &c : std::vector<WriteCase>{{"users/ana/threads/t", std::nullopt, none, true},
                                                     {"users/ben/threads/t", std::nullopt, none, false},
                                                     {"music/m3", std::nullopt, anas, true},
                                                     {"music/m3", std::nullopt, bens, false},  // the owner field must stay the writer's
                                                     {"music/m2", bens, anas, false},          // another's document, taken over
                                                     {"music/m1", anas, std::nullopt, true},   // one's own, deleted
                                                     {"music/m1/notes/x", std::nullopt, none, true},    // in one's own document
                                                     {"music/m1/likes/ben", std::nullopt, bens, false}, // a like in another's name
                                                     {"music/m9/likes/ana", std::nullopt, anasLike, true},  // one's own like in another's
                                                     {"music/m9/likes/ana", std::nullopt, anas, false},     // a like has its time
                                                     {"music/m9/likes/carl", std::nullopt, none, false},
                                                     {"music/m9/notes/ana", std::nullopt, anas, false}, // not an entry a Part defines
                                                     {"site_config/app_features", std::nullopt, none, false},
                                                     {"internal_jobs/j1", std::nullopt, anas, false}})
        EXPECT_EQ(rules.mayWrite("ana", c.path, c.before ? &*c.before : nullptr, c.after ? &*c.after : nullptr), c.allowed) << c.path;
}

// Computers a server lost together come back spread out, not in the same second; while the server
// answers (its database away a moment) none waits longer than its shorter step.
TEST(RetryBackoff, WaitsAreSpreadAndShortWhileTheServerAnswers) {
    using platform::cloud::detail::RetryBackoff;
    QRandomGenerator random(147);
    // Twelve computers, each failing ten times against a server that cannot be reached.
    QSet<int> lastWaits;
    for (int computer = 0; computer < 12; ++computer) {
        RetryBackoff backoff;
        int step = RetryBackoff::FirstMs;
        for (int attempt = 0; attempt < 10; ++attempt, step = std::min(step * 2, RetryBackoff::LastMs)) {
            const int wait = backoff.next(false, random);
            EXPECT_GE(wait, step / 2) << attempt;
            EXPECT_LE(wait, step) << attempt;
            if (attempt == 9) lastWaits.insert(wait);
        }
    }
    EXPECT_GT(lastWaits.size(), 6) << "the thirty-second waits differ from computer to computer";

    // After a long outage of the server itself, the server answers again, its database not yet.
    RetryBackoff backoff;
    for (int attempt = 0; attempt < 10; ++attempt) backoff.next(false, random);
    for (int attempt = 0; attempt < 5; ++attempt) EXPECT_LE(backoff.next(true, random), RetryBackoff::WhileAnsweredMs);
    backoff.reset();
    EXPECT_LE(backoff.next(false, random), RetryBackoff::FirstMs) << "a stream that reached the present starts over";
}

// A journal day's entries changed offline, each change a batch (the old copy out, the new form
// in, and a count): folded, the server stores the day and sends it back a few times, not once a
// change, and every change lands exactly once.
TEST_F(RemoteStream, ChangesQueuedForOneDocumentGoAsOneAndEachLandsOnce) {
    // Against a server that does not take folded writes, the same queue goes one batch at a time.
    for (const bool folds : {true, false}) {
        SCOPED_TRACE(folds ? "folded" : "one by one");
        server::DbStreamService::Limits limits;
        limits.foldedWrites = folds;
        server->service().setLimits(limits);
        auto a = app(folds ? "folded" : "alone");
        const QString day = folds ? QStringLiteral("users/ana/journal/2026-05-01") : QStringLiteral("users/ana/journal/2026-05-02");
        a->disableNetwork();
        constexpr int kEntries = 60;
        for (int i = 0; i < kEntries; ++i) {
            const CloudValue first(CloudMap{{"id", QStringLiteral("e%1").arg(i)}, {"text", "analysing"}});
            const CloudValue second(CloudMap{{"id", QStringLiteral("e%1").arg(i)}, {"text", QStringLiteral("entry %1").arg(i)}});
            [[maybe_unused]] auto w = a->doc(day).set({{"entries", CloudValue::arrayUnion({first})}}, SetOptions{.merge = true});
            auto batch = a->batch();
            batch.set(a->doc(day), {{"entries", CloudValue::arrayRemove({first})}}, SetOptions{.merge = true});
            batch.set(a->doc(day), {{"entries", CloudValue::arrayUnion({second})}, {"count", CloudValue::increment(std::int64_t(1))}},
                      SetOptions{.merge = true});
            [[maybe_unused]] auto t = batch.commit();
        }
        const std::int64_t sentBefore = server->service().documentsSent();
        a->enableNetwork();
        ASSERT_TRUE(waitUntil([&] { return core(*a).pendingBatchCount() == 0; }, std::chrono::seconds(30)));
        ASSERT_TRUE(settleStream(*a));
        const detail::DocPtr stored = core(server->db()).adminRead(day);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data.value("count"), CloudValue(kEntries)) << "no change applied twice or lost";
        const CloudArray &entries = stored->data.value("entries").toArray();
        ASSERT_EQ(int(entries.size()), kEntries);
        for (int i = 0; i < kEntries; ++i)
            EXPECT_EQ(entries[size_t(i)].toMap().value("text"), CloudValue(QStringLiteral("entry %1").arg(i))) << "in the order written";
        const std::int64_t sentBack = server->service().documentsSent() - sentBefore;
        if (folds) EXPECT_LE(sentBack, 4) << "the day went back once a change";
        else EXPECT_GE(sentBack, 2 * kEntries) << "an older server's way: the day back after each change";
        EXPECT_EQ(runTask(a->doc(day).get(Source::Cache)).data(), stored->data);
    }
}

// A refused batch among folded ones (and frames sent after them, still in flight) is refused
// alone; every other batch lands once, in order.
TEST_F(RemoteStream, ARefusalInsideAFoldedWriteRefusesOnlyItsBatch) {
    auto a = app("a");
    a->disableNetwork();
    // Large enough that the queue goes in several folded frames at once.
    const QString filler(60 * 1024, QLatin1Char('x'));
    std::vector<QCoro::Task<>> writes;
    constexpr int kWrites = 12, kRefused = 2;
    for (int i = 0; i < kWrites; ++i) {
        const QString path = i == kRefused ? QStringLiteral("users/ben/notes/x") : QStringLiteral("users/ana/notes/n%1").arg(i, 2, 10, QLatin1Char('0'));
        writes.push_back(a->doc(path).set({{"i", i}, {"filler", filler}}));
    }
    a->enableNetwork();
    ASSERT_TRUE(waitUntil([&] { return core(*a).pendingBatchCount() == 0; }, std::chrono::seconds(20)));
    for (int i = 0; i < kWrites; ++i) {
        QString code;
        try {
            runTask(std::move(writes[size_t(i)]));
        } catch (const CloudException &e) {
            code = e.code();
        }
        EXPECT_EQ(code, i == kRefused ? codes::PermissionDenied : QString()) << i;
    }
    const auto stored = core(server->db()).adminDump("users/ana/notes");
    ASSERT_EQ(int(stored.size()), kWrites - 1);
    for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_GT(stored[i]->version, stored[i - 1]->version) << "in the order written";
    EXPECT_FALSE(core(server->db()).adminRead("users/ben/notes/x"));
}

// The server's side of a folded write: one commit recorded by its last id; each field judged by
// the time of the write that changed it; refused, or partly applied before, nothing is recorded.
TEST_F(RemoteStream, AFoldedWriteKeepsEachFieldsTimeAndIsAppliedOnceOrNotAtAll) {
    detail::DbCore &s = core(server->db());
    const QString path = QStringLiteral("users/ana/threads/t");
    const std::int64_t t0 = platform::Clock::current().now().micros() - 60'000'000;
    const detail::WriteBasis before{Timestamp::fromMicros(t0 - 10'000'000), {}, {}, std::nullopt};
    s.applyClientWrite("ana/a", 1, {detail::Mutation::set(path, {{"title", "Start"}, {"note", "start"}}, false)}, detail::OpKind::Set, &before);
    const std::int64_t base = s.adminRead(path)->version;
    // B, offline: renames at t0, then 20 s later changes the note, each time writing the whole thread.
    const std::vector<detail::Mutation> first{detail::Mutation::set(path, {{"title", "B's name"}, {"note", "start"}}, false)};
    const std::vector<detail::Mutation> second{detail::Mutation::set(path, {{"title", "B's name"}, {"note", "B's note"}}, false)};
    const detail::WriteBasis at0{Timestamp::fromMicros(t0), {{path, base}}, {}, std::nullopt};
    const detail::WriteBasis at20{Timestamp::fromMicros(t0 + 20'000'000), {{path, base}}, {}, std::nullopt};
    const auto fold = detail::foldRun({{1, detail::OpKind::Set, &first, &at0}, {2, detail::OpKind::Set, &second, &at20}});
    ASSERT_EQ(fold.mutations.size(), 1u);
    // A renames in between, at t0 + 10 s.
    const detail::WriteBasis at10{Timestamp::fromMicros(t0 + 10'000'000), {{path, base}}, {}, std::nullopt};
    s.applyClientWrite("ana/a", 2, {detail::Mutation::update(path, CloudMap{{"title", "A's name"}})}, detail::OpKind::Update, &at10);

    const auto version = s.applyClientFold("ana/b", fold);
    ASSERT_TRUE(version);
    EXPECT_EQ(s.adminRead(path)->data, (CloudMap{{"title", "A's name"}, {"note", "B's note"}}))
        << "B's name was made before A's, though sent with B's later note";
    EXPECT_EQ(s.adminStore().lastApplied("ana/b").first, 2);
    EXPECT_EQ(s.applyClientFold("ana/b", fold), version) << "a repeat is acknowledged, not applied";

    // Refused (one batch's document is denied): nothing applied, nothing recorded.
    const std::vector<detail::Mutation> count{detail::Mutation::set(path, {{"n", CloudValue::increment(std::int64_t(1))}}, true)};
    const std::vector<detail::Mutation> denied{detail::Mutation::set("users/ana/locked/x", {{"v", 1}}, false)};
    const detail::WriteBasis now{platform::Clock::current().now(), {}, {}, std::nullopt};
    s.denyPath("users/ana/locked", false, true);
    const auto refused = detail::foldRun({{3, detail::OpKind::Set, &count, &now}, {4, detail::OpKind::Set, &denied, &now}});
    EXPECT_FALSE(s.applyClientFold("ana/b", refused));
    EXPECT_EQ(s.adminStore().lastApplied("ana/b").first, 2);
    EXPECT_FALSE(s.adminStore().rejected("ana/b", 4));
    EXPECT_FALSE(s.adminRead(path)->data.contains("n"));

    // Sent alone, as the app then does: only the denied one is refused; folded again, the run
    // is told to come alone rather than taken for applied.
    s.applyClientWrite("ana/b", 3, count, detail::OpKind::Set, &now);
    EXPECT_THROW(s.applyClientWrite("ana/b", 4, denied, detail::OpKind::Set, &now), CloudException);
    EXPECT_FALSE(s.applyClientFold("ana/b", refused));
    EXPECT_EQ(s.adminRead(path)->data.value("n"), CloudValue(1));

    // Partly applied before (its first batch alone, the answer lost): never twice.
    const auto partly = detail::foldRun({{5, detail::OpKind::Set, &count, &now}, {6, detail::OpKind::Set, &count, &now}});
    s.applyClientWrite("ana/b", 5, count, detail::OpKind::Set, &now);
    EXPECT_FALSE(s.applyClientFold("ana/b", partly));
    EXPECT_EQ(s.adminRead(path)->data.value("n"), CloudValue(2));
}

} // namespace
} // namespace qh::test
