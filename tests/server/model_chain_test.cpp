/*
 * Runs the app's inference client, its agent loop and its chat controller against the real server,
 * with a fake provider playing the model. Each test sets the provider's replies first, starts a
 * call as a coroutine, waits for a shared flag, and then compares what the app received with what
 * the provider was sent. Calls that wait between attempts need the fixture's clock moved, while
 * the others finish on network traffic alone. The tests cover a streamed reply, retries, a stop, a
 * turn with a tool call, and how a refused turn is told to the model in the next one.
 */
#include "base/config/env_config.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "model_proxy_fixture.h"
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/local_tool_source.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The app's own inference client and agent loop against the real server, whose model is the
// fake endpoint.
class ModelChainTest : public ModelProxyFixture {
protected:
    // The base SetUp has to run first, because the override reads the address of the server it
    // starts. The override sends code that is given no address, such as the agent loop and the
    // chat controller, to this server.
    void SetUp() override {
        ModelProxyFixture::SetUp();
        configure();
        origin = std::make_unique<EnvConfig::ScopedOverride>(server->origin(), std::nullopt);
    }
    // The smallest request the tests use: one user message and no model, token limit, callback or
    // stop. Tests add what they need to their own copy.
    static InferenceRequest basic() {
        InferenceRequest r;
        r.messages = Json::array({Json{{"role", "user"}, {"content", "hi"}}});
        return r;
    }
    // Moves the clock in small steps, letting the network catch up between them, until done.
    bool advanceUntil(const std::function<bool()> &done) {
        // At most 400 steps of 250 ms move the clock by 100 seconds, at a cost of up to 20 ms of
        // real waiting each, so about 8 seconds. One big jump would not do: a retry's timer starts
        // only after the refusal has come over the network, and the clock must move after that.
        for (int step = 0; step < 400; ++step) {
            if (waitUntil(done, 20ms)) return true;
            clock->advance(250ms);
        }
        // The last advance comes after the last wait, so the condition is looked at once more
        // before giving up.
        return done();
    }
    // Holds the override for the whole test. As a member of the derived class it is destroyed
    // before the members of the base fixture.
    std::unique_ptr<EnvConfig::ScopedOverride> origin;
};

// A call left running while the test moves the clock.
struct ChainCall {
    // Shared between the coroutine and the test, so it outlives whichever ends first, even when a
    // failed ASSERT leaves the test early.
    bool done = false;
    InferenceResult result;
};
// Client and request are taken by value so that they live in the coroutine's frame. The callers
// pass temporaries, and references to them would dangle at the first suspension. The callers also
// drop the returned task and rely on the coroutine running on without it.
QCoro::Task<> runCall(InferenceClient client, InferenceRequest request, std::shared_ptr<ChainCall> into) {
    into->result = co_await client.complete(std::move(request));
    // Set after the result is stored, so a test that sees "done" can read the result.
    into->done = true;
}

// A tool table with a single entry. A name other than "read" gets no description, so the model is
// offered nothing else.
class OneTool : public LocalToolSource {
public:
    QStringList names() const override { return {QStringLiteral("read")}; }
    std::optional<Json> providerJson(const QString &name) const override {
        if (name != u"read") return std::nullopt;
        return Json{{"type", "function"}, {"function", {{"name", "read"}, {"description", "Reads a file."}}}};
    }
};

// Stands in for the device's tools: it notes the arguments of each call and gives the same text
// whatever path is asked for, without touching a file.
class ReadingTools : public LocalToolRunner {
public:
    // table() returns a reference to this member, so it must live as long as the runner does.
    OneTool source;
    QList<Json> calls;
    const LocalToolSource &table() const override { return source; }
    bool isReadOnly(const QString &) const override { return true; }
    QCoro::Task<Json> runLocalTool(RunContext, QString, Json arguments, CallHooks) override {
        calls << arguments;
        co_return Json{{"success", true}, {"text", "- buy milk"}};
    }
};

// The controller is held by a shared pointer in this coroutine's frame, which keeps it alive while
// the query is suspended. The flag is set only after the whole submission has ended.
QCoro::Task<> submitted(std::shared_ptr<SearchAgentController> chat, QString words, std::shared_ptr<bool> done) {
    auto submitting = chat->submitQuery(words);
    co_await std::move(submitting);
    *done = true;
}

QCoro::Task<> collectTurn(QCoro::AsyncGenerator<AgentEvent> stream, std::shared_ptr<std::vector<AgentEvent>> into,
                          std::shared_ptr<bool> finished) {
    // Both begin() and the increment are awaited, since an event may not have arrived yet. Each
    // event is copied out before the next is asked for, and "finished" is set only when the stream
    // ends.
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        into->push_back(*it);
        co_await ++it;
    }
    *finished = true;
}

} // namespace

TEST_F(ModelChainTest, TheInferenceClientReadsTheEndpointsReplyThroughTheServer) {
    ProviderChunks chunks;
    // Text and tool arguments come in fragments on purpose. The text must reach onText piece by
    // piece, while the fragments {"path": and "notes.md"} must be joined before they parse as one
    // object.
    chunks.role().reasoning("Plan.").text("Let me ").text("read it.").toolCallStart(0, "call_9", "read")
        .toolCallArguments(0, "{\"path\":").toolCallArguments(0, "\"notes.md\"}").finish("tool_calls").usage(40, 12).done();
    provider.reply(chunks);
    QStringList texts;
    InferenceRequest r = basic();
    r.onText = [&](const QString &t) { texts << t; };
    r.model = "fake-model";
    r.maxTokens = 256;
    const InferenceResult result = runTask(InferenceClient(server->origin()).complete(r));

    // The message is an optional, but gtest evaluates what is streamed after a check only when the
    // check fails, so a successful call never dereferences it.
    EXPECT_FALSE(result.failed()) << result.message->toStdString();
    EXPECT_EQ(result.content, "Let me read it.");
    EXPECT_EQ(texts, (QStringList{"Let me ", "read it."}));
    EXPECT_EQ(result.reasoning, "Plan.");
    ASSERT_EQ(result.toolCalls.size(), 1);
    EXPECT_EQ(result.toolCalls[0].id, "call_9");
    EXPECT_EQ(result.toolCalls[0].arguments, (Json{{"path", "notes.md"}}));
    EXPECT_EQ((*result.usage)["completion_tokens"], 12);
    EXPECT_EQ(provider.requests()[0].json()["max_tokens"], 256);
}

TEST_F(ModelChainTest, TheClientRetriesARateLimitedEndpointAndReportsTheLastRefusal) {
    // The first request is refused with a wait of 3 seconds and the second is answered. Exactly
    // two requests must reach the provider, so the server in between may not add attempts of its
    // own.
    provider.completions().reply(FakeModelProvider::rateLimited(3)).stream(FakeModelProvider::textReply({"after the wait"}).stream());
    auto pending = std::make_shared<ChainCall>();
    runCall(InferenceClient(server->origin()), basic(), pending);
    ASSERT_TRUE(advanceUntil([&] { return pending->done; }));
    EXPECT_FALSE(pending->result.failed());
    EXPECT_EQ(pending->result.content, "after the wait");
    EXPECT_EQ(provider.requests().size(), 2);

    // Refused every time: after its last attempt the client reports the proxy's failure.
    provider.completions().reply(FakeModelProvider::rateLimited(1));
    // A fresh record is needed, because "done" in the first one is already true and the wait would
    // end at once.
    pending = std::make_shared<ChainCall>();
    runCall(InferenceClient(server->origin()), basic(), pending);
    ASSERT_TRUE(advanceUntil([&] { return pending->done; }));
    ASSERT_TRUE(pending->result.failure);
    EXPECT_EQ(pending->result.failure->code, "rate_limited");
    EXPECT_EQ(pending->result.failure->retryAfterSec, 1);
    EXPECT_TRUE(pending->result.message->startsWith("The model call failed (429): ")) << pending->result.message->toStdString();
    // The provider's list still holds the two requests from the first half, hence 2 plus the
    // client's full number of attempts.
    EXPECT_EQ(provider.requests().size(), 2 + InferenceClient::MaxAttempts);
}

TEST_F(ModelChainTest, StoppingTheClientDropsTheEndpointsRequest) {
    ProviderChunks chunks;
    chunks.role().text("Thinking hard");
    // The stream stays open after one piece of text, with no finish and no end marker, so the stop
    // below is what ends the call.
    chunks.editStream().hold();
    provider.reply(chunks);
    auto stop = platform::CancellationToken::create();
    QStringList texts;
    InferenceRequest r = basic();
    r.cancel = stop;
    r.onText = [&](const QString &t) { texts << t; };
    auto pending = std::make_shared<ChainCall>();
    runCall(InferenceClient(server->origin()), r, pending);
    // The stop must wait for the first text. Only a call that has begun to answer returns its
    // partial content as a success.
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 1; }));
    stop->cancel();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(pending->result.content, "Thinking hard");
    EXPECT_FALSE(pending->result.failed()) << "a stop after the start returns what came";
    // Waited for separately, because the client is done as soon as it stops, while the hang-up
    // still has to pass through the server to the endpoint.
    EXPECT_TRUE(waitUntil([&] { return endpoint.clientHangUps() == 1; })) << "the endpoint saw the call end";
}

TEST_F(ModelChainTest, AnAgentTurnRunsAToolCallEndToEnd) {
    // Two replies are queued in order: the first asks for the tool, and the second is given when
    // the loop calls the model again with the tool's result.
    provider.completions()
        .stream(ProviderChunks().role().text("Checking.").toolCallStart(0, "call_r", "read")
                    .toolCallArguments(0, "{\"path\":\"todo.md\"}").finish("tool_calls").usage(50, 9).done().stream())
        .stream(FakeModelProvider::textReply({"You need ", "milk."}).stream());
    auto tools = std::make_shared<ReadingTools>();
    LocalAgentLoop loop(tools);
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "what is on my list?"}}}));
    auto events = std::make_shared<std::vector<AgentEvent>>();
    auto finished = std::make_shared<bool>(false);
    collectTurn(loop.run(transcript), events, finished);
    ASSERT_TRUE(waitUntil([&] { return *finished; }, 20s));

    QStringList kinds;
    // An event with a name is written as kind:name, which puts the order of the events and the
    // tool they concern into one comparison.
    for (const AgentEvent &e : *events) kinds << e.kind() + (e.name() ? ":" + *e.name() : QString());
    EXPECT_EQ(kinds, (QStringList{"text", "tool_start:read", "tool_result:read", "text", "done"}));
    // The closing event holds the text of the last reply only; "Checking." from before the tool
    // call is not part of it.
    EXPECT_EQ(events->back().content(), "You need milk.");
    ASSERT_EQ(tools->calls.size(), 1);
    EXPECT_EQ(tools->calls[0], (Json{{"path", "todo.md"}}));

    // The second call carried the call and its result to the endpoint, in the providers' shape.
    const auto sent = provider.requests();
    ASSERT_EQ(sent.size(), 2);
    const Json messages = sent[1].json()["messages"];
    // The tool's result is the last message, so the assistant message that asked for it is the one
    // before. Providers match the two by the call's id, which must be the same in both.
    const Json &assistant = messages[messages.size() - 2];
    EXPECT_EQ(assistant["tool_calls"][0]["id"], "call_r");
    // The arguments go back as a string of JSON, although the tool itself received them as an
    // object.
    EXPECT_EQ(assistant["tool_calls"][0]["function"]["arguments"], R"({"path":"todo.md"})");
    EXPECT_EQ(messages.back()["role"], "tool");
    EXPECT_EQ(messages.back()["tool_call_id"], "call_r");
    // Keys that begin with an underscore are the app's own notes on a message and must not reach
    // the endpoint.
    for (const Json &m : messages)
        for (auto it = m.begin(); it != m.end(); ++it) EXPECT_FALSE(it.key().starts_with('_')) << it.key();
    EXPECT_EQ(sent[0].json()["tools"][0]["function"]["name"], "read");
}

// The endpoint refuses a turn (its key, its rate limit, its own failure) and the person writes
// again: the next turn's model hears of the refused one as a failure with the endpoint's
// reason, never as a stop of the person's.
TEST_F(ModelChainTest, ATurnTheEndpointRefusedReachesTheNextTurnAsAFailure) {
    const struct {
        const char *name;
        FakeReply refusal;
        const char *reason;
    } cases[] = {
        {"401", FakeModelProvider::unauthorized(), "401"},
        {"403", FakeReply::json(403, R"({"error":{"message":"This key may not use the model"}})"), "403"},
        {"429", FakeModelProvider::rateLimited(1), "429"},
        {"500", FakeModelProvider::serverError(), "500"},
    };
    auto chat = std::make_shared<SearchAgentController>();
    // The controller is told that it is not offline, so the outcome of a turn depends on the
    // provider's reply and not on the network of the machine.
    chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
    platform::Registry::instance().put(chat);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own conversation; otherwise the failures of earlier cases would
        // stand in the transcript and could satisfy the checks.
        chat->startNewConversation();
        provider.completions().handle([&](const RecordedRequest &request) {
            // The order of these checks matters. Requests that ownTimeLook recognises get their
            // own answer first. The second turn is told by its words, which the refused first turn
            // does not contain, and everything else is refused.
            if (auto quiet = FakeModelProvider::ownTimeLook(request.json())) return *quiet;
            if (request.body.contains("the next question")) return FakeReply::streamed(FakeModelProvider::textReply({"Hello."}).stream());
            return c.refusal;
        });
        for (const QString &words : {QStringLiteral("question %1").arg(QLatin1String(c.name)), QStringLiteral("the next question")}) {
            auto done = std::make_shared<bool>(false);
            platform::fireAndForget(submitted(chat, words, done), QStringLiteral("[test] turn"));
            // The clock has to move here, because a refusal such as 429 or 500 may make the client
            // wait before it tries again.
            ASSERT_TRUE(advanceUntil([&] { return *done; }));
        }
        QString told;
        for (const RecordedRequest &r : provider.requests())
            if (r.body.contains("the next question")) {
                // Requests pile up over all the cases. Clearing at each match leaves the last one
                // that carried the second question, which belongs to the current case.
                told.clear();
                const Json body = r.json();
                for (const Json &m : body["messages"])
                    told += QString::fromStdString(m.value("role", "")) + ":" + QString::fromStdString(m.value("content", "")) + "\n";
            }
        ASSERT_FALSE(told.isEmpty());
        EXPECT_FALSE(told.contains("The person stopped")) << told.right(2500).toStdString();
        EXPECT_TRUE(told.contains("[This reply failed with an error and was not given: ")) << told.right(2500).toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.reason))) << told.right(2500).toStdString();
    }
    platform::Registry::instance().clear();
}
