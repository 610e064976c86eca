// Two of one person's computers and the server that joins them, each a process of its own: in
// network namespaces of their own when this machine can make them (as root), else over loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTcpSocket>
#include <memory>

#include "claimed_port.h"
#include "net_hosts.h"
#include "peer_process.h"
#include "postgres_test_database.h"

namespace qh::test {
namespace {

enum class Wiring { Namespaces, Loopback };

// Ends each test's name with the wiring, as in
// Wirings/SeveralComputers.AChangedCertificateIsRefused/Loopback, where gtest would otherwise put
// the parameter's index. gtest takes only letters, digits and underscores here.
std::string wiringName(const ::testing::TestParamInfo<Wiring> &info) {
    return info.param == Wiring::Namespaces ? "Namespaces" : "Loopback";
}

// An answer without an "ok" field counts as a failure.
bool isOk(const Json &answer) { return answer.value("ok", false); }

// gtest builds a new fixture for each test, so accounts, documents and the pinned certificate live
// in a fresh folder and do not carry over from one test to the next. `hosts` being null is what
// marks loopback throughout.
class SeveralComputers : public ::testing::TestWithParam<Wiring> {
protected:
    // Host, port and scheme have to be set before startServer, which builds both the listening
    // address and the public origin from them.
    void SetUp() override {
        if (GetParam() == Wiring::Namespaces) {
            // A skip here leaves SetUp and the test's body is not run, but gtest still calls
            // TearDown, which therefore has to cope with no server and no peers.
            if (auto why = NetHosts::unavailable()) GTEST_SKIP() << "no network namespaces here: " << why->toStdString();
            hosts = std::make_unique<NetHosts>(QStringList{"server", "a", "b"});
            ASSERT_TRUE(hosts->ok()) << hosts->error().toStdString();
            serverHost = hosts->address("server");
            // A fixed port will do here, as the server's namespace has ports of its own. On
            // loopback the port is shared with the whole machine, so a claimed one is used.
            port = 8443;
            scheme = QStringLiteral("https");
        } else {
            serverHost = QStringLiteral("127.0.0.1");
            port = claimed.number();
            ASSERT_GT(port, 0);
            scheme = QStringLiteral("http");
        }
        ASSERT_TRUE(root.isValid());
        startServer();
    }

    // The peers end while their server is still there, then the server. Both steps do nothing when
    // SetUp stopped early.
    void TearDown() override {
        peers.clear();
        stopServer();
    }

    QString origin() const { return QStringLiteral("%1://%2:%3").arg(scheme, serverHost).arg(port); }

    // On loopback `host` is ignored and the program runs as a plain child process. It is returned
    // as soon as it is launched; waiting for it is the caller's part.
    std::unique_ptr<QProcess> startIn(const QString &host, const QString &program, const QStringList &args) {
        if (hosts) return hosts->start(host, program, args);
        auto p = std::make_unique<QProcess>();
        p->start(program, args);
        return p;
    }

    // Starts the server on the same folder and port each time, so a stop followed by a start is a
    // restart with accounts and documents kept. A fatal assertion in here ends only this function,
    // not the caller.
    void startServer() {
        // In a namespace the peers come in from other hosts, so the server listens on all its
        // interfaces, while origin() still names the one address they can reach.
        const QString listen = QStringLiteral("%1:%2").arg(hosts ? QStringLiteral("0.0.0.0") : serverHost).arg(port);
        QStringList args{"--listen", listen, "--data", root.filePath("server"), "--public-origin", origin()};
        if (!store.isEmpty()) args << "--store" << store;
        if (hosts) {
            // Only prepared, not started, because the channel mode below must be set before the
            // process starts.
            server = hosts->prepare(QStringLiteral("server"), QStringLiteral(QH_SERVER_BIN), args);
        } else {
            server = std::make_unique<QProcess>();
            server->setProgram(QStringLiteral(QH_SERVER_BIN));
            server->setArguments(args);
        }
        // With stderr merged into stdout, the readAll in the failure message below shows whatever
        // the server printed on either.
        server->setProcessChannelMode(QProcess::MergedChannels);
        server->start();
        ASSERT_TRUE(server->waitForStarted(5000));
        // Serving once its address answers.
        for (int i = 0; i < 100 && !answers(); ++i) QThread::msleep(100);
        // The loop above pauses 100 ms after each of at most 100 failed tries, so a slow start
        // gets at least ten seconds before this last try decides.
        ASSERT_TRUE(answers()) << QString::fromUtf8(server->readAll()).toStdString();
        // Pins at the first start only. A later start keeps the old certificate in caFile, which
        // AChangedCertificateIsRefused depends on.
        if (scheme == QLatin1String("https") && caFile.isEmpty()) pinCertificate();
    }

    // Asks the server to end and gives it ten seconds before killing it. `server` is null
    // afterwards, so a second call does nothing.
    void stopServer() {
        if (!server) return;
        server->terminate();
        if (!server->waitForFinished(10000)) server->kill();
        server.reset();
    }

    // Whether the server takes a connection (from the first computer's namespace, as it would).
    bool answers() {
        // bash opens the TCP connection itself through /dev/tcp and exits with 0 if that works. No
        // TLS is spoken, so this can be asked before a certificate is pinned.
        if (hosts)
            return hosts->exec(QStringLiteral("a"), {"bash", "-c", QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(serverHost).arg(port)}) == 0;
        QTcpSocket s;
        s.connectToHost(serverHost, quint16(port));
        // waitForConnected works without a running event loop. A try that gets no reply costs at
        // most 200 ms.
        return s.waitForConnected(200);
    }

    // What a person does at the first sign-in: take the certificate the server shows (its
    // fingerprint is what the server printed) and trust it from then on.
    void pinCertificate() {
        std::unique_ptr<QProcess> fetch = startIn(QStringLiteral("a"), QStringLiteral("openssl"),
            {"s_client", "-connect", QStringLiteral("%1:%2").arg(serverHost).arg(port), "-servername", serverHost, "-showcerts"});
        // s_client keeps the connection open for as long as its input is; the end of input makes
        // it exit, which the wait below needs.
        fetch->closeWriteChannel();
        ASSERT_TRUE(fetch->waitForFinished(10000));
        // s_client prints a report around the certificates; reading it as PEM picks out just the
        // BEGIN/END blocks.
        const QList<QSslCertificate> certs = QSslCertificate::fromData(fetch->readAllStandardOutput(), QSsl::Pem);
        ASSERT_FALSE(certs.isEmpty());
        // From here on startPeer passes --ca, and startServer no longer pins.
        caFile = root.filePath("pinned.pem");
        QFile out(caFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The server's own certificate comes first in the chain. The file is flushed when `out`
        // goes out of scope, before a peer is started with it.
        out.write(certs.first().toPem());
    }

    // The name decides the data folder: starting "b" again finds what the earlier "b" left on
    // disk, a new name starts empty. The reference points to an object owned through a unique_ptr,
    // so it survives the vector growing, but not the peer's removal from `peers`.
    PeerProcess &startPeer(const QString &host, const QString &name, const QString &serverOrigin = {}) {
        QStringList args{"--server", serverOrigin.isEmpty() ? origin() : serverOrigin, "--data", root.filePath(name)};
        if (!caFile.isEmpty()) args << "--ca" << caFile;
        auto process = startIn(hosts ? host : QString(), QStringLiteral(QH_PEER_BIN), args);
        peers.push_back(std::make_unique<PeerProcess>(std::move(process)));
        PeerProcess &peer = *peers.back();
        // EXPECT and not ASSERT, since gtest's fatal assertions work only in functions that return
        // void.
        EXPECT_TRUE(peer.ready()) << peer.errors().toStdString();
        return peer;
    }

    // Signs a computer in as the test's person (made by the first computer that asks).
    QString signIn(PeerProcess &peer, const char *email = "ada@example.org") {
        // With computers A and B: A's sign-in fails as there is no account yet, so it signs up;
        // B's sign-in then succeeds and gives the same uid. If both tries fail, the test is marked
        // failed and the uid is empty.
        Json r = peer.call({{"op", "signin"}, {"email", email}, {"password", "correct horse battery"}});
        if (!isOk(r)) r = peer.call({{"op", "signup"}, {"email", email}, {"password", "correct horse battery"}});
        EXPECT_TRUE(isOk(r)) << r.dump();
        return QString::fromStdString(r.value("uid", ""));
    }

    // The docs of a collection as a peer's listener sees them, once `done` holds.
    static std::optional<Json> snapshotWhere(PeerProcess &peer, const std::string &tag, const std::function<bool(const Json &docs)> &done,
                                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Event and tag are compared first, so `docs` is read only from snapshots of this
        // listener. Snapshots from the peer's cache count too. The result is empty when the limit
        // passes.
        return peer.waitFor([&](const Json &j) { return j.value("event", "") == "snapshot" && j.value("tag", "") == tag && done(j["docs"]); },
                            limit);
    }

    // Declared first, so destroyed last: the peers, the server and the folder go before the
    // namespaces they were used in.
    std::unique_ptr<NetHosts> hosts;
    QString store;  // the documents' postgresql:// URI; empty: SQLite in the server's folder
    ClaimedPort claimed;
    QTemporaryDir root;
    QString serverHost, scheme, caFile;
    int port = 0;
    // Declared after `root` and `claimed`, so it is destroyed before the folder it writes to and
    // the port it holds.
    std::unique_ptr<QProcess> server;
    std::vector<std::unique_ptr<PeerProcess>> peers;
};

TEST_P(SeveralComputers, AWriteOnOneComputerReachesTheOtherLive) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString uid = signIn(a);
    // One uid on both sides shows that they share an account, so the path built from A's uid below
    // serves B as well.
    ASSERT_EQ(signIn(b), uid);
    const std::string notes = QStringLiteral("users/%1/notes").arg(uid).toStdString();
    // B listens before A writes and never asks for the document afterwards, so it can only come
    // through the listener.
    ASSERT_TRUE(isOk(b.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/n1"}, {"data", {{"text", "from A"}, {"n", 1}}}})));
    // B may still be catching up as the write comes, so first from its cache: then it hears the
    // same from the server once its stream is current.
    auto seen = b.waitFor([](const Json &j) {
        // A snapshot that does not say whether it came from the cache is taken as cached and
        // passed over.
        return j.value("event", "") == "snapshot" && j.value("tag", "") == "notes" && j["docs"].size() == 1 && !j.value("fromCache", true);
    }, std::chrono::seconds(30));
    ASSERT_TRUE(seen) << b.errors().toStdString();
    EXPECT_EQ((*seen)["docs"][0]["data"]["text"], "from A");

    // And back the other way, a deletion too.
    ASSERT_TRUE(isOk(a.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(b.call({{"op", "delete"}, {"path", notes + "/n1"}})));
    EXPECT_TRUE(snapshotWhere(a, "notes", [](const Json &docs) { return docs.empty(); }));
}

// The commands go out without waiting for answers, so both computers have messages under way in
// the same thread at the same time.
TEST_P(SeveralComputers, BothComputersTypingInOneThreadStoreEveryMessageOnceInOrder) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    signIn(a);
    signIn(b);
    // Stays at ten so that the number in each text has one digit: the order check compares
    // strings, and "A says 10" would sort before "A says 2".
    constexpr int each = 10;
    for (int i = 0; i < each; ++i) {
        a.send({{"op", "say"}, {"thread", "t1"}, {"id", "a" + std::to_string(i)}, {"text", "A says " + std::to_string(i)}});
        b.send({{"op", "say"}, {"thread", "t1"}, {"id", "b" + std::to_string(i)}, {"text", "B says " + std::to_string(i)}});
    }
    // The say answers carry the path of the thread's messages. Both computers write to t1, so the
    // last answer's path serves for the whole list.
    std::string messages;
    for (PeerProcess *p : {&a, &b})
        for (int i = 0; i < each; ++i) {
            auto r = p->waitFor([](const Json &j) { return j.value("op", "") == "say"; }, std::chrono::seconds(60));
            // Tells a refused command, whose answer is printed, from none within a minute, where
            // the peer's stderr is printed.
            ASSERT_TRUE(r && isOk(*r)) << (r ? r->dump() : p->errors().toStdString());
            messages = (*r)["messages"];
        }
    // Both computers flush before the list is read from the server, so messages still queued on
    // either do not look lost.
    ASSERT_TRUE(isOk(a.call({{"op", "flush"}})));
    ASSERT_TRUE(isOk(b.call({{"op", "flush"}})));
    Json list = a.call({{"op", "list"}, {"path", messages}, {"source", "server"}});
    ASSERT_TRUE(isOk(list)) << list.dump();
    std::map<std::string, int> times;
    std::vector<std::string> orderA, orderB;
    for (const Json &d : list["docs"]) {
        const std::string text = d["data"].value("text", "");
        ++times[text];
        (text.rfind("A", 0) == 0 ? orderA : orderB).push_back(text);
    }
    // Twenty different texts mean that none was lost. A message stored twice would still leave
    // twenty keys, so the counts are checked separately below.
    EXPECT_EQ(times.size(), size_t(2 * each)) << list.dump();
    for (const auto &[text, n] : times) EXPECT_EQ(n, 1) << text;
    // Order is checked for each computer by itself; how A's and B's messages interleave is left
    // open.
    EXPECT_TRUE(std::is_sorted(orderA.begin(), orderA.end()));
    EXPECT_TRUE(std::is_sorted(orderB.begin(), orderB.end()));
}


TEST_P(SeveralComputers, OfflineWritesLandInOrderOnceAfterARestart) {
    PeerProcess &a = startPeer("a", "a");
    const QString uid = signIn(a);
    // A pointer, because `b` has to move on to the restarted process later.
    PeerProcess *b = &startPeer("b", "b");
    signIn(*b);
    const std::string log = QStringLiteral("users/%1/log").arg(uid).toStdString();
    ASSERT_TRUE(isOk(a.call({{"op", "listen"}, {"path", log}, {"tag", "log"}})));

    // B loses the network, writes 50 entries and an Activity card, and is restarted offline.
    if (hosts) ASSERT_TRUE(hosts->setLinkUp("b", false));
    else ASSERT_TRUE(isOk(b->call({{"op", "offline"}})));
    // Ids are padded to three digits, 7 becoming "007", so that their text order is the numeric
    // order that the docs[i] check below relies on.
    for (int i = 0; i < 50; ++i)
        b->send({{"op", "set"}, {"path", log + "/" + QStringLiteral("%1").arg(i, 3, 10, QChar('0')).toStdString()}, {"data", {{"n", i}}}, {"nowait", true}});
    const std::string card = QStringLiteral("users/%1/loops/card1").arg(uid).toStdString();
    // The card lies in a second collection, outside A's listener. With the 50 entries it makes the
    // 51 answers awaited below.
    b->send({{"op", "set"}, {"path", card}, {"data", {{"title", "Water the plants"}, {"status", "todo"}}}, {"nowait", true}});
    // Every write is in the queue (on disk) once its command is answered.
    for (int i = 0; i < 51; ++i) ASSERT_TRUE(b->waitFor([](const Json &j) { return j.value("op", "") == "set" && j.value("ok", false); }));
    // The process is killed and its entry removed before the next one opens the same folder.
    // pop_back hits the right peer because "b" was started last.
    b->kill();
    peers.pop_back();
    // The test does not sign in again, so both the session and the queued writes have to come back
    // from the folder. With namespaces the link is still down here, so the peer must get ready
    // without the server.
    b = &startPeer("b", "b");
    if (hosts) ASSERT_TRUE(hosts->setLinkUp("b", true));
    else ASSERT_TRUE(isOk(b->call({{"op", "online"}})));
    ASSERT_TRUE(isOk(b->call({{"op", "flush"}}, std::chrono::seconds(60)))) << b->errors().toStdString();

    // Waits for 50 or more, so that a surplus document fails at the exact count below and not as a
    // timeout.
    auto seen = snapshotWhere(a, "log", [](const Json &docs) { return docs.size() >= 50; }, std::chrono::seconds(60));
    ASSERT_TRUE(seen);
    ASSERT_EQ((*seen)["docs"].size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ((*seen)["docs"][i]["data"]["n"], i);
    Json got = a.call({{"op", "get"}, {"path", card}, {"source", "server"}});
    EXPECT_EQ(got["doc"]["data"]["title"], "Water the plants") << got.dump();
}

TEST_P(SeveralComputers, ListenersResumeWhenTheServerRestarts) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString uid = signIn(a);
    signIn(b);
    const std::string notes = QStringLiteral("users/%1/notes").arg(uid).toStdString();
    ASSERT_TRUE(isOk(b.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/before"}, {"data", {{"n", 1}}}})));
    // Seeing the first note before the stop shows that B's listener worked against the old server
    // process.
    ASSERT_TRUE(snapshotWhere(b, "notes", [](const Json &docs) { return docs.size() == 1; }));

    stopServer();
    startServer();
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/after"}, {"data", {{"n", 2}}}}, std::chrono::seconds(60))));
    ASSERT_TRUE(isOk(a.call({{"op", "flush"}}, std::chrono::seconds(60))));
    // B is given no second listen command: its listener has to find the restarted server by itself
    // and deliver the second note.
    EXPECT_TRUE(snapshotWhere(b, "notes", [](const Json &docs) { return docs.size() == 2; }, std::chrono::seconds(60)));
}

TEST_P(SeveralComputers, ASecondPersonSeesNothingOfTheFirst) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString ada = signIn(a, "ada@example.org");
    const QString bo = signIn(b, "bo@example.org");
    ASSERT_NE(ada, bo);
    const std::string notes = QStringLiteral("users/%1/notes").arg(ada).toStdString();
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/secret"}, {"data", {{"text", "mine"}}}})));
    ASSERT_TRUE(isOk(a.call({{"op", "flush"}})));
    Json read = b.call({{"op", "get"}, {"path", notes + "/secret"}, {"source", "server"}});
    // Either outcome passes, a refused read or an answer saying that no such document exists; only
    // getting the document fails.
    EXPECT_FALSE(read.value("ok", false) && read["doc"].value("exists", false)) << read.dump();
    Json write = b.call({{"op", "set"}, {"path", notes + "/theirs"}, {"data", {{"text", "not yours"}}}});
    EXPECT_EQ(write.value("code", ""), "permission-denied") << write.dump();
}

TEST_P(SeveralComputers, AChangedCertificateIsRefused) {
    if (!hosts) GTEST_SKIP() << "loopback speaks plain HTTP: no certificate to change";
    PeerProcess &a = startPeer("a", "a");
    signIn(a);
    stopServer();
    // The server makes a new certificate when its own is gone; the pinned one no longer matches.
    for (const QString &name : QDir(root.filePath("server")).entryList({"*.pem", "*.crt", "*.key"}, QDir::Files))
        QFile::remove(root.filePath("server/" + name));
    QDir tls(root.filePath("server/tls"));
    if (tls.exists()) tls.removeRecursively();
    // The start succeeds in spite of the new certificate, as answers() opens only a TCP
    // connection, and caFile still holds the old one.
    startServer();
    // A new name gives an empty folder, so no earlier session can stand in for the sign-in.
    PeerProcess &again = startPeer("a", "a2");
    // Called directly and not through signIn, which would go on to sign up and expect success.
    Json r = again.call({{"op", "signin"}, {"email", "ada@example.org"}, {"password", "correct horse battery"}});
    EXPECT_FALSE(isOk(r)) << r.dump();
    // Refused by the handshake, not by the account.
    EXPECT_NE(r.dump().find("certificate"), std::string::npos) << r.dump();
}

TEST_P(SeveralComputers, AFileStoredOnOneComputerOpensOnTheOther) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString uid = signIn(a);
    signIn(b);
    Json up = a.call({{"op", "upload"}, {"path", QStringLiteral("users/%1/recordings/r1/audio.aac").arg(uid).toStdString()},
                      {"bytes", "not really audio"}});
    ASSERT_TRUE(isOk(up)) << up.dump();
    const std::string url = up["url"];
    // rfind from position 0 gives 0 only when the URL starts with the origin, the address B can
    // reach too.
    EXPECT_EQ(url.rfind(origin().toStdString(), 0), 0u) << url;
    Json got = b.call({{"op", "fetch"}, {"url", url}});
    EXPECT_EQ(got["status"], 200) << got.dump();
    EXPECT_EQ(got["bytes"], "not really audio");
}

TEST_P(SeveralComputers, SigningOutOnOneComputerLeavesTheOtherSignedIn) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString uid = signIn(a);
    ASSERT_EQ(signIn(b), uid);
    const std::string notes = QStringLiteral("users/%1/notes").arg(uid).toStdString();
    // B's listener is open before A signs out, so the last check shows the same stream still
    // delivering.
    ASSERT_TRUE(isOk(b.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(a.call({{"op", "signout"}})));

    // A is out: it reads nothing of the person's any more.
    Json stale = a.call({{"op", "get"}, {"path", notes + "/n1"}, {"source", "server"}});
    EXPECT_FALSE(isOk(stale)) << stale.dump();
    // B keeps its session with the server (a fresh token), its writes and its live stream.
    Json token = b.call({{"op", "token"}, {"force", true}});
    ASSERT_TRUE(isOk(token) && token.value("signedIn", false)) << token.dump();
    ASSERT_TRUE(isOk(b.call({{"op", "set"}, {"path", notes + "/n1"}, {"data", {{"text", "from B"}}}})));
    ASSERT_TRUE(isOk(b.call({{"op", "flush"}})));
    // A signs in again to the same account, which B has written to in the meantime.
    ASSERT_EQ(signIn(a), uid);
    Json got = a.call({{"op", "get"}, {"path", notes + "/n1"}, {"source", "server"}});
    EXPECT_EQ(got["doc"]["data"]["text"], "from B") << got.dump();
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/n2"}, {"data", {{"text", "A is back"}}}})));
    EXPECT_TRUE(snapshotWhere(b, "notes", [](const Json &docs) { return docs.size() == 2; })) << b.errors().toStdString();
}

// Both computers answer one waiting card at once, each having read it as waiting: the server
// takes one answer, the other computer's transaction reads again and finds it answered.
TEST_P(SeveralComputers, AnAnswerGivenOnBothComputersAtOnceIsTakenOnce) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b");
    const QString uid = signIn(a);
    signIn(b);
    const std::string card = QStringLiteral("users/%1/browser_approvals/req_1").arg(uid).toStdString();
    ASSERT_TRUE(isOk(b.call({{"op", "set"}, {"path", card}, {"data", {{"status", "pending_approval"}, {"action", "shell"}}}})));
    // A reads the card from the server first, so it is known to be stored there before both
    // answer.
    ASSERT_TRUE(isOk(a.call({{"op", "get"}, {"path", card}, {"source", "server"}})));
    // mergeWhile writes `data` only while `field` equals the given value. `hold` makes the peer
    // report "held" and wait for a release before it goes on.
    const auto answer = [&](const char *status) {
        return Json{{"op", "mergeWhile"}, {"path", card}, {"field", "status"}, {"equals", "pending_approval"},
                    {"data", {{"status", status}}}, {"hold", true}};
    };
    a.send(answer("approved"));
    b.send(answer("denied"));
    const auto held = [](const Json &j) { return j.value("event", "") == "held"; };
    // Both must be held before either is released. Otherwise one could finish before the other had
    // read the card, and the two answers would not collide.
    ASSERT_TRUE(a.waitFor(held)) << a.errors().toStdString();
    ASSERT_TRUE(b.waitFor(held)) << b.errors().toStdString();
    a.send({{"op", "release"}});
    b.send({{"op", "release"}});
    const auto done = [](const Json &j) { return j.value("op", "") == "mergeWhile"; };
    const std::optional<Json> onA = a.waitFor(done), onB = b.waitFor(done);
    ASSERT_TRUE(onA && isOk(*onA)) << (onA ? onA->dump() : a.errors().toStdString());
    ASSERT_TRUE(onB && isOk(*onB)) << (onB ? onB->dump() : b.errors().toStdString());
    const bool aWon = (*onA)["written"].get<bool>();
    // Exactly one side may report a write. The other needs two attempts: the first refused, the
    // second finding the card no longer pending.
    EXPECT_NE(aWon, (*onB)["written"].get<bool>()) << onA->dump() << onB->dump();
    // The loser's answer was refused at the server and tried again, not written over the winner's.
    EXPECT_EQ((aWon ? *onB : *onA)["attempts"], 2);
    for (PeerProcess *p : {&a, &b}) {
        const Json stored = p->call({{"op", "get"}, {"path", card}, {"source", "server"}});
        EXPECT_EQ(stored["doc"]["data"]["status"], aWon ? "approved" : "denied") << stored.dump();
    }
}

// TEST_P cases belong to their suite's name, so a derived fixture does not run these again and
// needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Wirings, SeveralComputers, ::testing::Values(Wiring::Namespaces, Wiring::Loopback), wiringName);

// Two processes of the server on one PostgreSQL database, each at an address of its own, with
// one folder between them (its accounts and keys): a computer on either sees what the other's wrote.
class SeveralServerProcesses : public SeveralComputers {
protected:
    void SetUp() override {
        // Without a usable database the test is skipped before any process is started.
        if (!database.ok()) GTEST_SKIP() << database.why().toStdString();
        // Set before the base SetUp, whose startServer passes it on as --store.
        store = database.uri();
        SeveralComputers::SetUp();
        // A failure or skip in the base SetUp returns only from there, so it has to be looked for
        // here.
        if (HasFatalFailure() || IsSkipped()) return;
        // The second process, started as the first was, at its own port.
        const int firstPort = port;
        port = secondClaim.number();
        // Checked while the first process is still in `server`, so that an early return leaves it
        // where TearDown finds it.
        ASSERT_GT(port, 0);
        auto first = std::move(server);
        startServer();
        second = std::move(server);
        secondOrigin = origin();
        server = std::move(first);
        port = firstPort;
    }
    // The base ends the peers and the first process, then the second goes. `second` is null when
    // SetUp stopped early.
    void TearDown() override {
        SeveralComputers::TearDown();
        if (second) {
            second->terminate();
            if (!second->waitForFinished(10000)) second->kill();
        }
    }
    // Outlives both server processes, since TearDown ends them before the fixture's members are
    // destroyed.
    PostgresTestDatabase database;
    ClaimedPort secondClaim;
    QString secondOrigin;
    std::unique_ptr<QProcess> second;
};

TEST_P(SeveralServerProcesses, AComputerOnOneSeesAWriteMadeThroughTheOther) {
    PeerProcess &a = startPeer("a", "a");
    PeerProcess &b = startPeer("b", "b", secondOrigin);
    const QString uid = signIn(a);
    // The account made through the first process is known to the second, as both use one data
    // folder.
    ASSERT_EQ(signIn(b), uid);
    const std::string notes = QStringLiteral("users/%1/notes").arg(uid).toStdString();
    ASSERT_TRUE(isOk(b.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(a.call({{"op", "set"}, {"path", notes + "/n1"}, {"data", {{"text", "through the first"}}}})));
    auto seen = snapshotWhere(b, "notes", [](const Json &docs) { return docs.size() == 1; });
    ASSERT_TRUE(seen) << b.errors().toStdString();
    EXPECT_EQ((*seen)["docs"][0]["data"]["text"], "through the first");

    // And the other way.
    ASSERT_TRUE(isOk(a.call({{"op", "listen"}, {"path", notes}, {"tag", "notes"}})));
    ASSERT_TRUE(isOk(b.call({{"op", "set"}, {"path", notes + "/n2"}, {"data", {{"text", "through the second"}}}})));
    EXPECT_TRUE(snapshotWhere(a, "notes", [](const Json &docs) { return docs.size() == 2; }));
}

// Plain HTTP over loopback: what the processes share is the database, not the network.
INSTANTIATE_TEST_SUITE_P(Wirings, SeveralServerProcesses, ::testing::Values(Wiring::Loopback), wiringName);

} // namespace
} // namespace qh::test
