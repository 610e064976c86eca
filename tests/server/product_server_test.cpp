/*
 * Runs the HTTP server end to end: route lookup, sign-in checks, handler failures, streamed
 * replies and clients that leave early. Tests that need a handler add a small route, start the
 * server and then call it; the handlers of several tests write to captured locals, which the test
 * reads to learn what happened on the server side. Since a hang-up is noticed some time after it
 * happens, those checks wait with a time limit. Route lookup is also tested alone, on a table with
 * no server behind it.
 */
#include <QCoreApplication>
#include <QNetworkReply>
#include <QTimer>
#include "platform/async/sleep_for.h"
#include "platform/net/line_stream.h"
#include "server/event_stream.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using qh::server::Access;
using qh::server::Reply;
using qh::server::Request;

namespace {

Json bodyOf(const platform::net::Response &response) { return parseJson(response.body); }

} // namespace

TEST(RouteTable, FindsTheRouteAndItsSegments) {
    server::RouteTable table;
    const auto none = [](Request) -> QCoro::Task<Reply> { co_return Reply::json(Json::object()); };
    // A placeholder stands for exactly one non-empty segment, so {verb} cannot swallow "run/claim"
    // and the two POST patterns do not compete. The same path under GET is a route of its own.
    table.add("POST", "/api/v1/loops/{id}/run/claim", Access::Person, none);
    table.add("POST", "/api/v1/loops/{id}/{verb}", Access::Person, none);
    table.add("GET", "/api/v1/loops/{id}/run/claim", Access::Person, none);
    struct Case {
        const char *method;
        const char *path;
        // No value means that no route should be found: here for one segment too many, a method
        // without a route, and an empty id.
        std::optional<QString> pattern;
        QMap<QString, QString> params;
    } cases[] = {
        {"POST", "/api/v1/loops/L7/run/claim", "/api/v1/loops/{id}/run/claim", {{"id", "L7"}}},
        {"GET", "/api/v1/loops/L7/run/claim", "/api/v1/loops/{id}/run/claim", {{"id", "L7"}}},
        {"POST", "/api/v1/loops/L7/answer", "/api/v1/loops/{id}/{verb}", {{"id", "L7"}, {"verb", "answer"}}},
        {"POST", "/api/v1/loops/L7/run/claim/extra", std::nullopt, {}},
        {"DELETE", "/api/v1/loops/L7/answer", std::nullopt, {}},
        {"POST", "/api/v1/loops//answer", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        const auto match = table.find(c.method, c.path);
        ASSERT_EQ(match.has_value(), c.pattern.has_value()) << c.method << ' ' << c.path;
        if (!match) continue;
        EXPECT_EQ(match->route->pattern, *c.pattern) << c.path;
        EXPECT_EQ(match->params, c.params) << c.path;
    }
}

class ProductServerTest : public ServerFixture {};

TEST_F(ProductServerTest, APathNotServedAnswers501WithADetail) {
    start();
    const auto response = call("POST", "/api/v1/nothing/here", R"({"a":1})");
    EXPECT_EQ(response.status, 501);
    EXPECT_EQ(bodyOf(response), (Json{{"detail", "This server does not offer /api/v1/nothing/here yet."}}));
}

TEST_F(ProductServerTest, APersonRouteNeedsAValidIdTokenAndSeesItsUid) {
    QString seenUid;
    bool onAppThread = false;
    server->routes().add("GET", "/api/me", Access::Person, [&](Request r) -> QCoro::Task<Reply> {
        seenUid = r.uid;
        onAppThread = QThread::currentThread() == qApp->thread();
        co_return Reply::json(Json{{"uid", toStd(r.uid)}});
    });
    start();
    const QString token = idTokenFor("person-1");

    EXPECT_EQ(call("GET", "/api/me").status, 401);
    EXPECT_EQ(call("GET", "/api/me", {}, "not-a-token").status, 401);
    // Only the last two characters change, so the rest of the token is intact but the signature no
    // longer fits.
    EXPECT_EQ(call("GET", "/api/me", {}, token.left(token.size() - 2) + "xx").status, 401) << "a forged signature";
    EXPECT_TRUE(seenUid.isEmpty()) << "the handler never ran for a refused call";

    const auto response = call("GET", "/api/me", {}, token);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(bodyOf(response), (Json{{"uid", "person-1"}}));
    EXPECT_TRUE(onAppThread);

    // The scheme's name is case-insensitive; another scheme, or a token glued to it, is not a bearer.
    for (const auto &[header, status] : std::vector<std::pair<QByteArray, int>>{{"bearer " + token.toUtf8(), 200},
                                                                                {"BEARER  " + token.toUtf8(), 200},
                                                                                {"Basic " + token.toUtf8(), 401},
                                                                                {"Bearer" + token.toUtf8(), 401}}) {
        const auto r = runTask(platform::net::request("GET", url("/api/me"), {platform::net::Header("Authorization", header)}, {},
                                                      std::chrono::seconds(30)));
        EXPECT_EQ(r.status, status) << header.left(8).toStdString();
    }

    // The same token was accepted just above, so a remembered check must not outlast the account
    // it was made for.
    CloudAuthAdmin(cloud()).deleteUser("person-1");
    EXPECT_EQ(call("GET", "/api/me", {}, token).status, 401) << "the account is gone";
}

// A token checked once is not checked in full again, but it still ends with its hour.
TEST_F(ProductServerTest, ATokenCheckedBeforeIsRefusedOnceItExpires) {
    // Set up before the token is issued, so that the token's hour is measured on the clock the
    // test moves.
    platform::ScopedManualClock clock;
    server->routes().add("GET", "/api/me", Access::Person,
                         [](Request r) -> QCoro::Task<Reply> { co_return Reply::json(Json{{"uid", toStd(r.uid)}}); });
    start();
    const QString token = idTokenFor("person-1");
    EXPECT_EQ(call("GET", "/api/me", {}, token).status, 200);
    clock->advance(std::chrono::minutes(59));
    const auto again = call("GET", "/api/me", {}, token);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(bodyOf(again), (Json{{"uid", "person-1"}}));
    // 59 + 1 makes exactly 60 minutes, and at that point the token is already refused; the last
    // accepted call was at 59.
    clock->advance(std::chrono::minutes(1));
    EXPECT_EQ(call("GET", "/api/me", {}, token).status, 401) << "the token's hour is over";
}

TEST_F(ProductServerTest, AFailingHandlerAnswers500WithoutItsReason) {
    server->routes().add("POST", "/api/fails", Access::Public, [](Request r) -> QCoro::Task<Reply> {
        throw std::runtime_error("secret " + r.body.toStdString());
        // Never reached, but it is what makes the lambda a coroutine. Without it the exception
        // would leave the call directly instead of being carried by the returned task.
        co_return Reply();
    });
    start();
    const auto response = call("POST", "/api/fails", "hunter2");
    EXPECT_EQ(response.status, 500);
    // The request body went into the exception text, so finding it here would mean the reason had
    // reached the client.
    EXPECT_FALSE(response.body.contains("hunter2"));
}

TEST_F(ProductServerTest, AStreamReachesTheClientAndAHangUpCancelsItAtOnce) {
    std::shared_ptr<server::EventStream> stream;
    bool cancelledOnAppThread = false;
    // Held outside the handler, which returns while the stream is still open; a local there would
    // be gone before the hang-up.
    platform::Subscription onStop;
    server->routes().add("POST", "/api/stream", Access::Public, [&](Request) -> QCoro::Task<Reply> {
        stream = server::EventStream::create();
        onStop = stream->cancelled()->onCancel([&] { cancelledOnAppThread = QThread::currentThread() == qApp->thread(); });
        // Written before the server has the stream, so it must be kept and sent first once the
        // reply starts.
        stream->writeEvent(Json{{"type", "text"}, {"text", "Hel"}});
        co_return Reply::streamed(stream);
    });
    start();

    auto open = runTask(platform::net::openStream(platform::net::Request::of("POST", url("/api/stream"))));
    ASSERT_EQ(open.head.status, 200);
    platform::net::LineStream lines;
    QStringList got;
    QObject::connect(&lines, &platform::net::LineStream::line, [&](const QString &l) { got << l; });
    lines.attach(open.reply.get());
    stream->writeEvent(Json{{"type", "text"}, {"text", "lo"}});
    // Each event gives two lines, its data and the empty line that ends it, so two events make 4.
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 4; }));
    EXPECT_EQ(got.mid(0, 4), (QStringList{R"(data: {"type":"text","text":"Hel"})", "", R"(data: {"type":"text","text":"lo"})", ""}));
    EXPECT_FALSE(stream->isCancelled());

    // The test writes no event after this, so the hang-up must be noticed without the help of a
    // failed write.
    open.reply->abort();
    open.reply.reset();
    ASSERT_TRUE(waitUntil([&] { return stream->isCancelled(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(cancelledOnAppThread);
}

TEST_F(ProductServerTest, AClosedStreamEndsTheBodyAndStopEndsOpenStreams) {
    std::vector<std::shared_ptr<server::EventStream>> streams;
    server->routes().add("GET", "/api/stream", Access::Public, [&](Request) -> QCoro::Task<Reply> {
        streams.push_back(server::EventStream::create());
        co_return Reply::streamed(streams.back());
    });
    start();
    auto first = runTask(platform::net::openStream(platform::net::Request::of("GET", url("/api/stream"))));
    bool firstEnded = false;
    QObject::connect(first.reply.get(), &QNetworkReply::finished, [&] { firstEnded = true; });
    streams[0]->write("data: {}\n\n");
    streams[0]->close();
    ASSERT_TRUE(waitUntil([&] { return firstEnded; }));
    // close() must reach the client as a normal end of the body; a dropped connection would also
    // finish the reply, but with an error.
    EXPECT_EQ(first.reply->error(), QNetworkReply::NoError);

    auto second = runTask(platform::net::openStream(platform::net::Request::of("GET", url("/api/stream"))));
    ASSERT_EQ(streams.size(), 2u);
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return streams[1]->isCancelled(); }));
}

TEST_F(ProductServerTest, AClientThatHangsUpBeforeTheReplyCancelsTheRequest) {
    bool heard = false;
    server->routes().add("POST", "/api/slow", Access::Public, [&](Request r) -> QCoro::Task<Reply> {
        auto latch = std::make_shared<bool>(false);
        // The subscription is kept in the coroutine's frame, so it lasts through the sleep that
        // follows.
        const platform::Subscription stop = platform::onCancel(r.hungUp, [&heard, latch] { heard = *latch = true; });
        co_await platform::sleepFor(std::chrono::seconds(3));
        co_return Reply::json(Json{{"late", *latch}});
    });
    start();
    auto stop = platform::CancellationToken::create();
    platform::net::Request request = platform::net::Request::of("POST", url("/api/slow"), {}, "{}");
    request.cancel = stop;
    auto pending = platform::net::request(std::move(request));
    QTimer::singleShot(100, [stop] { stop->cancel(); });
    EXPECT_FALSE(runTask(std::move(pending)).ok());
    // The cancel comes at about 0.1 seconds and this wait ends by about 2.1, before the handler's
    // 3-second sleep is over, so the news must arrive during the sleep.
    EXPECT_TRUE(waitUntil([&] { return heard; }, std::chrono::seconds(2))) << "the handler heard the hang-up while it waited";
}
