// The product server under the clients that used to hold it: slow heads, idle connections,
// bodies without a token, foreign Host names. Every client here is a real socket on 127.0.0.1;
// time limits are short configured ones moved by the manual clock, never waited for.
#include <QTcpSocket>
#include "platform/time/clock.h"
#include "server/event_stream.h"
#include "server/sign_in/sign_up_quota.h"
#include "office_streams.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using qh::server::Access;
using qh::server::Reply;
using qh::server::Request;

namespace {

// One raw connection to the server.
class RawClient {
public:
    explicit RawClient(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Or refused at once, before its connection was seen up.
        waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; });
    }
    void send(const QByteArray &bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The status of the answer once its head is in (0 when none came before the limit).
    int status(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        waitUntil([this] { return received.contains("\r\n\r\n") || closed; }, limit);
        if (!received.startsWith("HTTP/1.1 ")) return 0;
        return received.mid(9, 3).toInt();
    }
    bool waitClosed() { return waitUntil([this] { return closed; }); }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

class ServerAbuseTest : public ServerFixture {
protected:
    // A server with its own limits in place of the fixture's.
    void startWith(const server::HttpLimits &limits) {
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, TempHome::current()->appData() + "/server", &cloud(), limits});
        addRoutes();
        start();
    }
    void addRoutes() {
        server->routes().add("POST", "/api/upload", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
            ++uploads;
            lastBody = r.body;
            co_return Reply::json(Json{{"bytes", r.body.size()}});
        });
        server->routes().add("GET", "/api/open", Access::Public, [](Request) -> QCoro::Task<Reply> {
            co_return Reply::json(Json{{"ok", true}});
        });
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(server->port()); }

    int uploads = 0;
    QByteArray lastBody;
};

} // namespace

TEST_F(ServerAbuseTest, SlowAndIdleConnectionsDoNotStopAnswers) {
    addRoutes();
    start();
    std::vector<std::unique_ptr<RawClient>> held;
    // Slow heads that never end, then idle connections that never send a byte.
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<RawClient>(server->port()));
        held.back()->send("GET /api/open HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ");
    }
    for (int i = 0; i < 24; ++i) held.push_back(std::make_unique<RawClient>(server->port()));
    // A request on a connection of its own, and one kept alive behind an answered one.
    const auto answer = call("GET", "/api/open");
    EXPECT_EQ(answer.status, 200) << answer.errorString.toStdString();
    RawClient keptAlive(server->port());
    keptAlive.send("GET /api/open HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(keptAlive.status(), 200);
    keptAlive.received.clear();
    keptAlive.send("GET /api/open HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(keptAlive.status(), 200);
    for (const auto &client : held) EXPECT_TRUE(client->received.isEmpty());
}

TEST_F(ServerAbuseTest, HeadBodyAndIdleTimeLimitsCloseTheConnection) {
    platform::ScopedManualClock clock;
    server::HttpLimits limits;
    limits.idle = std::chrono::seconds(5);
    limits.head = std::chrono::seconds(3);
    limits.body = std::chrono::seconds(4);
    startWith(limits);
    const QString token = idTokenFor("person-1");

    const std::int64_t t0 = clock->now().micros();
    // The connection's next deadline is the earliest timer once its bytes were read.
    const auto dueIn = [&](int seconds) {
        return waitUntil([&] {
            const auto due = clock->nextDue();
            return due && due->micros() == t0 + seconds * 1'000'000LL;
        });
    };
    RawClient idle(server->port());
    ASSERT_TRUE(dueIn(5));
    RawClient slowBody(server->port());
    slowBody.send("POST /api/upload HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token.toUtf8()
                  + "\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(dueIn(4));
    RawClient slowHead(server->port());
    slowHead.send("GET /api/open HTTP/1.1\r\nHost: " + host() + "\r\n");
    ASSERT_TRUE(dueIn(3));

    // The head limit runs from the head's first byte; a trickle of bytes does not renew it.
    clock->advance(std::chrono::seconds(2));
    slowHead.send("X-More: 1\r\n");
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(slowHead.waitClosed()) << "the head was not complete in time";
    EXPECT_FALSE(slowBody.closed);
    EXPECT_FALSE(idle.closed);
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(slowBody.waitClosed()) << "the body was not complete in time";
    EXPECT_FALSE(idle.closed);
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(idle.waitClosed()) << "an idle connection goes after its time";
    EXPECT_EQ(uploads, 0);
}

// Past its waiting connections an address's new ones wait their turn unread, not refused: one
// waiting past its grace makes room for each, and only past the connections that may wait is
// one refused, in words.
TEST_F(ServerAbuseTest, PastItsWaitingConnectionsAnAddressWaitsItsTurnThenIsRefusedInWords) {
    platform::ScopedManualClock clock;
    server::HttpLimits limits;
    limits.maxWaitingPerPeer = 4;
    limits.maxHeldPerPeer = 2;
    startWith(limits);
    const QByteArray request = "GET /api/open HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawClient>(server->port()));
    // Each was taken in by the server (a round trip on the last one, which then waits again).
    idle.back()->send(request);
    ASSERT_EQ(idle.back()->status(), 200);
    RawClient second(server->port()), third(server->port());
    second.send(request);
    third.send(request);
    RawClient fourth(server->port());
    EXPECT_EQ(fourth.status(), 503) << "past the connections that may wait their turn";
    EXPECT_TRUE(fourth.received.contains("Too many connections from this address are waiting to be served; try again in a moment."));
    EXPECT_EQ(second.status(std::chrono::milliseconds(300)), 0) << "served before any waiting connection made room";
    for (const auto &c : idle) EXPECT_FALSE(c->closed);

    clock->advance(limits.waitingGrace);
    EXPECT_EQ(second.status(), 200) << "an idle one past its grace made room";
    EXPECT_EQ(third.status(), 200);
    const auto closed = [&] { return std::count_if(idle.begin(), idle.end(), [](const auto &c) { return c->closed; }); };
    EXPECT_TRUE(waitUntil([&] { return closed() >= 2; })) << "one idle connection made room for each";
}

// People behind one office's address open their streams at the same moment: every one of them
// waits its turn and reaches the present, none is dropped without a word.
TEST_F(ServerAbuseTest, AHundredPeopleBehindOneAddressAllBecomeCurrent) {
    start();
    std::vector<QString> tokens;
    for (int i = 0; i < 100; ++i) tokens.push_back(idTokenFor(QStringLiteral("office-%1").arg(i)));
    QUrl address(server->origin() + QStringLiteral("/cloud/v1/db"));
    address.setScheme(QStringLiteral("ws"));
    EXPECT_EQ(streamsBecomingCurrent(address, tokens), 100);
}

TEST_F(ServerAbuseTest, TheBodyCapAndTheTokenAreCheckedBeforeTheBodyIsRead) {
    server::HttpLimits limits;
    limits.maxBodyBytes = 1024;
    startWith(limits);
    const QByteArray token = idTokenFor("person-1").toUtf8();
    const QByteArray head = "POST /api/upload HTTP/1.1\r\nHost: " + host() + "\r\n";
    const QByteArray chunk = "100\r\n" + QByteArray(256, 'x') + "\r\n";
    struct Case {
        const char *what;
        QByteArray sent;
        int status;
    } cases[] = {
        // Answered while the body is still coming: the server read only the head.
        {"chunked, no token", head + "Transfer-Encoding: chunked\r\n\r\n" + chunk, 401},
        {"length, no token", head + "Content-Length: 1000\r\n\r\n" + QByteArray(100, 'x'), 401},
        {"chunked, forged token", head + "Authorization: Bearer " + token.left(token.size() - 3) + "abc\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk, 401},
        {"length over the cap", head + "Authorization: Bearer " + token + "\r\nContent-Length: 1025\r\n\r\n", 413},
        {"chunked past the cap", head + "Authorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + chunk + chunk + chunk, 413},
        {"one chunk naming a huge size", head + "Authorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\nx", 413},
        {"both lengths", head + "Authorization: Bearer " + token + "\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"two different lengths", head + "Authorization: Bearer " + token + "\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"another encoding", head + "Authorization: Bearer " + token + "\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"head too large", head + "X-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n", 431},
    };
    for (const Case &c : cases) {
        RawClient client(server->port());
        client.send(c.sent);
        EXPECT_EQ(client.status(), c.status) << c.what;
        EXPECT_TRUE(client.waitClosed()) << c.what;
    }
    EXPECT_EQ(uploads, 0) << "no handler ran for a refused body";

    // Within the cap, either framing reaches the handler whole.
    RawClient chunked(server->port());
    chunked.send(head + "Authorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
    EXPECT_EQ(chunked.status(), 200);
    EXPECT_EQ(lastBody, "hello world");
    EXPECT_FALSE(chunked.closed) << "kept alive";
}

TEST_F(ServerAbuseTest, TheRequestLineAndHeaderLinesAreReadStrictly) {
    addRoutes();
    start();
    const QByteArray host = "Host: " + this->host() + "\r\n";
    struct Case {
        const char *what;
        QByteArray sent;
        int status;
        bool keptOpen;
    } cases[] = {
        {"plain", "GET /api/open HTTP/1.1\r\n" + host + "\r\n", 200, true},
        {"space around the request line", "\t GET /api/open HTTP/1.1 \r\n" + host + "\r\n", 200, true},
        {"a query and an encoded path", "GET /api/op%65n?x=1&y=%20 HTTP/1.1\r\n" + host + "\r\n", 200, true},
        {"space around a value", "GET /api/open HTTP/1.1\r\nHost: \t " + this->host() + " \t\r\n\r\n", 200, true},
        {"bare line feeds", "GET /api/open HTTP/1.1\n" + host.chopped(2) + "\nX-A: 1\r\n\r\n", 200, true},
        {"HTTP/1.0 closes", "GET /api/open HTTP/1.0\r\n" + host + "\r\n", 200, false},
        {"HTTP/1.0 kept alive", "GET /api/open HTTP/1.0\r\n" + host + "Connection: Keep-Alive\r\n\r\n", 200, true},
        {"asked to close", "GET /api/open HTTP/1.1\r\n" + host + "connection: close\r\n\r\n", 200, false},
        {"two spaces", "GET  /api/open HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"two spaces before the version", "GET /api/open  HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"a fourth part", "GET /api/open HTTP/1.1 x\r\n" + host + "\r\n", 400, false},
        {"no version", "GET /api/open\r\n" + host + "\r\n", 400, false},
        {"a method alone", "GET\r\n" + host + "\r\n", 400, false},
        {"a relative target", "GET api/open HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"a method that is no token", "GE(T /api/open HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"another version", "GET /api/open HTTP/2\r\n" + host + "\r\n", 400, false},
        {"a space before the colon", "GET /api/open HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n", 400, false},
        {"no colon", "GET /api/open HTTP/1.1\r\n" + host + "X-A\r\n\r\n", 400, false},
        {"no name", "GET /api/open HTTP/1.1\r\n" + host + ": 1\r\n\r\n", 400, false},
        {"a folded line", "GET /api/open HTTP/1.1\r\n" + host + "X-A: 1\r\n 2\r\n\r\n", 400, false},
        {"an empty line inside the head", "GET /api/open HTTP/1.1\r\n" + host + "\n\r\n\r\n", 400, false},
        // Whichever one a proxy in front read, the screen reads the first.
        {"a second host after our own", "GET /api/open HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400, false},
        {"our own host second", "GET /api/open HTTP/1.1\r\nHost: evil.example\r\n" + host + "\r\n", 400, false},
        {"the same host twice", "GET /api/open HTTP/1.1\r\n" + host + host + "\r\n", 400, false},
    };
    for (const Case &c : cases) {
        RawClient client(server->port());
        client.send(c.sent);
        EXPECT_EQ(client.status(), c.status) << c.what;
        if (c.keptOpen) EXPECT_FALSE(client.closed) << c.what;
        else EXPECT_TRUE(client.waitClosed()) << c.what;
    }
}

TEST_F(ServerAbuseTest, EveryRouteRefusesAForeignHost) {
    addRoutes();
    start();
    const QByteArray token = idTokenFor("person-1").toUtf8();
    const QByteArray port = QByteArray::number(server->port());
    struct Route {
        QByteArray method, path, extra;
    } routes[] = {
        {"GET", "/api/open", ""},
        {"POST", "/api/upload", "Authorization: Bearer " + token + "\r\nContent-Length: 0\r\n"},
        {"GET", "/cli-auth?code=x", ""},
        {"POST", "/api/v2/auth/device/start", "Content-Type: application/json\r\nContent-Length: 0\r\n"},
        {"GET", "/not/served", ""},
    };
    struct Host {
        QByteArray value;
        bool own;
    } hosts[] = {
        {"127.0.0.1:" + port, true},
        {"localhost:" + port, true},
        {"LOCALHOST:" + port, true},
        {"evil.example:" + port, false},
        {"evil.example", false},
        {"127.0.0.1", false},
        {"127.0.0.1:1", false},
        {"localhost.evil.example:" + port, false},
        {"127.0.0.1:" + port + ".evil.example", false},
        {"", false},
    };
    for (const Route &route : routes) {
        for (const Host &h : hosts) {
            RawClient client(server->port());
            client.send(route.method + ' ' + route.path + " HTTP/1.1\r\n" + (h.value.isEmpty() ? "" : "Host: " + h.value + "\r\n")
                        + route.extra + "\r\n");
            const int status = client.status();
            if (h.own) EXPECT_NE(status, 421) << route.path.constData() << " at " << h.value.constData();
            else EXPECT_EQ(status, 421) << route.path.constData() << " at " << h.value.constData();
        }
    }
}

TEST_F(ServerAbuseTest, TheDeviceSignInRoutesTakeOnlyJson) {
    start();
    const struct {
        const char *type;
        bool accepted;
    } types[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {nullptr, false},
    };
    for (const char *path : {"/api/v2/auth/device/start", "/api/v2/auth/device/poll"}) {
        for (const auto &t : types) {
            platform::net::Headers headers;
            if (t.type) headers.append(platform::net::Header("Content-Type", t.type));
            const auto r = runTask(platform::net::request("POST", url(path), headers, R"({"device_code":"x"})", std::chrono::seconds(10)));
            if (t.accepted) EXPECT_NE(r.status, 415) << path << ' ' << t.type;
            else EXPECT_EQ(r.status, 415) << path << ' ' << (t.type ? t.type : "(none)");
        }
    }
}

TEST_F(ServerAbuseTest, AStreamWhoseReaderStopsIsEndedNotHeld) {
    std::shared_ptr<server::EventStream> stream;
    server->routes().add("GET", "/api/flood", Access::Public, [&](Request) -> QCoro::Task<Reply> {
        stream = server::EventStream::create();
        co_return Reply::streamed(stream);
    });
    start();
    RawClient reader(server->port());
    reader.socket.setReadBufferSize(1);
    QObject::disconnect(&reader.socket, &QTcpSocket::readyRead, nullptr, nullptr);  // never reads
    reader.send("GET /api/flood HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return stream != nullptr; }));
    const QByteArray piece(64 * 1024, 'x');
    // Far past what the socket buffers can take: the stream gives up instead of holding it.
    for (int i = 0; i < 1024 && !stream->isCancelled(); ++i) {
        stream->write(piece);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return stream->isCancelled(); }));
}

// Sign-up is open to anyone who reaches the server: one address makes only so many accounts an
// hour, a sign-up that failed takes no place, and the hour passing frees them again.
TEST_F(ServerAbuseTest, OneAddressMakesOnlySoManyAccountsAnHour) {
    platform::ScopedManualClock clock;
    start();
    const auto signUp = [&](const QString &email, const char *password) {
        return call("POST", "/cloud/v1/auth/sign-up", dumpJson(Json{{"email", toStd(email)}, {"password", password}})).status;
    };
    EXPECT_EQ(signUp("weak@example.com", "123"), 400) << "a weak password";
    for (int i = 0; i < server::SignUpQuota::DefaultPerAddress; ++i)
        ASSERT_EQ(signUp(QStringLiteral("person%1@example.com").arg(i), "password1"), 200) << i;
    EXPECT_EQ(signUp("one-more@example.com", "password1"), 429);
    EXPECT_FALSE(cloud().authBackend().userByEmail("one-more@example.com"));
    EXPECT_EQ(call("POST", "/cloud/v1/auth/sign-in", dumpJson(Json{{"email", "person0@example.com"}, {"password", "password1"}})).status, 200)
        << "signing in is not counted";

    clock->advance(std::chrono::minutes(61));
    EXPECT_EQ(signUp("one-more@example.com", "password1"), 200);
}

// Every count is kept for its hour, however many addresses sign up meanwhile: an address at its
// limit stays there after five thousand /48s have signed up, and the server's ceiling, which
// bounds the table too, turns away the one past it, whatever its address, until the hour passes.
TEST(SignUpQuotaTable, EveryCountIsKeptForItsHourUnderTheServersCeiling) {
    using Answer = server::SignUpQuota::Answer;
    platform::ScopedManualClock clock;
    constexpr int ceiling = 5100;
    server::SignUpQuota quota(server::SignUpQuota::DefaultPerAddress, ceiling);
    const auto site = [](int n) {
        Q_IPV6ADDR bytes{};
        bytes[0] = 0x20;
        bytes[1] = 0x01;
        bytes[4] = quint8(n >> 8);
        bytes[5] = quint8(n);
        bytes[15] = 1;
        return QHostAddress(bytes);
    };
    const QHostAddress busy = site(0);
    int taken = 0;
    while (quota.take(busy) == Answer::Taken) ++taken;
    EXPECT_EQ(taken, server::SignUpQuota::DefaultPerAddress);
    EXPECT_EQ(quota.take(busy), Answer::AddressFull);
    for (int i = 1; i <= 5000; ++i) {
        clock->advance(std::chrono::milliseconds(1));
        ASSERT_EQ(quota.take(site(i)), Answer::Taken) << i;
    }
    EXPECT_EQ(quota.take(busy), Answer::AddressFull) << "its count outlived the five thousand after it";
    while (quota.signUps() < ceiling) ASSERT_EQ(quota.take(site(6000 + quota.signUps())), Answer::Taken);
    EXPECT_EQ(quota.take(QHostAddress("198.51.100.7")), Answer::ServerFull) << "a newcomer past the server's ceiling";
    EXPECT_EQ(quota.take(site(9999)), Answer::ServerFull);
    // A sign-up that failed gives the server its place back too.
    quota.giveBack(site(1));
    EXPECT_EQ(quota.take(QHostAddress("198.51.100.7")), Answer::Taken);
    EXPECT_EQ(server::SignUpQuota::refusal(Answer::ServerFull),
              QStringLiteral("This server has made as many new accounts as it takes in an hour. Try again later."));

    clock->advance(std::chrono::minutes(61));
    EXPECT_EQ(quota.take(busy), Answer::Taken);
    EXPECT_EQ(quota.signUps(), 1) << "the hour's counts are gone with it";
}

// The operator sets the server's ceiling; a setting that is no positive number leaves the default.
TEST(SignUpQuotaTable, TheOperatorSetsTheServersCeiling) {
    using Answer = server::SignUpQuota::Answer;
    platform::ScopedManualClock clock;
    const struct {
        const char *set;
        int taken;
    } cases[] = {{"3", 3}, {"0", server::SignUpQuota::DefaultPerServer}, {"many", server::SignUpQuota::DefaultPerServer}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        qputenv("QUARNHOLD_SERVER_SIGN_UPS_PER_HOUR", c.set);
        server::SignUpQuota quota;
        qunsetenv("QUARNHOLD_SERVER_SIGN_UPS_PER_HOUR");
        int taken = 0;
        while (quota.take(QHostAddress(quint32(0xC6336400u + quint32(taken)))) == Answer::Taken) ++taken;
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(quota.take(QHostAddress("203.0.113.9")), Answer::ServerFull);
    }
}

// The /64s of one /48 share a site's limit: fresh /64s of it bring no fresh accounts, another
// site is not held back, and the hour passing frees the site again.
TEST(SignUpQuotaTable, TheManyBlocksOfOneSiteShareItsLimit) {
    platform::ScopedManualClock clock;
    server::SignUpQuota quota;
    const auto at = [](int site, int block) {
        Q_IPV6ADDR bytes{};
        bytes[0] = 0x20;
        bytes[1] = 0x01;
        bytes[5] = quint8(site);
        bytes[7] = quint8(block);
        bytes[15] = 1;
        return QHostAddress(bytes);
    };
    int taken = 0;
    for (int block = 0; block < server::SignUpQuota::PerSiteFactor + 2; ++block)
        while (quota.take(at(1, block)) == server::SignUpQuota::Answer::Taken) ++taken;
    EXPECT_EQ(taken, server::SignUpQuota::DefaultPerAddress * server::SignUpQuota::PerSiteFactor);
    EXPECT_EQ(quota.take(at(1, 200)), server::SignUpQuota::Answer::AddressFull) << "a fresh /64 of the same site";
    EXPECT_EQ(quota.take(at(2, 0)), server::SignUpQuota::Answer::Taken) << "another site";
    // A failed sign-up gives the site its place back too.
    quota.giveBack(at(1, 0));
    EXPECT_EQ(quota.take(at(1, 200)), server::SignUpQuota::Answer::Taken);
    EXPECT_EQ(quota.take(at(1, 201)), server::SignUpQuota::Answer::AddressFull);
    clock->advance(std::chrono::minutes(61));
    EXPECT_EQ(quota.take(at(1, 201)), server::SignUpQuota::Answer::Taken);
}
