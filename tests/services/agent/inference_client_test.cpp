/*
 * Drives the model client against a fake server, a signed-in test account and a clock that moves
 * only when told. A test scripts the server's replies, starts a call, and checks the result
 * together with the requests that arrived. Calls that finish without waiting are run to their end
 * at once, while those that back off or watch for silence are left pending as the test steps the
 * clock. In those, the test first waits in real time until the expected timers are armed, because
 * advancing earlier would leave them unfired. Request counts add up over a whole test.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/net/loopback_http.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/loop/inference_client.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudProject;
using test::FakeReply;
using test::FakeServer;
using test::FakeStream;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

// A model call left running while the test moves the clock; its outcome lives in shared state.
class PendingInference {
public:
    // QCoro tasks start running when called, so the request is under way once the constructor
    // returns. The coroutine holds its own reference to the state, which stays valid even if this
    // object goes first.
    explicit PendingInference(QCoro::Task<InferenceResult> call) { run(std::move(call), _state); }
    bool done() const { return _state->done; }
    const InferenceResult &result() const { return _state->result; }
    bool threwCredits() const { return _state->credits.has_value(); }
    // Valid only when threwCredits() is true, since it reads the optional without a check.
    const InsufficientCreditsException &credits() const { return *_state->credits; }

private:
    struct State {
        bool done = false;
        InferenceResult result;
        std::optional<InsufficientCreditsException> credits;
    };
    // Static, with both arguments taken by value, so the coroutine frame owns what it uses and
    // never touches the object that started it.
    static QCoro::Task<> run(QCoro::Task<InferenceResult> call, std::shared_ptr<State> state) {
        try {
            state->result = co_await std::move(call);
        } catch (const InsufficientCreditsException &e) {
            // Only the credit refusal is turned into state. With any other exception done stays
            // false, and the waiting test fails on its timeout.
            state->credits.emplace(e);
        }
        // Set last, so a test that sees done can rely on the result or the refusal being in place.
        state->done = true;
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class InferenceClientTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    InferenceClient client;
    QString idToken;

    // Tests begin signed in as u1; the one about being signed out has to undo this itself.
    void SetUp() override {
        authAdmin.createUser(QStringLiteral("u1"));
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
        idToken = runTask(project.auth().getIdToken());
    }
    // Runs before the members are destroyed, so the project shuts down while the server, the
    // origin override and the clock still exist.
    ~InferenceClientTest() override { CloudProject::shutdown(); }

    static InferenceRequest basic() {
        InferenceRequest r;
        r.messages = Json::array({Json{{"role", "user"}, {"content", "hi"}}});
        return r;
    }
    // Runs the event loop until the call ends and does not move the clock, so it suits replies
    // that need no back-off or timeout. The rest use PendingInference.
    InferenceResult call(InferenceRequest r = basic()) { return runTask(client.complete(std::move(r))); }
    int modelRequests() const { return int(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size()); }
    // Waits (real time) until the proxy has seen n requests.
    bool seen(int n) { return waitUntil([&] { return modelRequests() >= n; }); }
};

} // namespace

TEST_F(InferenceClientTest, SendsTheBodyInProtocolOrderWithTheBearerToken) {
    InferenceRequest r = basic();
    r.tools = Json::array({Json{{"type", "function"}, {"function", {{"name", "read"}}}}});
    r.model = "m-1";
    r.temperature = 0.2;
    r.activityId = "act-9";
    r.maxTokens = 512;
    r.reasoning = false;
    r.reasoningEffort = "high";
    r.requireTool = true;
    r.turnRun = "run-3";
    // An extra key inside a message is passed through untouched, as the expected body shows.
    r.messages[0]["_zqRequest"] = true;
    call(r);
    const auto sent = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + idToken.toUtf8());
    EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The body is compared as text, so key order matters along with the values. requireTool
    // appears as tool_choice "required".
    EXPECT_EQ(sent[0].body,
              R"({"turn_run":"run-3","messages":[{"role":"user","content":"hi","_zqRequest":true}],)"
              R"("tools":[{"type":"function","function":{"name":"read"}}],"model":"m-1","activity_id":"act-9",)"
              R"("temperature":0.2,"max_tokens":512,"reasoning":false,"reasoning_effort":"high","tool_choice":"required"})");

    // Empty strings for model and turnRun are left out like unset fields, while temperature and
    // reasoning are sent with their defaults.
    InferenceRequest bare = basic();
    bare.model = "";
    bare.turnRun = "";
    EXPECT_EQ(dumpJson(InferenceClient::inferenceRequestBody(bare)),
              R"({"messages":[{"role":"user","content":"hi"}],"temperature":0.7,"reasoning":true})");
}

TEST_F(InferenceClientTest, ReadsTheEventStreamWhereverItsBytesAreCut) {
    ModelEvents events;
    events.text("Hello ").reasoning("thinking…").text("wörld 😀 12");
    events.toolCall(std::nullopt, "read", Json::parse(R"({"path":"/a"})"));
    events.toolCall(std::nullopt, "grep", "{\"pattern\":\"x\"}");
    events.toolCall(QStringLiteral("own"), "list_dir", "[1,2]");
    events.toolCall(std::nullopt, "", "not json");
    // Accepts a data line without a space after the colon.
    events.raw("data:{\"type\":\"text\",\"content\":\"no blank\"}\n\n");
    // Mixes CRLF, lone CR and LF as line ends. The comment, the event line, the data that is not
    // JSON and the blank data must all be passed over without ending the stream.
    events.raw(": a comment\r\nevent: text\rdata: not json\r\n\r\ndata:    \n");
    events.raw("data: {\"type\":\"mystery\"}\n");
    events.done(Json::parse(R"({"usage":{"in":3},"credits_charged":1.5,"model_notice":"  switched  ",)"
                            R"("needs_approval":{"id":"a1"},"brake":{"x":1}})"));
    // Text that follows the done event is still delivered and becomes part of the content.
    events.text("after done");

    // Small chunks split multi-byte characters and CRLF pairs: at size 1 the four-byte emoji
    // arrives in four pieces. The result must be the same for every size.
    for (int chunk : {1, 2, 3, 7, 64, 0}) {
        SCOPED_TRACE(chunk);
        FakeStream stream = events.stream();
        FakeStream cut;
        cut.chunkSize(chunk);
        // Copies the scripted bytes into a second stream so that the same events can be cut at the
        // chosen size.
        for (const auto &step : stream.steps()) cut.raw(step.bytes);
        product.modelRoute().stream(cut);

        QStringList texts, thoughts;
        InferenceRequest r = basic();
        r.onText = [&](const QString &t) { texts << t; };
        r.onReasoning = [&](const QString &t) { thoughts << t; };
        const InferenceResult res = call(r);
        EXPECT_FALSE(res.failed());
        EXPECT_EQ(res.content, "Hello wörld 😀 12after done");
        EXPECT_EQ(texts, (QStringList{"Hello ", "wörld 😀 12", "after done"}));
        EXPECT_EQ(res.reasoning, "thinking…");
        EXPECT_EQ(thoughts, QStringList{"thinking…"});
        ASSERT_EQ(res.toolCalls.size(), 4);
        // No id: "call_" + calls so far + "_" + text characters so far (UTF-16: the emoji counts 2).
        EXPECT_EQ(res.toolCalls[0].id, "call_0_17");
        EXPECT_EQ(res.toolCalls[0].arguments, Json::parse(R"({"path":"/a"})"));
        EXPECT_EQ(res.toolCalls[1].id, "call_1_17");
        EXPECT_EQ(res.toolCalls[1].arguments, Json::parse(R"({"pattern":"x"})"));
        EXPECT_EQ(res.toolCalls[2].id, "own");
        EXPECT_EQ(res.toolCalls[2].arguments, Json::object()) << "a JSON list is no argument map";
        EXPECT_EQ(res.toolCalls[3].name, "");
        // Arguments that do not parse become an empty map, and the call is kept even though its
        // name is empty.
        EXPECT_EQ(res.toolCalls[3].arguments, Json::object());
        EXPECT_TRUE(res.wantsTools());
        EXPECT_EQ(res.usage, Json::parse(R"({"in":3})"));
        EXPECT_EQ(res.creditsCharged, 1.5);
        EXPECT_EQ(res.modelNotice, "switched");
        EXPECT_EQ(res.needsApproval, Json::parse(R"({"id":"a1"})"));
    }
}

TEST_F(InferenceClientTest, ErrorEventsSetTheMessageAndTheFirstFailure) {
    ModelEvents events;
    events.text("partial").error("Provider down", Json::parse(R"({"code":"provider_funds","message":"Out of funds","provider":"p1"})"));
    events.error("Second", Json::parse(R"({"code":"auth","message":"later"})"));
    product.modelReply(events);
    const InferenceResult res = call();
    EXPECT_EQ(res.message, "Second") << "each error event replaces the message";
    ASSERT_TRUE(res.failure);
    EXPECT_EQ(res.failure->code, "provider_funds") << "the failure comes from the first error event";
    EXPECT_TRUE(res.failure->retryable);
    EXPECT_EQ(res.failure->provider, "p1");
    EXPECT_EQ(res.content, "partial");

    // With no message and a numeric code, the event gets the general message and yields no
    // failure, since a code must be a string from the table.
    product.modelReply(ModelEvents().raw("data: {\"type\":\"error\",\"code\":7}\n"));
    const InferenceResult plain = call();
    EXPECT_EQ(plain.message, "The model call failed.");
    EXPECT_FALSE(plain.failure);
}

TEST_F(InferenceClientTest, BrokenAndSilentStreamsEndTheCall) {
    // Qt 6.4 now and then reports a chunked body that the server cut off as complete (about
    // one run in thirty on a busy machine); the client can only map the break it is told of, so
    // the cut is tried again until Qt reports it. Told of a whole body, the client rightly says
    // the stream ended before the reply did; that answer is the misreport, not the break.
    InferenceResult res;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The connection is cut in the middle of an event, so the text before it must survive and
        // the half line must not be read as one.
        product.modelRoute().stream(ModelEvents().text("so far").stream().raw("data: {\"type\":\"te").cut());
        res = call();
        if (res.message != QStringLiteral("The model stream ended before the reply was complete.")) break;
    }
    EXPECT_TRUE(res.message && res.message->startsWith("The model stream broke: ")) << res.message.value_or("").toStdString();
    ASSERT_TRUE(res.failure);
    EXPECT_EQ(res.failure->code, "transient");
    EXPECT_EQ(res.failure->message, "The model stream broke.");
    EXPECT_EQ(res.content, "so far");

    // The byte 0xff cannot occur in UTF-8, so this line ends the call like a broken connection
    // even though the server did not cut it.
    product.modelRoute().stream(ModelEvents().text("ok").stream().raw("data: {\"type\":\"text\",\"content\":\"\xff\"}\n"));
    res = call();
    EXPECT_TRUE(res.message && res.message->startsWith("The model stream broke: ")) << "malformed UTF-8";

    // One text event, then silence: every line restarts the 60-second watchdog.
    product.modelRoute().stream(ModelEvents().text("half").stream().pause(50s).event(Json{{"type", "text"}, {"content", "more"}}).hold());
    // The callback shares ownership of the list, so it stays valid if a failed assertion leaves
    // the test while the call is still running.
    auto texts = std::make_shared<QStringList>();
    InferenceRequest r = basic();
    r.onText = [texts](const QString &t) { *texts << t; };
    PendingInference pending(client.complete(r));
    ASSERT_TRUE(waitUntil([&] { return texts->size() == 1 && clock->pendingTimers() >= 3; }))
        << "stream pause, watchdog and the call's limit armed";
    // At 50 seconds the second text arrives and moves the watchdog's deadline from 60 to 110
    // seconds. The next steps reach 109, where the call must still be open, and then 110, where it
    // ends.
    clock->advance(50s);
    ASSERT_TRUE(waitUntil([&] { return texts->size() == 2; }));
    clock->advance(59s);
    // Gives anything already due a chance to run; without it the check that the call is still
    // pending would prove nothing.
    test::drainEvents();
    EXPECT_FALSE(pending.done()) << "the second line restarted the watchdog";
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    EXPECT_EQ(pending.result().content, "halfmore");
    EXPECT_EQ(pending.result().message, "The model stopped responding for 60 seconds. This task was not started; please retry.");
    EXPECT_EQ(pending.result().failure->code, "timeout");
    EXPECT_EQ(pending.result().failure->message, "The model stopped responding.");
    server.release();
}

TEST_F(InferenceClientTest, AReplyWithoutItsEndIsAFailureAndKeepAliveCommentsHoldASlowReplyOpen) {
    // The stream closes cleanly but never says "done": a half tool call must not pass as whole.
    product.modelRoute().stream(ModelEvents().text("Deleting ").toolCall(QStringLiteral("c1"), "bash", Json{{"command", "ls"}}).stream());
    // The tool call itself arrived complete, but without the done event the call is reported as a
    // transient failure, with wording that differs from a broken stream.
    InferenceResult cut = call();
    EXPECT_EQ(cut.message, "The model stream ended before the reply was complete.");
    ASSERT_TRUE(cut.failure);
    EXPECT_EQ(cut.failure->code, "transient");

    // Text, then only the proxy's keep-alive comments, every 10 seconds for 100 seconds, while
    // the model is slow: the call waits it out and takes the text when it comes; then true
    // silence ends it. The product server on this computer is reached on the calling thread's
    // own sockets, as here, so the stand-in can tell when the client has read each comment.
    struct ServedOnThisComputer {
        // The destructor takes the port off the loopback list even when a failed assertion returns
        // early, so the entry does not leak into later tests.
        quint16 port;
        ~ServedOnThisComputer() { platform::net::loopback::unregisterServer(port); }
    } served{quint16(server.port())};
    platform::net::loopback::registerServer(served.port);
    ModelEvents slow;
    slow.text("half");
    FakeStream body = slow.stream();
    // Ten comments at 10-second steps fill the first 100 seconds. awaitRead holds the script until
    // the client has taken each comment, so the next pause is not armed too early.
    for (int i = 0; i < 10; ++i) body.pause(10s).raw(": keep-alive\n\n").awaitRead();
    body.pause(10s).event(Json{{"type", "text"}, {"content", "more"}}).hold();
    product.modelRoute().stream(body);
    auto texts = std::make_shared<QStringList>();
    InferenceRequest request = basic();
    request.onText = [texts](const QString &t) { *texts << t; };
    PendingInference pending(client.complete(request));
    ASSERT_TRUE(waitUntil([&] { return texts->size() == 1 && clock->pendingTimers() >= 3; }));
    // The loop passes the 60-second limit with no new text, so the call stays open only if
    // comments restart the watchdog as text does.
    for (int i = 0; i < 10; ++i) {
        clock->advance(10s);
        // The stand-in waits on its next pause only once the client has read the comment: the
        // next step of the clock cannot come before the client's idle watch has seen it.
        ASSERT_TRUE(waitUntil([&] { return pending.done() || clock->pendingTimers() >= 3; }));
        test::drainEvents();
        ASSERT_FALSE(pending.done()) << "after " << (i + 1) * 10 << " seconds";
    }
    // The text arrives at 110 seconds and restarts the watchdog once more: the call is still open
    // at 169 seconds and ends at 170.
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return texts->size() == 2 || pending.done(); }));
    EXPECT_FALSE(pending.done());
    clock->advance(59s);
    test::drainEvents();
    EXPECT_FALSE(pending.done());
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    EXPECT_EQ(pending.result().content, "halfmore");
    ASSERT_TRUE(pending.result().failure);
    EXPECT_EQ(pending.result().failure->code, "timeout");
    server.release();
}

TEST_F(InferenceClientTest, ToolCallsWithArgumentsThatDoNotParseAreMarkedAndKeepTheirText) {
    // Missing or empty arguments count as none and are not malformed. Text that does not parse is,
    // and so are a list and a number, because a tool needs a map. The raw text is kept for
    // arguments sent as a string, even good ones, and for the number as "7", but is empty when
    // they came as a map. The last case arrives already flagged and keeps both flag and text.
    const struct {
        Json event;
        bool malformed;
        QString raw;
    } cases[] = {
        {Json{{"arguments", Json{{"command", "ls"}}}}, false, ""},
        {Json{{"arguments", R"({"command":"ls"})"}}, false, R"({"command":"ls"})"},
        {Json{{"arguments", ""}}, false, ""},
        {Json::object(), false, ""},
        {Json{{"arguments", R"({"command": "rm -rf ~/Documents/old)"}}, true, R"({"command": "rm -rf ~/Documents/old)"},
        {Json{{"arguments", "[1]"}}, true, "[1]"},
        {Json{{"arguments", 7}}, true, "7"},
        {Json{{"arguments", R"({"command": "rm -rf ~/Documents/old)"}, {"malformed", true}}, true, R"({"command": "rm -rf ~/Documents/old)"},
    };
    for (const auto &c : cases) {
        Json event = c.event;
        event["type"] = "tool_call";
        event["id"] = "c1";
        event["name"] = "bash";
        product.modelReply(ModelEvents().raw("data: " + dumpJson(event) + "\n\n").done());
        const InferenceResult res = call();
        ASSERT_EQ(res.toolCalls.size(), 1) << dumpJson(c.event).toStdString();
        EXPECT_EQ(res.toolCalls[0].malformed, c.malformed) << dumpJson(c.event).toStdString();
        EXPECT_EQ(res.toolCalls[0].rawArguments, c.raw) << dumpJson(c.event).toStdString();
        // A call whose arguments are unclear must not carry a partial map that a tool could run
        // with.
        if (c.malformed) EXPECT_EQ(res.toolCalls[0].arguments, Json::object()) << "nothing guessed";
    }
}

TEST_F(InferenceClientTest, RetriesTransientStatusesWithRetryAfterAndBackOff) {
    // Retry-After 40 waits 15 s.
    product.modelRoute().retryAfter(503, "40", "{}").stream(ModelEvents().text("ok").done().stream());
    // The wait the server asks for is capped at 15 seconds: nothing is sent at 14.9, and the
    // second request goes out at 15.
    PendingInference capped(client.complete(basic()));
    ASSERT_TRUE(seen(1));
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() >= 1; }));
    clock->advance(14s + 900ms);
    test::drainEvents();
    EXPECT_EQ(modelRequests(), 1);
    clock->advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return capped.done(); }));
    EXPECT_EQ(modelRequests(), 2);
    EXPECT_EQ(capped.result().content, "ok");

    // A Retry-After that is no number: 1, 2, 4, 8 s, then the fifth answer is final.
    product.modelRoute().retryAfter(503, "soon", R"({"detail":"busy"})");
    PendingInference backOff(client.complete(basic()));
    // The capped call above already made two requests, so this one is counted from there.
    int expected = modelRequests() + 1;
    ASSERT_TRUE(seen(expected));
    for (int wait : {1, 2, 4, 8}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() >= 1; }));
        // Stops one millisecond short of the wait to show that the retry is not early, then the
        // last millisecond releases it. The four waits add up to 15 seconds.
        clock->advance(std::chrono::seconds(wait) - 1ms);
        test::drainEvents();
        EXPECT_EQ(modelRequests(), expected);
        clock->advance(1ms);
        ASSERT_TRUE(seen(++expected));
    }
    ASSERT_TRUE(waitUntil([&] { return backOff.done(); }));
    // The message quotes the status and the server's body, while the failure carries a fixed
    // sentence that leaves the body out.
    EXPECT_EQ(backOff.result().message, R"(The model call failed (503): {"detail":"busy"})");
    EXPECT_EQ(backOff.result().failure->code, "transient");
    EXPECT_EQ(backOff.result().failure->message, "Quarnhold could not run the model (503).");
    EXPECT_TRUE(backOff.result().content.isEmpty());
}

TEST_F(InferenceClientTest, RateLimitAfterTheLastAttemptKeepsRetryAfter) {
    // The spaces around the number are ignored. A usable Retry-After replaces the doubling, so
    // each of the four waits is 2 seconds.
    product.modelRoute().retryAfter(429, " 2 ", "not json");
    PendingInference pending(client.complete(basic()));
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(seen(n));
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() >= 1; }));
        clock->advance(2s);
    }
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    // Four waits lie between five attempts; the fifth answer is final, and its Retry-After is
    // handed on in the failure.
    EXPECT_EQ(modelRequests(), 5);
    ASSERT_TRUE(pending.result().failure);
    EXPECT_EQ(pending.result().failure->code, "rate_limited");
    EXPECT_EQ(pending.result().failure->retryAfterSec, 2);
    EXPECT_EQ(pending.result().message, "The model call failed (429): not json");
}

TEST_F(InferenceClientTest, UnreachableServerIsRetriedThenReported) {
    product.modelRoute().reply(FakeReply::dropConnection());
    PendingInference pending(client.complete(basic()));
    for (int wait : {1, 2, 4, 8}) {
        // Also stops waiting when the call is done, so a call that gives up early fails at the
        // checks below rather than here.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() >= 1 || pending.done(); }));
        clock->advance(std::chrono::seconds(wait));
    }
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    ASSERT_TRUE(pending.result().message);
    // The text after the colon comes from the network layer and is not compared.
    EXPECT_TRUE(pending.result().message->startsWith("Could not reach Quarnhold to run the model: "));
    EXPECT_EQ(pending.result().failure->code, "transient");
    EXPECT_EQ(pending.result().failure->message, "Quarnhold could not be reached.");
}

TEST_F(InferenceClientTest, FinalStatusesMapToTheirFailures) {
    // A failure in the body wins over the status, at the top level or under detail: the 501
    // becomes budget. The 422 names a code outside the table, so its status decides. For a 400 the
    // wording "Unknown model" picks model_unavailable, while "bad" gives plain invalid_input. None
    // of these is retried, or call() would wait on a clock that nobody moves; that includes 408,
    // 500 and 501.
    const struct {
        int status;
        const char *body;
        const char *code;
        const char *text;
    } cases[] = {
        {400, "Unknown model: zz", "model_unavailable", "That model is not available."},
        {400, R"({"detail":{"code":"content_policy","message":"Refused by policy"}})", "content_policy", "Refused by policy"},
        {400, "bad", "invalid_input", "Quarnhold rejected this request (400)."},
        {401, "", "auth", "Quarnhold refused this session (401)."},
        {403, "", "auth", "Quarnhold refused this session (403)."},
        {404, "", "unknown", "The model call failed (404)."},
        {408, "", "timeout", "The model call timed out (408)."},
        {413, "", "invalid_input", "Quarnhold rejected this request (413)."},
        {422, R"({"failure":{"code":"nope","message":"x"}})", "invalid_input", "Quarnhold rejected this request (422)."},
        {500, "", "transient", "Quarnhold could not run the model (500)."},
        {501, R"({"code":"budget","message":"Over budget","retryable":true})", "budget", "Over budget"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        product.modelRoute().reply(c.status, c.body);
        const InferenceResult res = call();
        ASSERT_TRUE(res.failure);
        EXPECT_EQ(res.failure->code, c.code);
        EXPECT_EQ(res.failure->message, c.text);
        EXPECT_EQ(res.message, QStringLiteral("The model call failed (%1): %2").arg(c.status).arg(c.body));
    }
    EXPECT_TRUE(call().failure) << "the last script repeats";
    // Statuses only reached once retries run out.
    for (int status : {504, 524})
        EXPECT_EQ(InferenceClient::_statusFailure(status, "", std::nullopt).code, "timeout") << status;
    // Asked directly, because going through a call would take four back-off waits for each status.
    for (int status : {502, 503, 520, 521, 522, 523})
        EXPECT_EQ(InferenceClient::_statusFailure(status, "", std::nullopt).code, "transient") << status;

    // The quoted body is cut to its first 400 characters, which keeps a long error page out of the
    // message.
    product.modelRoute().reply(500, QByteArray(1000, 'b'));
    EXPECT_EQ(call().message, "The model call failed (500): " + QString(400, 'b'));
}

TEST_F(InferenceClientTest, CreditRefusalIsThrown) {
    product.modelRoute().reply(402, R"({"detail":{"error":"insufficient_credits","message":"Top up to continue.",)"
                                     R"("available":3,"required":10,"failure":{"code":"credits","message":"No credits"}}})");
    // Uses the pending wrapper because it catches the exception and keeps it for inspection.
    PendingInference refused(client.complete(basic()));
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    ASSERT_TRUE(refused.threwCredits());
    EXPECT_STREQ(refused.credits().what(), "Not enough credits to run the agent.");
    // The amount, the refusal message and the failure are all read from under detail. The
    // exception's own text is fixed and does not come from the server.
    EXPECT_EQ(refused.credits().available, 3.0);
    ASSERT_TRUE(refused.credits().refusal);
    EXPECT_EQ(refused.credits().refusal->message, "Top up to continue.");
    ASSERT_TRUE(refused.credits().failure);
    EXPECT_EQ(refused.credits().failure->code, "credits");
    EXPECT_EQ(refused.credits().failure->message, "No credits");

    // A 402 whose body is not JSON is still thrown, with the three optional details left empty.
    product.modelRoute().reply(402, "payment required");
    PendingInference bare(client.complete(basic()));
    ASSERT_TRUE(waitUntil([&] { return bare.done(); }));
    ASSERT_TRUE(bare.threwCredits());
    EXPECT_FALSE(bare.credits().available);
    EXPECT_FALSE(bare.credits().refusal);
    EXPECT_FALSE(bare.credits().failure);
}

TEST_F(InferenceClientTest, StopsAtOnceWhenCancelled) {
    // Before sending: nothing goes out.
    InferenceRequest early = basic();
    auto turn = platform::CancellationToken::create();
    // Cancelled before the call begins, so the request count of zero shows the token is checked
    // before anything is sent.
    turn->cancel();
    early.cancel = turn;
    InferenceResult res = call(early);
    EXPECT_EQ(res.message, "Stopped.");
    EXPECT_EQ(res.failure->code, "cancelled");
    EXPECT_EQ(modelRequests(), 0);

    // During the wait between attempts.
    product.modelRoute().retryAfter(503, "10", "{}");
    InferenceRequest waiting = basic();
    auto waitingToken = platform::CancellationToken::create();
    waiting.cancel = waitingToken;
    PendingInference backingOff(client.complete(waiting));
    ASSERT_TRUE(seen(1));
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() >= 1; }));
    // The clock is not advanced, so the call can end only through the token and not because the
    // 10-second wait ran out.
    waitingToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return backingOff.done(); }));
    EXPECT_EQ(backingOff.result().message, "Stopped.");
    EXPECT_EQ(backingOff.result().failure->code, "cancelled");

    // While the stream runs: what arrived, no message.
    product.modelRoute().stream(ModelEvents().text("partial ").stream().hold());
    InferenceRequest streaming = basic();
    // The loop's either-token: the run's token and this model call's own; the call's one stops it.
    auto runToken = platform::CancellationToken::create();
    auto callToken = platform::CancellationToken::create();
    streaming.cancel = platform::eitherCancelled(runToken, callToken);
    auto texts = std::make_shared<QStringList>();
    streaming.onText = [texts](const QString &t) { *texts << t; };
    PendingInference reading(client.complete(streaming));
    // Waits for the first text so that the cancel falls within the stream; before the response
    // head it would give "Stopped." instead.
    ASSERT_TRUE(waitUntil([&] { return !texts->isEmpty(); }));
    callToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return reading.done(); }));
    EXPECT_EQ(reading.result().content, "partial ");
    // Stopping in the middle of a reply is not an error: the text so far is the result, with
    // neither message nor failure.
    EXPECT_FALSE(reading.result().failed());
    EXPECT_FALSE(reading.result().failure);

    // While waiting for the response head.
    product.modelRoute().never();
    InferenceRequest head = basic();
    auto headToken = platform::CancellationToken::create();
    head.cancel = headToken;
    // The count includes requests from the steps above, so the wait below is for one more than
    // this.
    const int before = modelRequests();
    PendingInference heading(client.complete(head));
    ASSERT_TRUE(seen(before + 1));
    headToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return heading.done(); }));
    EXPECT_EQ(heading.result().message, "Stopped.");
    server.release();
}

TEST_F(InferenceClientTest, SignedOutSendsNothing) {
    // With no session the call ends before any request. The message tells the person what to do,
    // while the failure states the cause under the code auth.
    runTask(project.auth().signOut());
    const InferenceResult res = call();
    EXPECT_EQ(res.message, "You are signed out. Sign in to use the agent.");
    EXPECT_EQ(res.failure->code, "auth");
    EXPECT_EQ(res.failure->message, "Signed out of Quarnhold on this computer.");
    EXPECT_EQ(modelRequests(), 0);
}
