// The document stream over TLS, as a person's computers reach the server program: a computer that
// comes back with hundreds of queued writes sends them at once, and a fresh computer's hello
// carries a long history. Each client is a raw WebSocket against the product server's own TLS port.
#include <QFile>
#include <QWebSocket>

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "server/main/server_certificate.h"
#include "server_fixture.h"
#include "raw_stream_support.h"
#include "stream_server.h"

namespace qh::test {
namespace {

namespace stream = platform::cloud::detail::stream;
using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;
using qh::server::ProductServer;
using qh::server::ServerCertificate;

using namespace std::chrono_literals;

// The server's own certificate for 127.0.0.1, made and loaded as the server program does.
std::optional<QSslConfiguration> ownCertificate(QSslConfiguration *trusting) {
    QString why;
    const auto pem = ServerCertificate::make(QStringLiteral("127.0.0.1"), why);
    EXPECT_TRUE(pem) << why.toStdString();
    if (!pem) return std::nullopt;
    const QString folder = TempHome::current()->path();
    for (const auto &[name, bytes] : {std::pair{"/c.pem", pem->certificate}, std::pair{"/k.pem", pem->key}}) {
        QFile f(folder + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly)) return std::nullopt;
        f.write(bytes);
    }
    auto served = ServerCertificate::load(folder + "/c.pem", folder + "/k.pem", why);
    EXPECT_TRUE(served) << why.toStdString();
    if (served) {
        *trusting = QSslConfiguration::defaultConfiguration();
        trusting->setCaCertificates({served->localCertificate()});
    }
    return served;
}

class DbStreamOverTls : public ServerFixture {
protected:
    void SetUp() override {
        const auto served = ownCertificate(&trusting);
        ASSERT_TRUE(served);
        server.reset();
        ProductServer::Options options;
        options.dataDirectory = TempHome::current()->appData() + "/server";
        options.cloud = &cloud();
        options.tls = served;
        server = std::make_unique<ProductServer>(options);
        start();
    }

    QUrl streamUrl() const {
        QUrl u(server->origin());
        u.setScheme(QStringLiteral("wss"));
        u.setPath(QStringLiteral("/cloud/v1/db"));
        return u;
    }

    QSslConfiguration trusting;
};

// One computer's stream over TLS: every frame it heard, and how the stream ended if it did.
struct TlsStream {
    TlsStream(const QUrl &url, const QSslConfiguration &tls, const QString &token, const QString &client) {
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [this](const QByteArray &bytes) {
            frames.push_back(stream::decode(bytes));
            received += bytes.size();
        });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] {
            closed = true;
            closeCode = int(socket.closeCode());
            closeReason = socket.closeReason();
        });
        socket.open(url);
        waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 20s);
        socket.sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")},
                                                         {QStringLiteral("token"), token},
                                                         {QStringLiteral("client"), client},
                                                         {QStringLiteral("since"), std::int64_t(0)}}));
    }

    int count(const char *type) const {
        return int(std::count_if(frames.begin(), frames.end(), [&](const CloudMap &f) { return stream::text(f, "t") == QLatin1String(type); }));
    }
    // How many times each write id was acknowledged.
    std::map<std::int64_t, int> acks() const {
        std::map<std::int64_t, int> out;
        for (const CloudMap &f : frames)
            if (stream::text(f, "t") == QLatin1String("ack")) ++out[stream::integer(f, "id")];
        return out;
    }
    // The paths of every document the changes frames carried.
    QSet<QString> paths() const { return changedPaths(frames); }
    std::string ending() const {
        if (!closed) return "the stream is open";
        return "the stream closed " + std::to_string(closeCode) + " \"" + closeReason.toStdString() + "\"";
    }
    QByteArray writeFrame(std::int64_t id, const QString &path, qint64 bytes) const {
        CloudMap data{{QStringLiteral("n"), id}, {QStringLiteral("text"), QString(int(bytes), QLatin1Char('a' + id % 26))}};
        return stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("write")},
                                       {QStringLiteral("id"), id},
                                       {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::set(path, std::move(data), false)})}});
    }

    void stopReading() { test::stopReading(socket); }
    void resumeReading() { test::resumeReading(socket); }
    const CloudMap *first(const char *type) const {
        for (const CloudMap &f : frames)
            if (stream::text(f, "t") == QLatin1String(type)) return &f;
        return nullptr;
    }

    QWebSocket socket;
    std::vector<CloudMap> frames;
    qint64 received = 0;
    bool closed = false;
    int closeCode = 0;
    QString closeReason;
};

// A computer back online sends what it queued back to back: the server takes it all, answers
// each write once and keeps the stream, however the frames fall into TLS records.
TEST_F(DbStreamOverTls, ABurstOfQueuedWritesIsAcknowledgedOnceEachOnAnOpenStream) {
    struct Case {
        int writes;
        qint64 bytes;
        int documents;  // writes share documents, as entries share their day
    };
    const QString uid = QStringLiteral("ana");
    const QString token = idTokenFor(uid);
    int run = 0;
    for (const Case c : {Case{1000, 60, 40}, Case{100, 3 * 1024, 100}}) {
        SCOPED_TRACE(testing::Message() << c.writes << " writes of " << c.bytes << " bytes");
        TlsStream computer(streamUrl(), trusting, token, QStringLiteral("laptop-%1").arg(++run));
        ASSERT_TRUE(waitUntil([&] { return computer.count("current") > 0 || computer.closed; }, 20s)) << computer.ending();
        ASSERT_EQ(computer.count("current"), 1) << computer.ending();
        for (int i = 1; i <= c.writes; ++i)
            computer.socket.sendBinaryMessage(
                computer.writeFrame(i, QStringLiteral("users/%1/burst%2/d%3").arg(uid).arg(run).arg(i % c.documents), c.bytes));
        computer.socket.flush();
        waitUntil([&] { return int(computer.acks().size()) >= c.writes || computer.closed; }, 120s);
        const auto acks = computer.acks();
        EXPECT_EQ(int(acks.size()), c.writes) << computer.ending();
        EXPECT_FALSE(computer.closed) << computer.ending();
        EXPECT_EQ(computer.count("reject"), 0);
        for (const auto &[id, times] : acks) {
            EXPECT_EQ(times, 1) << "write " << id;
            EXPECT_TRUE(id >= 1 && id <= c.writes) << "write " << id;
        }
        // Stored as written: the last write of each document is what it holds.
        for (int d = 0; d < c.documents; ++d) {
            const int last = c.writes - (c.writes - d) % c.documents;
            const auto stored = server->context().adminDb().adminRead(QStringLiteral("users/%1/burst%2/d%3").arg(uid).arg(run).arg(d));
            ASSERT_TRUE(stored) << "document " << d;
            EXPECT_EQ(stored->data.value(QStringLiteral("n")).toInt(), last) << "document " << d;
        }
    }
}

// Over TLS too a connection is read a share a turn: large writes sent at once, each in frames
// larger than the share and the last of them read before it could be decrypted, are all taken
// whole, with the small ones between them.
TEST_F(DbStreamOverTls, LargeWritesSentAtOnceAreReadAShareATurnAndAllTakenWhole) {
    const QString uid = QStringLiteral("ana");
    TlsStream computer(streamUrl(), trusting, idTokenFor(uid), QStringLiteral("desk"));
    ASSERT_TRUE(waitUntil([&] { return computer.count("current") > 0 || computer.closed; }, 20s)) << computer.ending();
    const qint64 sizes[] = {900 * 1024, 10, 900 * 1024, 900 * 1024, 300 * 1024, 10, 900 * 1024, 10};
    constexpr int writes = int(std::size(sizes));
    for (int i = 1; i <= writes; ++i)
        computer.socket.sendBinaryMessage(computer.writeFrame(i, QStringLiteral("users/%1/large/d%2").arg(uid).arg(i), sizes[i - 1]));
    computer.socket.flush();
    waitUntil([&] { return int(computer.acks().size()) >= writes || computer.count("reject") > 0 || computer.closed; }, 60s);
    EXPECT_EQ(int(computer.acks().size()), writes) << computer.ending();
    EXPECT_EQ(computer.count("reject"), 0);
    EXPECT_FALSE(computer.closed) << computer.ending();
    for (int i = 1; i <= writes; ++i) {
        const auto stored = server->context().adminDb().adminRead(QStringLiteral("users/%1/large/d%2").arg(uid).arg(i));
        ASSERT_TRUE(stored) << "write " << i;
        EXPECT_EQ(stored->data.value(QStringLiteral("text")).toString().size(), sizes[i - 1]) << "write " << i;
    }
}

// A fresh computer's hello over a history of hundreds of entries of about a kilobyte each
// (days of a journal, a long thread): every document arrives and the stream says it is current,
// also while the computer's own first writes pile up behind the history.
TEST_F(DbStreamOverTls, AFreshComputersHelloCarriesTheWholeHistory) {
    const QString uid = QStringLiteral("ana");
    const QString token = idTokenFor(uid);
    constexpr int kDays = 120, kTurns = 80;
    std::vector<Mutation> seeded;
    for (int d = 0; d < kDays; ++d) {
        // Days of three entries, each of a few kilobytes, as a journal's day documents hold them.
        CloudMap day{{QStringLiteral("entries"), QString(int(3 * 2300 + d), QLatin1Char('e'))}};
        seeded.push_back(Mutation::set(QStringLiteral("users/%1/journal/day%2").arg(uid).arg(d), day, false));
    }
    for (int t = 0; t < kTurns; ++t)
        seeded.push_back(Mutation::set(QStringLiteral("users/%1/threads/t1/messages/m%2").arg(uid).arg(t),
                                       CloudMap{{QStringLiteral("text"), QString(600 + t, QLatin1Char('m'))}}, false));
    for (std::size_t at = 0; at < seeded.size(); at += 20)
        server->context().adminDb().adminWrite(
            std::vector<Mutation>(seeded.begin() + at, seeded.begin() + std::min(at + 20, seeded.size())));

    for (const int firstWrites : {0, 200}) {
        SCOPED_TRACE(testing::Message() << firstWrites << " writes sent right after the hello");
        TlsStream fresh(streamUrl(), trusting, token, QStringLiteral("fresh-%1").arg(firstWrites));
        for (int i = 1; i <= firstWrites; ++i)
            fresh.socket.sendBinaryMessage(fresh.writeFrame(i, QStringLiteral("users/%1/devices/d%2").arg(uid).arg(i % 7), 200));
        waitUntil([&] { return (fresh.count("current") > 0 && int(fresh.acks().size()) >= firstWrites) || fresh.closed; }, 90s);
        EXPECT_EQ(fresh.count("current"), 1) << fresh.received << " bytes received; " << fresh.ending();
        const QSet<QString> paths = fresh.paths();
        int days = 0, turns = 0;
        for (const QString &p : paths) {
            days += p.contains(QLatin1String("/journal/"));
            turns += p.contains(QLatin1String("/threads/t1/"));
        }
        EXPECT_EQ(days, kDays);
        EXPECT_EQ(turns, kTurns);
        EXPECT_EQ(int(fresh.acks().size()), firstWrites) << fresh.ending();
        EXPECT_FALSE(fresh.closed) << fresh.ending();
    }
}

// A fresh computer that reads its history slowly, or not at all for a while (a busy or stopped
// computer): the history goes page by page as the network takes it, not all at once into the
// server's memory; once the computer reads again it gets every document and its answers.
TEST(DbStreamOverTlsPaging, AHistoryWaitsForAReaderThatStopsReading) {
    QSslConfiguration trusting;
    const auto served = ownCertificate(&trusting);
    ASSERT_TRUE(served);
    StreamServer server(TempHome::current()->path() + QStringLiteral("/srv"), true, {}, served);
    constexpr int docs = 96;  // 24 MB: past what the kernel's buffers hold on loopback
    const QString uid = QStringLiteral("ana");
    {
        TlsStream writer(server.url(), trusting, server.tokenFor(uid), QStringLiteral("writer"));
        ASSERT_TRUE(waitUntil([&] { return writer.count("current") > 0 || writer.closed; }, 20s)) << writer.ending();
        for (int i = 1; i <= docs; ++i) {
            writer.socket.sendBinaryMessage(writer.writeFrame(i, QStringLiteral("users/%1/notes/n%2").arg(uid).arg(i), 256 * 1024));
            ASSERT_TRUE(waitUntil([&] { return int(writer.acks().size()) == i || writer.closed; })) << i << ": " << writer.ending();
        }
    }
    const std::int64_t before = server.service().documentsSent();
    TlsStream back(server.url(), trusting, server.tokenFor(uid), QStringLiteral("back"));
    ASSERT_TRUE(waitUntil([&] { return back.count("welcome") > 0 || back.closed; }, 20s)) << back.ending();
    back.stopReading();
    std::int64_t sent = -1;
    int still = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t now = server.service().documentsSent();
        still = now == sent ? still + 1 : 0;
        sent = now;
        return still >= 50;
    }, 30s));
    EXPECT_LT(sent - before, docs) << "the whole history was handed to the connection while nothing was read";
    back.resumeReading();
    EXPECT_TRUE(waitUntil([&] { return back.count("current") > 0 || back.closed; }, 60s)) << back.ending();
    EXPECT_EQ(int(back.paths().size()), docs);
    EXPECT_FALSE(back.closed) << back.ending();
}

// A computer that stops reading over TLS is handed no more than over plain TCP: what it has
// not read waits in the server's one log of changes, not in the encrypted connection's buffer,
// and once the log passes its bound it catches up from the database where it stopped.
TEST(DbStreamOverTlsPaging, AReaderThatStopsCatchesUpWithoutBeingDropped) {
    QSslConfiguration trusting;
    const auto served = ownCertificate(&trusting);
    ASSERT_TRUE(served);
    StreamServer server(TempHome::current()->path() + QStringLiteral("/srv"), true, {}, served);
    auto limits = server.service().limits();
    limits.heldBytes = 1024 * 1024;
    server.service().setLimits(limits);
    const QString uid = QStringLiteral("ana");
    TlsStream slow(server.url(), trusting, server.tokenFor(uid), QStringLiteral("slow"));
    ASSERT_TRUE(waitUntil([&] { return slow.count("current") > 0 || slow.closed; }, 20s)) << slow.ending();
    slow.stopReading();
    TlsStream writer(server.url(), trusting, server.tokenFor(uid), QStringLiteral("writer"));
    ASSERT_TRUE(waitUntil([&] { return writer.count("current") > 0 || writer.closed; }, 20s)) << writer.ending();
    constexpr int writes = 400;  // 25 MB
    for (int i = 1; i <= writes; ++i) {
        writer.socket.sendBinaryMessage(writer.writeFrame(i, QStringLiteral("users/%1/notes/n%2").arg(uid).arg(i), 64 * 1024));
        ASSERT_TRUE(waitUntil([&] { return int(writer.acks().size()) == i || writer.closed; })) << i << ": " << writer.ending();
    }
    EXPECT_LT(server.service().mostChangesHeld(), limits.heldBytes + 4 * 64 * 1024) << "the changes were held for the stopped reader";
    slow.resumeReading();
    QSet<QString> expected;
    for (int i = 1; i <= writes; ++i) expected.insert(QStringLiteral("users/%1/notes/n%2").arg(uid).arg(i));
    EXPECT_TRUE(waitUntil([&] { return slow.paths().contains(expected) || slow.closed; }, 60s)) << slow.paths().size() << " documents";
    EXPECT_FALSE(slow.closed) << slow.ending();
    EXPECT_EQ(slow.count("current"), 1);
}

} // namespace
} // namespace qh::test
