/*
 * Drives the HTTP client's request() and get() against servers inside the test process and checks
 * which loopback route is taken, the exact bytes sent, how answers are parsed and how idle sockets
 * are reused. FakeServer gives ordinary scripted replies, while RawServer writes literal bytes,
 * including malformed ones, and records what reached it. A loopback port has to be registered, or
 * the request has to ask for a loopback socket, before the direct route is used. RawServer answers
 * from Qt signals, so it makes progress only while the test waits in runTask or waitUntil.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include "fake_server.h"
#include "platform/async/cancellation_token.h"
#include "platform/net/http.h"
#include "platform/net/loopback_http.h"
#include "platform/time/clock.h"
#include "pending_call.h"
#include "reserved_port.h"
#include "run_task.h"

using namespace qh::platform;
using namespace qh::platform::net;
using namespace std::chrono_literals;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::FakeStream;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// A fake server whose port is registered, so request() takes the loopback way to it.
struct RegisteredServer {
    // Declared as a member so that it is already built when the constructor body reads its port,
    // and still alive when the destructor body reads that port again.
    FakeServer server;
    RegisteredServer() { loopback::registerServer(server.port()); }
    ~RegisteredServer() { loopback::unregisterServer(server.port()); }
};

// A server that answers each request with bytes the test writes, and counts connections.
class RawServer {
public:
    using Answer = std::function<void(QTcpSocket *, int request)>;
    // The answer callback runs once for each complete request. Its number counts from 1 across all
    // connections of this server, so a request sent again on a new socket gets the next number.
    explicit RawServer(Answer answer) : _answer(std::move(answer)) {
        // Port 0 lets the system pick a free port, which port() reads back afterwards.
        _tcp.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_tcp, &QTcpServer::newConnection, &_tcp, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = _tcp.nextPendingConnection()) {
                ++connections;
                // Each connection has its own buffer, kept alive by the lambda's copy of the
                // pointer, because a request may arrive in pieces over several readyRead signals.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Requests without a body, or with one the test reads as a whole.
                    while (buffer->contains("\r\n\r\n")) {
                        // The head's length including the blank line, hence the 4 added for its
                        // two line ends.
                        const qsizetype end = buffer->indexOf("\r\n\r\n") + 4;
                        const qsizetype length = [&] {
                            // The key is 16 characters long, so for "Content-Length: 2\r\n" the
                            // text between at + 16 and the next \r is "2". A match beyond the
                            // head's end belongs to a body or a following request and counts as no
                            // length. Only the search uses the lowered copy; offsets are the same
                            // in both.
                            const qsizetype at = buffer->toLower().indexOf("content-length: ");
                            return at < 0 || at > end ? 0 : buffer->mid(at + 16, buffer->indexOf('\r', at) - at - 16).toLongLong();
                        }();
                        // The body isn't complete yet; the bytes stay in the buffer and the next
                        // readyRead tries again.
                        if (buffer->size() < end + length) return;
                        received << buffer->left(end + length);
                        // The request is recorded and taken out of the buffer before the answer
                        // runs, so its number matches its place in received, and bytes of a
                        // following request stay for the next turn of the loop.
                        buffer->remove(0, end + length);
                        _answer(socket, int(received.size()));
                    }
                });
            }
        });
        // Needs the listening port, so it comes after listen(). From here on plain get() calls to
        // this server go over the direct socket.
        loopback::registerServer(port());
    }
    ~RawServer() { loopback::unregisterServer(port()); }
    quint16 port() const { return _tcp.serverPort(); }
    // The path is filled in last, so an escape in it such as "%20" is not taken for a placeholder
    // of arg().
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path)); }

    // Tells a reused socket from a reopened one: two requests on a kept socket still count 1 here.
    int connections = 0;
    // Whole requests, head and body, in order of arrival over all connections.
    QList<QByteArray> received;

private:
    QTcpServer _tcp;
    Answer _answer;
};

} // namespace

TEST(LoopbackHttp, OnlyARegisteredServersOwnLoopbackAddressTakesTheShortWay) {
    // Nothing needs to listen on this port: the lookup only compares the URL with the registered
    // numbers.
    loopback::registerServer(40401);
    const struct {
        const char *url;
        quint16 port;
    } cases[] = {
        {"http://127.0.0.1:40401/api/x", 40401},
        {"http://localhost:40401/", 40401},
        {"http://127.0.0.1:40402/api/x", 0},
        {"https://127.0.0.1:40401/api/x", 0},
        {"http://example.test:40401/api/x", 0},
        {"http://127.0.0.2:40401/api/x", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(loopback::serverPortOf(QUrl(c.url)), c.port) << c.url;
    loopback::unregisterServer(40401);
    EXPECT_EQ(loopback::serverPortOf(QUrl("http://127.0.0.1:40401/api/x")), 0);
}

TEST(LoopbackHttp, AnEndpointAtALiteralLoopbackAddressTakesTheShortWayOnlyWhenAsked) {
    // Unlike the registered lookup, this one needs no registration and takes any of the listed
    // literal loopback addresses, IPv6 included, but not "localhost". A URL without a port gives
    // 80.
    const struct {
        const char *url;
        const char *address;  // null: the access manager's way
        quint16 port;
    } cases[] = {
        {"http://127.0.0.1:11434/v1", "127.0.0.1", 11434},
        {"http://127.0.0.9:8080/v1", "127.0.0.9", 8080},
        {"http://[::1]:9000/v1", "::1", 9000},
        {"http://127.0.0.1/v1", "127.0.0.1", 80},
        {"http://localhost:11434/v1", nullptr, 0},  // a name may stand for the other address family
        {"https://127.0.0.1:11434/v1", nullptr, 0},
        {"http://10.1.2.3:11434/v1", nullptr, 0},
        {"http://example.test/v1", nullptr, 0},
    };
    for (const auto &c : cases) {
        const auto endpoint = loopback::endpointOf(QUrl(c.url));
        ASSERT_EQ(endpoint.has_value(), c.address != nullptr) << c.url;
        if (!endpoint) continue;
        EXPECT_EQ(endpoint->address, QHostAddress(QString::fromLatin1(c.address))) << c.url;
        EXPECT_EQ(endpoint->port, c.port) << c.url;
    }

    // An unregistered server: the access manager's way unless the request asks, then one
    // kept-alive socket of this thread that a chunked answer is read through to its end.
    RawServer raw([](QTcpSocket *socket, int) {
        // Two chunks of 5 and 6 bytes make "hello world". The server leaves the connection open,
        // so only the zero chunk tells the client that the answer is over.
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    });
    // RawServer registered itself when built. Undoing that leaves the request's own flag as the
    // only reason to go direct.
    loopback::unregisterServer(raw.port());
    const Response plain = runTask(get(raw.url("/v1/stream"), 5s));
    EXPECT_EQ(plain.body, "hello world");
    // The access manager's connections are not counted among the idle sockets.
    EXPECT_EQ(loopback::idleSockets(raw.port()), 0);
    // The first round leaves one idle socket behind; the second takes it and gives it back, so the
    // count is 1 after both.
    for (int round = 0; round < 2; ++round) {
        Request asked = Request::of("GET", raw.url("/v1/stream"));
        asked.timeout = 5s;
        asked.loopbackSocket = true;
        const Response direct = runTask(request(asked));
        EXPECT_EQ(direct.status, 200);
        EXPECT_EQ(direct.body, "hello world");
        EXPECT_EQ(loopback::idleSockets(raw.port()), 1) << "round " << round << ": one socket, kept and reused";
    }
    // One request by the access manager and two by the direct socket.
    EXPECT_EQ(raw.received.size(), 3);
}

TEST(LoopbackHttp, AnswersComeWholeOverOneKeptAliveSocket) {
    RegisteredServer fake;
    FakeServer &server = fake.server;
    server.on("POST", "/api/items").reply(FakeReply::json(201, R"({"id":"a1"})").header("X-Request-Id", "r-7"));
    server.on("GET", "/api/stream").stream(FakeStream().data("one").data("two").data("three"));
    // Checks both directions: "a%20b" must reach the server as "a b", and reply headers are found
    // whatever their case.
    const Response created = runTask(request("POST", server.url("/api/items?x=1&y=a%20b"),
                                             {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}},
                                             R"({"name":"n"})", 5s));
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.error, ErrorKind::None);
    EXPECT_EQ(created.header("x-request-id"), "r-7");
    EXPECT_EQ(created.body, R"({"id":"a1"})");
    const auto seen = server.waitForRequest("POST", "/api/items");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("authorization"), "Bearer t0k");
    EXPECT_EQ(seen->query.queryItemValue("y"), "a b");
    EXPECT_EQ(seen->json()["name"], "n");

    // A streamed (chunked) answer is read to its end.
    const Response streamed = runTask(get(server.url("/api/stream"), 5s));
    EXPECT_EQ(streamed.status, 200);
    EXPECT_TRUE(streamed.body.contains("one") && streamed.body.contains("three")) << streamed.body.toStdString();

    const Response missing = runTask(get(server.url("/nothing/here")));
    EXPECT_EQ(missing.status, 404);
    // ok() holds for a 404 too, since an answer did arrive; callers who care about the status must
    // look at it themselves.
    EXPECT_TRUE(missing.ok());
    // An upper limit, so the test also passes when no socket was kept after the last answer.
    EXPECT_LE(loopback::idleSockets(server.port()), 1) << "sequential calls share one socket";
}

TEST(LoopbackHttp, FramingsAndAKeptSocketTheServerClosed) {
    // 1: Content-Length, kept alive, then the server closes that idle socket. 2: a fresh
    // socket, chunked with an extension and a trailer. 3: read to the close. 4: a HEAD.
    RawServer raw([](QTcpSocket *socket, int n) {
        if (n == 1) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello");
            socket->flush();
            socket->disconnectFromHost();
        } else if (n == 2) {
            // The chunks "abc" and "de" join to "abcde"; the extension after the size and the
            // trailer line stay out of the body. The trailer has to be consumed as well, since the
            // next request uses this same socket.
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n");
        } else if (n == 3) {
            socket->write("HTTP/1.0 200 OK\r\n\r\nto the end");
            socket->disconnectFromHost();
        } else {
            // Announces 99 bytes and sends none, as a HEAD answer may. A client that waited for
            // them would run into its time limit.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n");
        }
    });
    const Response first = runTask(get(raw.url("/a"), 5s));
    EXPECT_EQ(first.body, "hello");
    // The client learns of the close through an event. Waiting for it makes the next request start
    // on a fresh socket instead of going out on a dying one.
    ASSERT_TRUE(waitUntil([&] { return loopback::idleSockets(raw.port()) == 0; })) << "the closed socket is not offered again";
    const Response second = runTask(get(raw.url("/b"), 5s));
    EXPECT_EQ(second.error, ErrorKind::None) << second.errorString.toStdString();
    EXPECT_EQ(second.body, "abcde");
    const Response third = runTask(get(raw.url("/c"), 5s));
    EXPECT_EQ(third.body, "to the end");
    const Response head = runTask(request("HEAD", raw.url("/d"), {}, {}, 5s));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // The first connection carries /a, the second /b and /c, and the third /d, because the server
    // closes after /a and after /c.
    EXPECT_EQ(raw.connections, 3);
    EXPECT_TRUE(raw.received.value(0).startsWith("GET /a HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(raw.port())));
}

TEST(LoopbackHttp, TheRequestsOwnFramingHeadersAreWrittenOnlyByTheClient) {
    // A 204 has no body by definition, so the answer ends at the blank line although no length is
    // given.
    RawServer raw([](QTcpSocket *socket, int) { socket->write("HTTP/1.1 204 No Content\r\n\r\n"); });
    const QByteArray port = QByteArray::number(raw.port());
    struct Case {
        QByteArray method;
        QString path;
        Headers headers;
        QByteArray body;
        QByteArray sent;
    };
    // The expected bytes fix the header order too: Host, the caller's headers, then length and
    // connection. The caller's 999 gives way to the real body length of 2. With an empty body GET
    // sends no Content-Length but DELETE sends 0, and an empty path becomes "/".
    const Case cases[] = {
        // A caller's framing headers, in any case, would contradict the client's own.
        {"POST", "/p?q=a%20b", {{"HOST", "elsewhere"}, {"content-length", "999"}, {"X-Kept", "1"}, {"Connection", "close"},
                                {"Transfer-Encoding", "chunked"}, {"Authorization", "Bearer t"}}, "{}",
         "POST /p?q=a%20b HTTP/1.1\r\nHost: 127.0.0.1:" + port
             + "\r\nX-Kept: 1\r\nAuthorization: Bearer t\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n{}"},
        {"GET", "", {}, {}, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: keep-alive\r\n\r\n"},
        {"DELETE", "/d", {}, {}, "DELETE /d HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
    };
    for (const Case &c : cases) {
        const Response answered = runTask(request(c.method, raw.url(c.path), c.headers, c.body, 5s));
        EXPECT_EQ(answered.status, 204) << c.method.toStdString();
        // The latest request is the one just answered. An empty list would yield an empty value
        // and fail the comparison instead of reading out of range.
        EXPECT_EQ(raw.received.value(raw.received.size() - 1), c.sent) << c.method.toStdString();
    }
}

TEST(LoopbackHttp, AReusedSocketThatDiesUnansweredIsReplacedOnce) {
    // The server keeps the first socket alive, then drops the second request on it unanswered
    // (as when it closes an idle socket just as the request goes out).
    RawServer raw([](QTcpSocket *socket, int n) {
        // Request 2 arrives on the kept socket and is dropped without a byte. Sent again on a new
        // connection it counts as request 3 and is answered.
        if (n == 2) socket->abort();
        else socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    EXPECT_EQ(runTask(get(raw.url("/a"), 5s)).body, "ok");
    const Response again = runTask(get(raw.url("/b"), 5s));
    EXPECT_EQ(again.error, ErrorKind::None) << again.errorString.toStdString();
    EXPECT_EQ(again.body, "ok");
    EXPECT_EQ(raw.connections, 2);
    // /a once and /b twice: the dropped attempt was received as well.
    EXPECT_EQ(raw.received.size(), 3);
}

TEST(LoopbackHttp, FailuresTimeLimitsAndCancelsComeBackAsErrorKinds) {
    RawServer raw([](QTcpSocket *socket, int n) {
        // The blank line completes the head, so the client has something to parse and reports a
        // protocol error rather than waiting. The second answer promises 10 bytes and delivers 4
        // before closing.
        if (n == 1) socket->write("garbage\r\n\r\n");
        else if (n == 2) socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\npart"), socket->disconnectFromHost();
        // later requests are never answered
    });
    const Response bad = runTask(get(raw.url("/bad"), 5s));
    EXPECT_EQ(bad.error, ErrorKind::Protocol);
    const Response cut = runTask(get(raw.url("/cut"), 5s));
    EXPECT_EQ(cut.status, 200) << "the head came before the cut";
    EXPECT_EQ(cut.error, ErrorKind::Connection);

    {
        ScopedManualClock clock;
        // PendingCall lets the test go on while the request is in flight, so it can move the clock
        // or cancel in between.
        qh::test::PendingCall call(get(raw.url("/slow"), 30s));
        // The request must be out before the clock moves, so that the 29 and 1 seconds both count
        // towards its limit of 30.
        ASSERT_TRUE(waitUntil([&] { return raw.received.size() == 3; }));
        clock->advance(29s);
        // Gives a timeout that fired too early the chance to show up before the check.
        qh::test::drainEvents();
        EXPECT_FALSE(call.done()) << "finished before its time limit";
        clock->advance(1s);
        ASSERT_TRUE(waitUntil([&] { return call.done(); }));
        EXPECT_EQ(call.result().error, ErrorKind::Timeout);
        // The finished call must leave no timer behind on the clock.
        EXPECT_EQ(clock->pendingTimers(), 0);
    }

    auto token = CancellationToken::create();
    qh::test::PendingCall waiting(request("GET", raw.url("/wait"), {}, {}, {}, token));
    ASSERT_TRUE(waitUntil([&] { return raw.received.size() == 4; }));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return waiting.done(); }));
    EXPECT_EQ(waiting.result().error, ErrorKind::Cancelled);
    // The token is already cancelled here, so this covers a request that starts out cancelled
    // rather than one stopped while waiting.
    EXPECT_EQ(runTask(request("GET", raw.url("/never"), {}, {}, {}, token)).error, ErrorKind::Cancelled);

    const test::ReservedPort nobody;
    const quint16 closed = quint16(nobody.number());
    // Registered although nobody listens, so that the refusal is met on the direct route.
    loopback::registerServer(closed);
    const Response refused = runTask(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed)), 5s));
    loopback::unregisterServer(closed);
    EXPECT_EQ(refused.error, ErrorKind::Connection);
    // No head was ever received, unlike the cut answer above, which kept its 200.
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.errorString.toStdString(), "Connection refused") << "not an answer cut short";
}

TEST(LoopbackHttp, AnAnswersHeadIsReadLineByLineAndStrictly) {
    struct Case {
        const char *answer;  // written whole, then the server closes
        ErrorKind error;
        int status;
        const char *xa;  // the X-A header as the reply gives it
        const char *body;
    };
    // Accepted: a missing reason, a plus sign, spaces before the status line or around a header's
    // name and value, and a bare LF ending a line. Repeated headers are joined as "1, 2". Refused:
    // two spaces or a tab around the status, a status outside three digits (99, 1000), another
    // protocol version, and a header line without a colon or a name. A blank line made with a bare
    // LF doesn't end the head; it is refused too.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", ErrorKind::None, 200, "", "hi"},
        {"HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 404, "", ""},
        {"HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 200, "", ""},
        {"HTTP/1.1 +201 Made\r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 201, "", ""},
        {"  HTTP/1.0 200 OK\r\nX-A: one\r\n\r\nto the end", ErrorKind::None, 200, "one", "to the end"},
        {"HTTP/1.1 200 OK\r\nX-A :  padded  \r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 200, "padded", ""},
        {"HTTP/1.1 200 OK\nX-A: lf\r\nContent-Length: 1\r\n\r\nz", ErrorKind::None, 200, "lf", "z"},
        {"HTTP/1.1 200 OK\r\nX-A: 1\r\nX-A: 2\r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 200, "1, 2", ""},
        {"HTTP/1.1 200 OK\r\nX-A:\r\nContent-Length: 0\r\n\r\n", ErrorKind::None, 200, "", ""},
        {"HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 200\tOK\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 99 Low\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 1000 High\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nBroken\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 200 OK\r\n: no name\r\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
        {"HTTP/1.1 200 OK\r\n\nContent-Length: 0\r\n\r\n", ErrorKind::Protocol, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case gets its own server, so its answer is the first on a new connection.
        RawServer raw([&c](QTcpSocket *socket, int) {
            socket->write(c.answer);
            socket->flush();
            socket->disconnectFromHost();
        });
        const Response got = runTask(get(raw.url("/h"), 5s));
        EXPECT_EQ(got.error, c.error) << got.errorString.toStdString();
        // After a failure only the error kind is compared.
        if (c.error != ErrorKind::None) continue;
        EXPECT_EQ(got.status, c.status);
        // A missing header and an empty one both read as empty.
        EXPECT_EQ(got.header("X-A"), QByteArray(c.xa));
        EXPECT_EQ(got.body, QByteArray(c.body));
    }
}

TEST(LoopbackHttp, AChunkedBodyIsReadAsItsSizeLinesSay) {
    struct Case {
        const char *chunks;  // after a chunked head; the server closes after it
        ErrorKind error;
        const char *body;
    };
    // Sizes are hexadecimal in either case, so "A" and "a" both mean 10 bytes; spaces around them
    // and a 0x prefix are accepted. Exactly that many bytes are data and a line end must follow:
    // "ab\rc" with size 3 gives "ab\r" and then finds "c", a protocol error. The last row shows
    // that line ends inside the data are plain content. A close before the zero chunk is a
    // connection error, not a short body.
    const Case cases[] = {
        {"3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n", ErrorKind::None, "abcde"},
        {" 3 \r\nabc\r\n0\r\n\r\n", ErrorKind::None, "abc"},
        {"A\r\n0123456789\r\n0;end\r\n\r\n", ErrorKind::None, "0123456789"},
        {"a\r\n0123456789\r\n0\r\n\r\n", ErrorKind::None, "0123456789"},
        {"0x3\r\nabc\r\n0\r\n\r\n", ErrorKind::None, "abc"},
        {"3\r\nab\rc\r\n0\r\n\r\n", ErrorKind::Protocol, ""},
        {"3\r\nabcd\r\n0\r\n\r\n", ErrorKind::Protocol, ""},
        {"zz\r\nabc\r\n0\r\n\r\n", ErrorKind::Protocol, ""},
        {"\r\nabc\r\n0\r\n\r\n", ErrorKind::Protocol, ""},
        {"-1\r\nabc\r\n0\r\n\r\n", ErrorKind::Protocol, ""},
        {"3\r\nabc\r\n", ErrorKind::Connection, ""},
        {"3\r\n\r\n\r\r\n0\r\n\r\n", ErrorKind::None, "\r\n\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunks);
        RawServer raw([&c](QTcpSocket *socket, int) {
            // Starting from a QByteArray makes the plus join the texts; two plain character
            // pointers could not be added.
            socket->write(QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + c.chunks);
            socket->flush();
            socket->disconnectFromHost();
        });
        const Response got = runTask(get(raw.url("/c"), 5s));
        EXPECT_EQ(got.error, c.error) << got.errorString.toStdString();
        if (c.error == ErrorKind::None) EXPECT_EQ(got.body, QByteArray(c.body));
    }
}
