/*
 * Drives the in-process HTTP and WebSocket server with the app's own network client and with a
 * QWebSocket, so that its routing, records, timing and shutdown can be relied on elsewhere. Tests
 * set up routes on a server of their own, send to addresses taken from it, then compare what the
 * client received with what the server recorded. The two sides advance separately, so a test waits
 * for a visible state before it takes the next step. The paced stream tests also install a manual
 * clock, and there a pause ends when the test advances it.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QWebSocket>
#include "fake_server.h"
#include "fake_web_socket_server.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh::platform;
using namespace qh::platform::net;
using namespace std::chrono_literals;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::FakeStream;
using qh::test::RecordedRequest;
using qh::test::runTask;
using qh::test::waitUntil;

TEST(FakeServer, RoutesByMethodPatternAndQuery) {
    FakeServer server;
    // Path values reach the handler percent-decoded: `l%201` in the first case arrives as `l 1`.
    server.on("GET", "/api/v1/loops/{id}/run/{verb}").handle([](const RecordedRequest &r) {
        return FakeReply::jsonValue(200, {{"id", r.params["id"].toStdString()}, {"verb", r.params["verb"].toStdString()}});
    });
    server.on("GET", "/api/v1/notifications/*").reply(200, R"({"any":true})");
    // The plain route below also matches a request with a query, so `?status=pending` gets
    // `{"pending":false}`: the newest matching route wins, even over one that asks for more.
    server.on("GET", "/api/v1/list").whereQuery("status", "pending").reply(200, R"({"pending":true})");
    server.on("GET", "/api/v1/list").reply(200, R"({"pending":false})");  // newer: answers first
    server.on("DELETE", "/api/v1/list").reply(204);

    struct Case {
        QByteArray method;
        QString path;
        int status;
        QByteArray body;
    };
    // The wildcard spans several segments (`a/b`), while `{verb}` needs a segment of its own, so
    // `/loops/l1/run` finds no route. A known path with a method nobody registered is 404 as well,
    // not 405.
    const Case cases[] = {
        {"GET", "/api/v1/loops/l%201/run/claim", 200, R"({"id":"l 1","verb":"claim"})"},
        {"GET", "/api/v1/loops//run/claim", 404, {}},  // an empty segment is no {id}
        {"GET", "/api/v1/loops/l1/run", 404, {}},
        {"GET", "/api/v1/notifications/a/b", 200, R"({"any":true})"},
        {"GET", "/api/v1/list?status=pending", 200, R"({"pending":false})"},
        {"DELETE", "/api/v1/list", 204, {}},
        {"POST", "/api/v1/list", 404, {}},
    };
    for (const Case &c : cases) {
        const Response r = runTask(request(c.method, server.url(c.path), {}, {}, 5s));
        EXPECT_EQ(r.status, c.status) << c.method.constData() << " " << c.path.toStdString();
        // Cases written with `{}` hold a null body, which means it is not compared. Among those,
        // the 404s must still be typed as JSON; the 204 is checked by status alone.
        if (!c.body.isNull()) {
            EXPECT_EQ(r.body, c.body) << c.path.toStdString();
        } else if (c.status == 404) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
    }
}

TEST(FakeServer, AnswersQueueUpAndTheLastRepeats) {
    FakeServer server;
    // Chained answers form one queue on the route: four calls get 503, 429, 200 and 200 again.
    auto &route = server.on("GET", "/flaky").retryAfter(503, "7").reply(429, R"({"n":2})").reply(200, R"({"n":3})");
    const Response first = runTask(get(server.url("/flaky")));
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.header("Retry-After"), "7");
    EXPECT_EQ(runTask(get(server.url("/flaky"))).status, 429);
    EXPECT_EQ(runTask(get(server.url("/flaky"))).status, 200);
    EXPECT_EQ(runTask(get(server.url("/flaky"))).body, R"({"n":3})");
    EXPECT_EQ(route.hits(), 4);
}

TEST(FakeServer, RecordsRequestsAndHandsOutEachOnceInOrder) {
    FakeServer server;
    bool onTestThread = false;
    server.on("POST", "/echo").handle([&](const RecordedRequest &r) {
        // The handler runs on the application's thread, which is why it can write the test's
        // locals by reference without a lock.
        onTestThread = QThread::currentThread() == qApp->thread();
        return FakeReply::text(200, r.body);
    });
    for (const char *body : {"first", "second"})
        EXPECT_EQ(runTask(request("POST", server.url("/echo?k=v%20w"), {{"X-Trace", "t"}}, body)).body, body);
    EXPECT_TRUE(onTestThread);

    // Both exchanges are already over; the waits are met from the record, oldest first.
    const auto a = server.waitForRequest("POST", "/echo");
    const auto b = server.waitForRequest("POST", "/echo");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, "first");
    EXPECT_EQ(b->body, "second");
    EXPECT_EQ(a->query.queryItemValue("k", QUrl::FullyDecoded), "v w");
    EXPECT_EQ(a->header("x-trace"), "t");
    // Nothing is left to hand out, so this wait has to run its full length; 50ms keeps that short.
    EXPECT_FALSE(server.waitForRequest("POST", "/echo", 50ms)) << "each request is handed out once";
    // The full record still holds requests already handed out, and the method matches in either
    // case.
    EXPECT_EQ(server.requestsTo("post", "/echo").size(), 2);
}

TEST(FakeServer, StreamsPieceByPieceOnTheClock) {
    // Declared before the server, so it is in place when the server starts and is destroyed after
    // it.
    ScopedManualClock clock;
    FakeServer server;
    // Four bytes make four writes with a second between them, and the cut between `\r` and `\n`
    // shows that a line end can arrive split.
    server.on("GET", "/bytes").stream(FakeStream().contentType("application/octet-stream").chunkSize(1, 1s).raw("a\r\nb"));
    StreamReply opened = runTask(openStream(Request::of("GET", server.url("/bytes"))));
    ASSERT_TRUE(opened.reply);
    QByteArray got;
    auto read = [&] { got += opened.reply->readAll(); };
    // Each byte is its own write; the next one goes only when the clock moves on.
    for (const QByteArray expected : {"a", "a\r", "a\r\n"}) {
        ASSERT_TRUE(waitUntil([&] { read(); return got == expected; })) << "have " << got.toStdString();
        // The clock may move only once the server has set its timer. Advanced sooner, there would
        // be nothing to fire, and the next byte would wait for a step that never comes. Draining
        // events and reading again then shows that no byte came early.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1; })) << "the server waits on the clock";
        qh::test::drainEvents();
        read();
        EXPECT_EQ(got, expected);
        clock->advance(1s);
    }
    ASSERT_TRUE(waitUntil([&] { read(); return got == "a\r\nb"; }));
    ASSERT_TRUE(waitUntil([&] { return opened.reply->isFinished(); }));
    EXPECT_EQ(opened.reply->error(), QNetworkReply::NoError);
}

TEST(FakeServer, AReleaseSentBeforeTheStreamReachesItsHoldStillLetsItGoOn) {
    ScopedManualClock clock;
    FakeServer server;
    // The server thread is still in the pause when the test, having seen "a", releases.
    server.on("GET", "/held").stream(FakeStream().contentType("application/octet-stream").raw("a").pause(1s).hold().raw("b"));
    StreamReply opened = runTask(openStream(Request::of("GET", server.url("/held"))));
    ASSERT_TRUE(opened.reply);
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] { got += opened.reply->readAll(); return got == "a"; }));
    // The stream is still one step short of `hold()`, so this release must be remembered until it
    // gets there. If it woke only a stream already holding, "b" would never be sent.
    server.release();
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1; }));
    clock->advance(1s);
    EXPECT_TRUE(waitUntil([&] { got += opened.reply->readAll(); return opened.reply->isFinished(); }, 5s));
    // One more read picks up anything that arrived after the predicate's last one.
    EXPECT_EQ(got + opened.reply->readAll(), "ab");
}

TEST(FakeServer, ShutdownReleasesNeverAnsweredRequestsAndOpenStreams) {
    auto server = std::make_unique<FakeServer>();
    server->on("GET", "/never").never();
    server->on("GET", "/held").stream(FakeStream().data("x").hold().data("after the hold"));
    server->on("GET", "/late").reply(FakeReply::json(200, "{}").after(1h));
    std::optional<Response> never, late;
    // The URL is taken by value because the coroutine outlives the temporary passed to it; the
    // result is written through a reference to a local that lives to the end of the test.
    auto call = [](std::optional<Response> &out, QUrl url) -> QCoro::Task<> { out = co_await get(url); };
    auto t1 = call(never, server->url("/never"));
    auto t2 = call(late, server->url("/late"));
    StreamReply held = runTask(openStream(Request::of("GET", server->url("/held"))));
    ASSERT_TRUE(held.reply);
    // The client holds the stream's first bytes: a drop arriving with them would read as the
    // body's end to Qt 6.4, and the stream would not be one left open mid-body.
    ASSERT_TRUE(waitUntil([&] { return held.reply->bytesAvailable() > 0; }));
    // Both requests must have reached the server before it goes. Otherwise the errors below could
    // come from a connection that was never accepted, not from an answer cut off.
    ASSERT_TRUE(server->waitForRequest("GET", "/never"));
    ASSERT_TRUE(server->waitForRequest("GET", "/late"));

    server.reset();  // must return although three answers are pending

    ASSERT_TRUE(waitUntil([&] { return never && late && held.reply->isFinished(); }));
    EXPECT_EQ(never->error, ErrorKind::Connection);
    EXPECT_EQ(late->error, ErrorKind::Connection);
    // Qt 6.4 now and then takes a chunked body cut by the server's close as complete, so the
    // stream's error kind is not the server's to promise; that it ends where it was held is.
    EXPECT_FALSE(held.reply->readAll().contains("after the hold"));
}

TEST(FakeWebSocketServer, FramesBothWaysAndHandshakeHeaders) {
    FakeServer server;
    auto &ws = server.webSocket();
    QWebSocket client;
    QStringList fromServer;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &m) { fromServer << m; });
    QNetworkRequest req(ws.url());
    req.setRawHeader("Authorization", "Bearer id-token");
    client.open(req);
    // The server's count and the client's state change at different moments, so both are awaited
    // before anything is sent.
    ASSERT_TRUE(ws.waitForConnections(1));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_EQ(ws.handshakes().size(), 1);
    EXPECT_EQ(ws.handshakes()[0].path, "/ws/device-channel");
    EXPECT_EQ(ws.handshakes()[0].header("authorization"), "Bearer id-token");

    client.sendTextMessage(R"({"type":"hello"})");
    client.sendTextMessage(R"({"type":"register","uid":"u1"})");
    // The default "" lets a frame without a type be passed over. "hello" came first but does not
    // match, so it stays queued for the next wait, which takes whatever is oldest.
    const auto registered = ws.waitForFrame([](const auto &f) { return f.json().value("type", "") == "register"; });
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->json()["uid"], "u1");
    const auto hello = ws.waitForFrame();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->json()["type"], "hello") << "a frame skipped by a match stays available";

    ws.sendJson({{"type", "devices"}});
    ASSERT_TRUE(waitUntil([&] { return !fromServer.isEmpty(); }));
    EXPECT_EQ(fromServer, QStringList{R"({"type":"devices"})"});

    ws.close(QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

TEST(FakeWebSocketServer, RefusedHandshakeIsRecordedAndFailsTheClient) {
    FakeServer server;
    auto &ws = server.webSocket();
    ws.refuseHandshakes(401);
    QWebSocket client;
    bool failed = false;
    QObject::connect(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { failed = true; });
    client.open(ws.url());
    ASSERT_TRUE(waitUntil([&] { return failed || client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_NE(client.state(), QAbstractSocket::ConnectedState);
    // A refused handshake is recorded but never counts as a connection: one handshake, none open.
    EXPECT_EQ(ws.handshakes().size(), 1);
    EXPECT_EQ(ws.openConnections(), 0);
}
