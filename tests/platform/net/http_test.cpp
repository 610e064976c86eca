/*
 * Drives the HTTP layer against local servers, from single requests to streams whose body is read
 * after the head. PendingCall keeps a request open while the test moves the manual clock or
 * cancels, and runTask is used where the call should end by itself. Results are judged on two
 * separate things, the HTTP status and the transport error, since either can be set without the
 * other. The last test checks when a finished body counts as complete.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include "fake_server.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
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

TEST(Http, ReturnsStatusHeadersAndBodyOfAnyStatus) {
    FakeServer server;
    server.on("POST", "/api/items").reply(FakeReply::json(201, R"({"id":"a1"})").header("X-Request-Id", "r-7"));
    // The route is registered without the query, so "?x=1" must not hinder the match and has to
    // reach the server as a parsed query item.
    const Response created = runTask(request("POST", server.url("/api/items?x=1"),
                                             {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}},
                                             R"({"name":"n"})", 5s));
    EXPECT_TRUE(created.ok());
    EXPECT_TRUE(created.isSuccess());
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.header("x-request-id"), "r-7");
    EXPECT_EQ(created.header("Content-Type"), "application/json");
    EXPECT_EQ(created.body, R"({"id":"a1"})");

    const auto seen = server.waitForRequest("POST", "/api/items");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("authorization"), "Bearer t0k");
    EXPECT_EQ(seen->query.queryItemValue("x"), "1");
    EXPECT_EQ(seen->json()["name"], "n");

    // An HTTP error status is an answer, not a transport failure.
    const Response missing = runTask(get(server.url("/nothing/here")));
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, ErrorKind::None);
    EXPECT_TRUE(missing.body.contains("Not Found"));
}

TEST(Http, TimeLimitRunsOnTheClockAndAbortsTheReply) {
    ScopedManualClock clock;
    FakeServer server;
    server.on("GET", "/slow").never();
    qh::test::PendingCall call(get(server.url("/slow"), 30s));
    ASSERT_TRUE(server.waitForRequest("GET", "/slow"));
    // The limit is probed on both sides: still open at 29 s, over at 30 s. Draining the events
    // first gives a timeout that came too early the chance to show.
    clock->advance(29s);
    qh::test::drainEvents();
    EXPECT_FALSE(call.done()) << "finished before its time limit";
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return call.done(); }));
    EXPECT_EQ(call.result().error, ErrorKind::Timeout);
    // Status 0 means that no HTTP head arrived.
    EXPECT_EQ(call.result().status, 0);
    EXPECT_FALSE(call.result().errorString.isEmpty());
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(Http, AnswerWithinTheLimitLeavesNoTimerBehind) {
    ScopedManualClock clock;
    FakeServer server;
    server.on("GET", "/quick").reply(200, R"({"ok":true})");
    const Response r = runTask(get(server.url("/quick"), 30s));
    EXPECT_EQ(r.status, 200);
    // The 30 s timer has to be removed when the answer comes; the clock never moves here, so a
    // forgotten timer would still be counted.
    EXPECT_EQ(clock->pendingTimers(), 0);
}

// A server that takes the connection but never finishes the TLS handshake has not been
// reached; one that has the request and is slow to answer has.
TEST(Http, ConnectLimitEndsOnceTheRequestIsOnTheWire) {
    ScopedManualClock clock;
    QTcpServer silent;
    // Port 0 lets the system choose a free port. The TCP connection succeeds, but nothing ever
    // answers the client's TLS greeting.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    Request unreachable = Request::of("GET", QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort())));
    unreachable.connectTimeout = 20s;
    qh::test::PendingCall handshake(request(unreachable));
    // From here TCP is connected, so a timeout after this point shows that the connect limit
    // covers the TLS handshake too.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    clock->advance(19s);
    qh::test::drainEvents();
    EXPECT_FALSE(handshake.done()) << "gave up before the connect limit";
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return handshake.done(); }));
    EXPECT_EQ(handshake.result().error, ErrorKind::Timeout);
    // The text is built from the limit that was set, here 20 s.
    EXPECT_EQ(handshake.result().errorString, QStringLiteral("Could not connect within 20 s"));

    FakeServer server;
    server.on("GET", "/slow").never();
    Request slow = Request::of("GET", server.url("/slow"));
    slow.connectTimeout = 20s;
    auto cancel = CancellationToken::create();
    slow.cancel = cancel;
    qh::test::PendingCall answer(request(slow));
    ASSERT_TRUE(server.waitForRequest("GET", "/slow"));
    // The server can see the request before the client has dropped its timer, so the count is
    // polled instead of checked once.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 0; })) << "the connect limit outlived the connection";
    // Five minutes is fifteen times the connect limit, so a limit still in force would certainly
    // have fired.
    clock->advance(5min);
    qh::test::drainEvents();
    EXPECT_FALSE(answer.done()) << "a slow answer was cut by the connect limit";
    // The server never answers, so cancelling is the way to end this call; it also shows that the
    // token still works after the connect phase.
    cancel->cancel();
    ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
    EXPECT_EQ(answer.result().error, ErrorKind::Cancelled);
}

TEST(Http, TransportFailuresComeBackAsErrorKinds) {
    FakeServer server;
    server.on("GET", "/drop").reply(FakeReply::dropConnection());
    server.on("GET", "/cut").stream(FakeStream().data("partial").cut());

    const test::ReservedPort closed;
    const Response refused = runTask(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.number())), 5s));
    EXPECT_EQ(refused.error, ErrorKind::Connection);
    EXPECT_EQ(refused.status, 0);

    const Response dropped = runTask(get(server.url("/drop"), 5s));
    EXPECT_EQ(dropped.error, ErrorKind::Connection);
    EXPECT_EQ(dropped.status, 0);

    // The head arrived, then the body broke off.
    const Response cut = runTask(get(server.url("/cut"), 5s));
    EXPECT_EQ(cut.status, 200);
    EXPECT_NE(cut.error, ErrorKind::None);
    EXPECT_FALSE(cut.ok());

    // Qt has no handler for this scheme, so the request fails without reaching any server.
    const Response badScheme = runTask(get(QUrl("nope://host/x"), 5s));
    EXPECT_EQ(badScheme.error, ErrorKind::Protocol);
}

TEST(Http, CancelTokenAbortsInFlightAndStopsUnsentRequests) {
    FakeServer server;
    server.on("GET", "/wait").never();
    auto token = qh::platform::CancellationToken::create();
    // The empty braces stand for the headers, the body and the time limit, in that order.
    qh::test::PendingCall call(request("GET", server.url("/wait"), {}, {}, {}, token));
    ASSERT_TRUE(server.waitForRequest("GET", "/wait"));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return call.done(); }));
    EXPECT_EQ(call.result().error, ErrorKind::Cancelled);

    // Already cancelled: nothing goes out.
    const Response unsent = runTask(request("GET", server.url("/wait"), {}, {}, {}, token));
    EXPECT_EQ(unsent.error, ErrorKind::Cancelled);
    qh::test::drainEvents();
    // The one request counted is the first call's. The events are drained beforehand so that a
    // request sent late would be counted too.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(Http, OpenStreamReturnsAtTheHeadAndLeavesTheBodyToALineStream) {
    FakeServer server;
    // With one-byte chunks the two UTF-8 bytes of "é" arrive apart, so the reader must join them
    // before decoding. The hold keeps the body open after the first event.
    server.on("POST", "/api/agent/inference")
        .stream(FakeStream().chunkSize(1).event({{"type", "text"}, {"content", "Hé"}}).hold().data("last"));
    Request req;
    req.method = "POST";
    req.url = server.url("/api/agent/inference");
    req.headers = {{"Accept", "text/event-stream"}};
    req.body = "{}";
    // The body is still held at this point, so this returns only because openStream does not wait
    // for the end.
    StreamReply opened = runTask(openStream(req));
    ASSERT_TRUE(opened.head.ok());
    EXPECT_EQ(opened.head.status, 200);
    EXPECT_EQ(opened.head.header("content-type"), "text/event-stream");
    ASSERT_TRUE(opened.reply);

    // Declared after opened and therefore destroyed before it, so the reply outlives the stream
    // that reads from it.
    LineStream lines;
    QStringList got;
    QObject::connect(&lines, &LineStream::line, [&](const QString &l) { got << l; });
    lines.attach(opened.reply.get());
    // One event makes two lines, its data line and the blank line that closes it.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QStringList{R"(data: {"type":"text","content":"Hé"})", ""}));
    EXPECT_TRUE(lines.isRunning()) << "the server still holds the stream";
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !lines.isRunning(); }));
    EXPECT_EQ(lines.end(), LineStream::End::Finished);
    EXPECT_EQ(got.mid(2), (QStringList{"data: last", ""}));
}

TEST(Http, LineStreamOverAReplyReportsABrokenBodyAndTheIdleWatchdogAbortsIt) {
    ScopedManualClock clock;
    FakeServer server;
    // POST: Qt may quietly resend a GET whose body broke off, which would hide the break.
    server.on("POST", "/broken").stream(FakeStream().data("one").raw("unterminated").cut());
    server.on("GET", "/silent").stream(FakeStream().data("one").hold());

    // Qt 6.4 now and then reports a chunked body that the server cut off as complete (about one
    // run in thirty on a busy machine); the cut is tried again until Qt reports it.
    for (int attempt = 0;; ++attempt) {
        StreamReply broken = runTask(openStream(Request::of("POST", server.url("/broken"))));
        ASSERT_TRUE(broken.reply);
        LineStream a;
        QStringList got;
        QObject::connect(&a, &LineStream::line, [&](const QString &l) { got << l; });
        a.attach(broken.reply.get());
        ASSERT_TRUE(waitUntil([&] { return !a.isRunning(); }));
        if (a.end() == LineStream::End::Finished && attempt < 3) continue;
        EXPECT_EQ(a.end(), LineStream::End::Transport);
        EXPECT_EQ(got, (QStringList{"data: one", ""})) << "the cut-off last line is not delivered";
        break;
    }

    StreamReply silent = runTask(openStream(Request::of("GET", server.url("/silent"))));
    ASSERT_TRUE(silent.reply);
    LineStream b;
    b.setIdleTimeout(60s);
    b.attach(silent.reply.get());
    // The event's two lines must be in before the clock moves, because arriving bytes restart the
    // idle time and 60 s would then not be enough.
    ASSERT_TRUE(waitUntil([&] { return b.lineCount() == 2; }));
    clock->advance(60s);
    // No event loop runs between the advance and this check: the watchdog fires inside advance().
    EXPECT_EQ(b.end(), LineStream::End::Idle);
    EXPECT_FALSE(silent.reply->isRunning()) << "the watchdog lets the connection go";
}

namespace {
// A finished reply as a reader left it: its head, its error and whether it came over TLS.
class FinishedReply : public QNetworkReply {
public:
    // The setters used here are protected in QNetworkReply, hence the subclass. No signal is
    // emitted, so the reply simply looks finished to whoever inspects it.
    FinishedReply(Headers headers, NetworkError error, bool encrypted) {
        for (const auto &[name, value] : headers) setRawHeader(name, value);
        if (error != NoError) setError(error, QStringLiteral("broken"));
        setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, encrypted);
        setFinished(true);
    }
    void abort() override {}

protected:
    // There is no body to read; the test passes the number of bytes received to bodyKnownWhole()
    // itself.
    qint64 readData(char *, qint64) override { return -1; }
};
} // namespace

TEST(Http, ABodyIsKnownWholeByItsLengthOrAClosingChunkItsReaderChecks) {
    struct Case {
        const char *what;
        Headers headers;
        QNetworkReply::NetworkError error;
        bool encrypted;
        qint64 bytes;
        bool whole;
    };
    // Each row isolates one rule. 20000 of 20000 bytes is whole and 19999 is not, but an error
    // overrules a matching length. A chunked body without an error counts only when it came over
    // TLS, as Qt can report a cut one as complete over plain HTTP. With neither header nothing
    // marks the end, so even an encrypted reply stays unknown.
    const Case cases[] = {
        {"its Content-Length", {{"Content-Length", "20000"}}, QNetworkReply::NoError, false, 20000, true},
        {"short of its Content-Length", {{"Content-Length", "20000"}}, QNetworkReply::NoError, false, 19999, false},
        {"failed", {{"Content-Length", "20000"}}, QNetworkReply::RemoteHostClosedError, false, 20000, false},
        {"chunked, read by Qt over TLS", {{"Transfer-Encoding", "chunked"}}, QNetworkReply::NoError, true, 20000, true},
        {"chunked, read by Qt over plain HTTP", {{"Transfer-Encoding", "chunked"}}, QNetworkReply::NoError, false, 20000, false},
        {"ended by the close", {}, QNetworkReply::NoError, true, 20000, false},
    };
    for (const Case &c : cases) {
        FinishedReply reply(c.headers, c.error, c.encrypted);
        EXPECT_EQ(bodyKnownWhole(reply, c.bytes), c.whole) << c.what;
    }

    // The loopback reader sees the closing chunk, and fails a body cut before it.
    FakeServer server;
    server.on("GET", "/whole").stream(FakeStream().raw("all of it"));
    server.on("GET", "/cut").stream(FakeStream().raw("part of it").cut());
    // ASSERT macros return without a value and cannot be used in a lambda that returns one, so
    // failures are only recorded here and the callers assert the reply before using it.
    const auto finished = [&](const char *path) {
        Request asked = Request::of("GET", server.url(path));
        // Selects the loopback reader in place of Qt's own, so a chunked body over plain HTTP can
        // be known whole.
        asked.loopbackSocket = true;
        StreamReply opened = runTask(openStream(asked));
        EXPECT_TRUE(opened.reply);
        // The verdict is about a finished reply, so the end must have arrived before the bytes are
        // counted.
        if (opened.reply) EXPECT_TRUE(waitUntil([&] { return opened.reply->isFinished(); }));
        return opened;
    };
    StreamReply whole = finished("/whole");
    ASSERT_TRUE(whole.reply);
    EXPECT_TRUE(bodyKnownWhole(*whole.reply, whole.reply->readAll().size()));
    StreamReply cut = finished("/cut");
    ASSERT_TRUE(cut.reply);
    EXPECT_FALSE(bodyKnownWhole(*cut.reply, cut.reply->readAll().size()));
}
