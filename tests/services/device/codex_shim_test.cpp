/*
 * Sends real HTTP requests over loopback to CodexShim, which checks a token, turns the agent's
 * requests into model calls and answers in event frames or plain JSON. The model is a coroutine
 * that records its calls and gives back a prepared turn, or waits until the test releases it.
 * Model calls run on the application's thread, so a test that expects one has to keep that
 * thread's event loop turning while it waits. The tests also cover the spending budget, a stop
 * during a call and the size and time limits of connections.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include "platform/async/result_slot.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "services/device/coding/codex_shim.h"

using namespace qh;
using test::runTask;

namespace {

// The shim with a scripted model: every call is recorded with the thread it ran on.
class CodexShimTest : public ::testing::Test {
protected:
    // The thread is noted when the call arrives, before the coroutine can be suspended.
    struct Seen {
        ShimInferenceCall call;
        bool onUiThread = false;
    };
    std::vector<Seen> seen;
    // The turn that calls receive at once as long as hold is empty; a test fills it before it
    // sends the request.
    ShimTurn next;
    // When set, model calls stay suspended until the test puts a value into the slot.
    std::shared_ptr<platform::ResultSlot<ShimTurn>> hold;
    // Declared after seen, next and hold, which the callback uses through this: the shim is
    // destroyed before them. port comes next because its initialiser starts the shim.
    CodexShim shim{[this](ShimInferenceCall call) -> QCoro::Task<ShimTurn> { return answer(std::move(call)); }};
    int port = shim.start();

    // Records the call before waiting, so a test can tell from seen that a held call has arrived.
    QCoro::Task<ShimTurn> answer(ShimInferenceCall call) {
        seen.push_back({call, QThread::currentThread() == QCoreApplication::instance()->thread()});
        if (hold) co_return co_await hold->wait();
        co_return next;
    }

    QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))); }
    platform::net::Headers bearer(const QString &value) const { return {{"Authorization", value.toUtf8()}}; }
    // Needs a running shim: after stop there is no token to read.
    platform::net::Headers ours() const { return bearer(QStringLiteral("Bearer ") + *shim.token()); }
    platform::net::Response call(const char *method, const char *path, platform::net::Headers headers, QByteArray body = {}) {
        return runTask(platform::net::request(QByteArray(method), url(path), std::move(headers), std::move(body)));
    }
    platform::net::Response post(const char *body) { return call("POST", "/v1/responses", ours(), body); }
};

TEST_F(CodexShimTest, TheTokenIsCheckedBeforeAnyRoute) {
    ASSERT_GT(port, 0);
    EXPECT_EQ(shim.token()->size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(*shim.token()).hasMatch());
    const QByteArray refused = R"({"error":{"message":"This endpoint belongs to Quarnhold and needs its token.","type":"invalid_request_error"}})";
    // No header, a wrong token and the first 31 of the 32 characters: a mere prefix must not pass.
    // The path exists nowhere, so the 401 in place of a 404 shows that the token is checked before
    // the route.
    for (const auto &headers : {platform::net::Headers{}, bearer(QStringLiteral("Bearer wrong")),
                                bearer(QStringLiteral("Bearer ") + shim.token()->left(31))}) {
        const auto r = call("GET", "/nowhere", headers);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, refused);
    }
    // The scheme may be written in any case and followed by several spaces, and the token alone is
    // accepted as well.
    for (const QString &accepted : {QStringLiteral("bearer    ") + *shim.token(), *shim.token(), QStringLiteral("BEARER ") + *shim.token()}) {
        const auto r = call("GET", "/v1/models", bearer(accepted));
        EXPECT_EQ(r.status, 200) << accepted.toStdString();
        EXPECT_EQ(r.body, R"({"object":"list","data":[{"id":"quarnhold","object":"model","owned_by":"quarnhold"}]})");
    }
    const auto other = call("GET", "/v1/other", ours());
    EXPECT_EQ(other.status, 404);
    EXPECT_TRUE(other.body.isEmpty());
    // An array is valid JSON but not a request object, so it gets the same status as text that
    // cannot be parsed at all.
    EXPECT_EQ(post("[1,2]").status, 400);
    EXPECT_EQ(post("nope").body, R"({"error":{"message":"Body was not JSON.","type":"invalid_request_error"}})");
    EXPECT_TRUE(seen.empty());
}

TEST_F(CodexShimTest, AStreamedCallRunsTheModelOnTheUiThreadAndAnswersInFrames) {
    next.text = QStringLiteral("All done.");
    next.credits = 3;
    // The request has no "stream" key and is answered as a stream, which is thus the default. The
    // instructions and the one input message make the two messages counted below.
    const auto r = post(R"({"model":"auto","instructions":"Be brief","input":[{"role":"user","content":"hi"}],"max_output_tokens":64})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].onUiThread);
    EXPECT_FALSE(seen[0].call.model) << "\"auto\" asks the product for its default";
    EXPECT_EQ(seen[0].call.maxTokens, 64);
    EXPECT_EQ(seen[0].call.messages.size(), 2u);
    const QString body = QString::fromUtf8(r.body);
    EXPECT_TRUE(body.startsWith(QStringLiteral("event: response.created\ndata: {\"type\":\"response.created\",\"response\":{\"id\":\"resp_")));
    EXPECT_EQ(body.count(QStringLiteral("event: response.created\n")), 1);
    EXPECT_TRUE(body.contains(QStringLiteral("\"model\":\"quarnhold\"")));
    EXPECT_TRUE(body.contains(QStringLiteral("\"delta\":\"All done.\"")));
    // The prepared turn has no token counts, so the total is 0; its credits do not appear there.
    // The two line breaks at the end close the last frame, without which a reader would go on
    // waiting for it.
    EXPECT_TRUE(body.endsWith(QStringLiteral("\"total_tokens\":0}}}\n\n")));
}

TEST_F(CodexShimTest, AJsonCallNamesTheAskedModel) {
    next.text = QStringLiteral("ok");
    // The spaces around the model id are trimmed, and the same name goes to the model call and
    // into the answer.
    const auto r = post(R"({"model":" qwen3:8b ","input":"x","stream":false})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const Json answer = Json::parse(r.body.toStdString());
    EXPECT_EQ(answer["model"], "qwen3:8b");
    EXPECT_EQ(answer["output"][0]["content"][0]["text"], "ok");
    EXPECT_EQ(seen.at(0).call.model, QStringLiteral("qwen3:8b"));
}

TEST_F(CodexShimTest, TheBudgetRefusesOnceSpentAndTheCallThatCrossesItCompletes) {
    const auto budget = shim.openBudget();
    // 399.5 is below the limit of 400, so the next call may start. It costs 3 and takes the sum to
    // 402.5; what is checked is the amount spent before a call, as its price is not known until it
    // ends.
    budget->record(399.5);
    next.text = QStringLiteral("one more");
    next.credits = 3;
    EXPECT_EQ(post(R"({"input":"x"})").status, 200);
    EXPECT_DOUBLE_EQ(shim.spent(), 402.5);
    const auto refused = post(R"({"input":"x"})");
    EXPECT_EQ(refused.status, 402);
    EXPECT_EQ(refused.body, R"({"error":{"message":"This coding job has reached its spending limit of 400 credits. )"
                            R"(Nothing further will run. Start a new job to continue.","type":"insufficient_quota"}})");
    // Still the first call alone: the refused request never reached the model.
    EXPECT_EQ(seen.size(), 1u);

    // A newly opened budget takes the place of the one before and starts from zero. Exactly 400
    // already counts as spent.
    const auto exact = shim.openBudget();
    exact->record(400);
    EXPECT_EQ(post(R"({"input":"x"})").status, 402);
    // A missing, zero or negative amount leaves the sum as it is, so no call can give credits
    // back.
    for (const std::optional<double> nothing : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-2)}) {
        exact->record(nothing);
        EXPECT_DOUBLE_EQ(exact->spent(), 400);
    }
    shim.closeBudget(exact);
    EXPECT_EQ(shim.spent(), 0);
    EXPECT_DOUBLE_EQ(exact->spent(), 400) << "what was spent stays readable on the budget";
    EXPECT_EQ(post(R"({"input":"x"})").status, 200) << "with no budget open nothing is counted";
}

TEST_F(CodexShimTest, AnUnreadableRequestGetsTheBridgeFailureFrame) {
    // The body is a JSON object and passes the first check, but its instructions are a number. The
    // failure is found later and reaches the agent as an event in a stream with status 200, not as
    // an HTTP error.
    const auto r = post(R"({"instructions": 7})");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.startsWith("event: response.failed\ndata: {\"type\":\"response.failed\",\"response\":{\"id\":\"resp_error\""));
    EXPECT_TRUE(r.body.contains("\"message\":\"The Quarnhold bridge failed: "));
}

TEST_F(CodexShimTest, StartIsIdempotentAndStopReleasesAWaitingCall) {
    const QString token = *shim.token();
    // An agent that is already running was given this port and token, so a second start must not
    // change either.
    EXPECT_EQ(shim.start(), port);
    EXPECT_EQ(*shim.token(), token);
    shim.openBudget()->record(5);

    hold = std::make_shared<platform::ResultSlot<ShimTurn>>();
    // Kept as a task and not run to its end, because its answer cannot come while the model is
    // held.
    auto pending = platform::net::request(QByteArray("POST"), url("/v1/responses"), ours(), R"({"input":"x"})");
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    shim.stop();  // must not wait on this thread for the held model call
    const auto r = runTask(std::move(pending));
    // Either outcome is fine, a broken connection or an answer without completion. What must not
    // arrive is a success that claims a finished response.
    EXPECT_FALSE(r.isSuccess() && r.body.contains("response.completed"));
    EXPECT_FALSE(shim.token());
    EXPECT_EQ(shim.spent(), 0);
    // Releases the coroutine that still waits on the slot, so that it ends while the fixture's
    // members exist.
    hold->setValue(ShimTurn());
}

// Small bounds so that a few kilobytes cross them: what passes them still reaches the model.
TEST(CodexShimLimits, OversizedRequestsAreRefusedAndIdleOrStalledConnectionsEnd) {
    int calls = 0;
    // A shim of its own, because the limits are given to the constructor and the fixture uses the
    // defaults.
    CodexShim shim([&](ShimInferenceCall) -> QCoro::Task<ShimTurn> {
        ++calls;
        co_return ShimTurn();
    }, CodexShim::Limits{.maxHeadBytes = 2048, .maxBodyBytes = 4096, .idleSeconds = 1, .readSeconds = 1});
    const int port = shim.start();
    ASSERT_GT(port, 0);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/responses").arg(port));
    const QByteArray auth = "Bearer " + shim.token()->toUtf8();
    // Adds the valid token to each request, so a refusal can only come from the limits.
    const auto post = [&](platform::net::Headers headers, QByteArray body) {
        headers.push_back({"Authorization", auth});
        return runTask(platform::net::request(QByteArray("POST"), url, std::move(headers), std::move(body)));
    };
    // The JSON around the letters takes 12 bytes: 3012 stays below the body limit of 4096, while
    // 5012 exceeds it.
    const QByteArray fits = R"({"input":")" + QByteArray(3000, 'a') + R"("})";
    const QByteArray tooLong = R"({"input":")" + QByteArray(5000, 'a') + R"("})";

    const auto big = post({}, tooLong);
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body, R"({"error":{"message":"The request is too large.","type":"invalid_request_error"}})");
    // The body fits and the head, with 3000 bytes of padding, exceeds 2048. The separate status
    // shows which of the two bounds was crossed.
    const auto wide = post({{"X-Pad", QByteArray(3000, 'p')}}, fits);
    EXPECT_EQ(wide.status, 431);
    EXPECT_EQ(wide.body, R"({"error":{"message":"The request's head is too large.","type":"invalid_request_error"}})");
    EXPECT_EQ(calls, 0);
    // With 1000 bytes of padding both parts are within their bounds, and the model is called for
    // the first time.
    EXPECT_EQ(post({{"X-Pad", QByteArray(1000, 'p')}}, fits).status, 200);
    EXPECT_EQ(calls, 1);

    // A kept-alive connection that goes quiet after an answer, and one whose head never ends.
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(idle.waitForConnected(10000));
    // HTTP/1.1 keeps a connection open unless told otherwise, so after this answer it is the idle
    // limit of one second that has to close it. The blocking waits do not run this thread's event
    // loop, so the shim must serve connections without it.
    idle.write("GET /v1/models HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth + "\r\n\r\n");
    ASSERT_TRUE(idle.waitForReadyRead(10000));
    EXPECT_TRUE(idle.readAll().startsWith("HTTP/1.1 200"));
    QTcpSocket stalled;
    stalled.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(stalled.waitForConnected(10000));
    // The empty line that ends a head is missing, so the request never becomes complete and the
    // read limit applies.
    stalled.write("GET /v1/models HTTP/1.1\r\nHost: x\r\n");
    ASSERT_TRUE(stalled.waitForBytesWritten(10000));
    for (QTcpSocket *socket : {&idle, &stalled}) {
        // The state is checked first, because a socket may have been closed while the other was
        // awaited, and waiting on an unconnected socket is an error in Qt.
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(20000);
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    }
}

} // namespace
