/*
 * Runs LocalAgentLoop turns against a fake model server and a scripted tool runner, and checks the
 * events, the transcript and the requests that come out. The fixture signs a user in, points the
 * app at the fake server and shares one transcript with the loop. A test queues model replies or
 * sets its own model call, starts the turn with start() or runTurn(), and reads what collect()
 * gathered. To act in the middle of a turn, a test first waits for a visible sign, such as a
 * hanging tool or a received request, and then steers, stops or answers.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_admin.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/tools/editor_handoff_outcome.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/local_tool_source.h"
#include "services/agent/loop/loop_sink.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/runs/server_call_context.h"
#include "services/agent/loop/unfinished_note.h"
#include "services/ai/credit_refusal.h"
#include "services/agent/tools/tool_cancel.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/device/browser/social_post_browser.h"
#include "services/agent/runs/typed_stop.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using platform::cloud::CloudProject;
using test::FakeServer;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

// A small local tool table; "read" and "grep" are read-only, the rest change things.
class ScriptedTable : public LocalToolSource {
public:
    // "launch" is missing here, which the refusal test needs. "activity_run" is missing too, yet
    // runLocalTool answers it, because the typed stop calls it without the model having asked for
    // it.
    QStringList names() const override {
        return {QStringLiteral("read"), QStringLiteral("grep"), QStringLiteral("edit"), QStringLiteral("write"),
                QStringLiteral("python"), QStringLiteral("manage_tasks"), QStringLiteral("ask_editor"),
                QStringLiteral("image_generation"), QStringLiteral("fetch_page"), QStringLiteral("ads_management"),
                QStringLiteral("linkedin_sponsor_browser"), QStringLiteral("browse"), QStringLiteral("load_tools")};
    }
    // An unknown name gives nullopt instead of an empty schema. The known ones share the smallest
    // function description, since the tests look at names and not at parameters.
    std::optional<Json> providerJson(const QString &name) const override {
        if (!names().contains(name)) return std::nullopt;
        return Json{{"type", "function"}, {"function", {{"name", toStd(name)}, {"description", "d"}}}};
    }
};

// Records every call; "python" hangs until the test releases it and answers a stop through
// its stop handler (unless told to ignore it); "edit" with {"fail": true} fails.
class ScriptedTools : public LocalToolRunner {
public:
    ScriptedTable table_;
    QStringList calls;
    // Filled together with `calls` and `takeover`, so the same index in the three lists means the
    // same call.
    QList<Json> arguments;
    // Whether each call ran while a stuck LinkedIn step was being finished by hand.
    QList<bool> takeover;
    // When false, "python" registers no stop handler, so a stop finds nobody in the step to honour
    // it.
    bool honourStop = true;
    int stopHandled = 0;
    // Null until "python" runs, which is how tests know that the step is under way. Setting a
    // value here gives the step its late answer; a further "python" call puts a new slot in its
    // place.
    std::shared_ptr<platform::ResultSlot<Json>> hanging;

    const LocalToolSource &table() const override { return table_; }
    bool isReadOnly(const QString &name) const override { return name == "read" || name == "grep"; }
    QCoro::Task<Json> runLocalTool(RunContext context, QString name, Json arguments, CallHooks hooks) override {
        // Recording comes before any branch, so calls that fail, hang or wait for approval are in
        // the lists as well.
        calls << name;
        // The parameter hides the member of the same name, so `this->` is needed to reach the
        // list.
        this->arguments << arguments;
        takeover << context.flag(RunContext::kLinkedInSponsorTakeover);
        // Raises an ads card instead of finishing. The card id is also the last part of the
        // document path the ads tests write to, so the two must stay the same.
        if (name == "ads_management" && arguments.value("action", "") == "create_campaign")
            co_return Json{{"success", true}, {"waiting_for_approval", true}, {"card_id", "ads_0123456789ab"},
                           {"action", "create_campaign"}};
        if (name == "linkedin_sponsor_browser")
            co_return Json{{"success", false}, {"stuck", true}, {"error", "The Add button never appeared"}};
        if (name == "activity_run") co_return Json{{"success", true}, {"stopped", true}, {"say", "I stopped the card."}};
        if (hooks.progress) hooks.progress(QStringLiteral("working on ") + name);
        if (name == "python") {
            hanging = std::make_shared<platform::ResultSlot<Json>>();
            platform::Subscription release;
            // The subscription is held by the coroutine, so the handler stays registered for as
            // long as the step waits.
            if (honourStop) release = onStepStop(context, [this] { ++stopHandled; });
            // A copy of the shared pointer keeps this call's slot alive even if another "python"
            // call replaces `hanging` during the wait.
            auto slot = hanging;
            const Json late = co_await slot->take();
            release.cancel();
            co_return late;
        }
        if (name == "ask_editor") {
            // Lets a test choose the editor's result by putting it into the arguments of the
            // scripted model call; without it the editor counts as started.
            if (arguments.contains("answer")) co_return arguments["answer"];
            co_return Json{{"success", true}, {"started", true}, {"job_id", "job-7"}, {"editor", "board"}};
        }
        if (arguments.value("fail", false)) co_return Json{{"success", false}, {"error", "disk 42 is full"}};
        co_return Json{{"success", true}, {"tool", toStd(name)}, {"echo", arguments}};
    }
};

// Shared by the test and the collecting coroutine, so a test can look at the events while the turn
// still runs.
struct Collected {
    std::vector<AgentEvent> events;
    bool finished = false;
    // Joins kind and name with a colon, as in "tool_start:edit", and gives the bare kind, as in
    // "done", for an event without a name. One comparison then checks the order of a whole turn.
    QStringList kinds() const {
        QStringList out;
        for (const auto &e : events) out << e.kind() + (e.name() ? ":" + *e.name() : QString());
        return out;
    }
    // Needs at least one event, as back() on an empty vector is undefined.
    const AgentEvent &last() const { return events.back(); }
};

// Takes both parameters by value, so the coroutine frame owns the stream and a share of the target
// after the caller's statement has ended.
QCoro::Task<> collect(QCoro::AsyncGenerator<AgentEvent> stream, std::shared_ptr<Collected> into) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        into->events.push_back(*it);
        co_await ++it;
    }
    // Set after the stream has ended, so a test that sees it knows that no further event will
    // come.
    into->finished = true;
}

class LocalAgentLoopTest : public ::testing::Test {
protected:
    // Time moves only when a test advances it, so a stamp taken at the start of a turn can still
    // be compared with the clock after it.
    platform::ScopedManualClock clock;
    FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
    // The loop gets this same object and appends to it, so a test reads the loop's additions here
    // without asking for them.
    std::shared_ptr<Json> transcript = std::make_shared<Json>(Json::array());

    void SetUp() override {
        authAdmin.createUser(QStringLiteral("u1"));
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
        transcript->push_back(Json{{"role", "user"}, {"content", "tidy the notes"}});
    }
    // A destructor's body runs before its members are destroyed, so the project shuts down while
    // the server, the clock and the origin override still exist.
    ~LocalAgentLoopTest() override { CloudProject::shutdown(); }

    // Starts the turn; it goes on while the test waits.
    std::shared_ptr<Collected> start(LocalAgentLoop &loop, LocalAgentLoop::RunOptions options = {}) {
        // The task collect() returns is dropped on purpose; the coroutine goes on by itself and
        // reports through the shared object.
        auto into = std::make_shared<Collected>();
        collect(loop.run(transcript, std::move(options)), into);
        return into;
    }
    // A reply that loads the social tools and asks for a campaign, which raises an ads card.
    static test::FakeStream asksForACampaign() {
        // load_tools has to come first: a call to a tool whose group is not loaded yet would load
        // the group and not run, as the picture test shows.
        return ModelEvents()
            .toolCall(QStringLiteral("g1"), "load_tools", Json{{"group", "social"}})
            .toolCall(QStringLiteral("a1"), "ads_management", Json{{"action", "create_campaign"}})
            .done()
            .stream();
    }
    // A turn whose model asks for a campaign and then answers with `reply`; given back once
    // the ads card waits.
    std::shared_ptr<Collected> startAdsCard(LocalAgentLoop &loop, const QString &reply) {
        // The second reply is used only once the card is settled, so until then the server has
        // seen a single model call.
        product.modelRoute()
            .stream(asksForACampaign())
            .stream(ModelEvents().text(reply).done().stream());
        auto turn = start(loop);
        EXPECT_TRUE(waitUntil([&] { return turn->kinds().contains("tool_result:ads_management"); }));
        return turn;
    }
    // A turn that does not end in time fails an EXPECT and not an ASSERT, so the caller still gets
    // the events gathered so far.
    std::shared_ptr<Collected> runTurn(LocalAgentLoop &loop, LocalAgentLoop::RunOptions options = {}) {
        auto into = start(loop, std::move(options));
        EXPECT_TRUE(waitUntil([&] { return into->finished; }));
        return into;
    }
    // One parsed body for each model call that reached the server, which shows what the model was
    // really sent and not just what the transcript holds now.
    QList<Json> sentBodies() const {
        QList<Json> out;
        for (const auto &r : server.requestsTo("POST", test::ProductServerStandIn::InferencePath))
            out << parseJson(r.body);
        return out;
    }
    // A body without "tools" gives an empty list, the same as a body with an empty one.
    static QStringList toolNames(const Json &body) {
        QStringList out;
        for (const Json &t : body.value("tools", Json::array())) out << fromStd(t["function"]["name"].get<std::string>());
        return out;
    }
    QList<Json> messagesWithRole(const char *role) const {
        QList<Json> out;
        for (const Json &m : *transcript)
            if (m.value("role", std::string()) == role) out << m;
        return out;
    }
};

// Two rounds make the turn: the first reply has a tool call, so the loop runs it and asks the
// model again; the second has text alone, which ends the turn.
TEST_F(LocalAgentLoopTest, RunsToolCallsThenFinishesWithTheReply) {
    product.modelRoute()
        .stream(ModelEvents().text("Looking").toolCall(QStringLiteral("c1"), "edit", Json{{"path", "a.md"}}).done().stream())
        .stream(ModelEvents().text("All tidy.").done().stream());
    LocalAgentLoop loop(tools);
    QStringList pieces, progress;
    LocalAgentLoop::RunOptions options;
    options.sinks.text = LoopSink<QString>::create([&](const QString &p) { pieces << p; });
    options.sinks.progress = LoopSink<QString>::create([&](const QString &p) { progress << p; });
    const auto turn = runTurn(loop, options);

    EXPECT_EQ(turn->kinds(), (QStringList{"text", "tool_start:edit", "tool_result:edit", "text", "done"}));
    EXPECT_EQ(turn->last().content(), QStringLiteral("All tidy."));
    EXPECT_EQ(tools->calls, QStringList{"edit"});
    EXPECT_EQ(progress, QStringList{"working on edit"});
    EXPECT_EQ(pieces.first(), "Looking");
    EXPECT_EQ(pieces.last(), "All tidy.");
    EXPECT_FALSE(loop.isRunning());

    // The reply and its result stand in the transcript the second model call read.
    const auto assistant = messagesWithRole("assistant");
    ASSERT_EQ(assistant.size(), 1);
    // The transcript keeps the arguments as a string of compact JSON, not as an object, so the
    // comparison is with text.
    EXPECT_EQ(assistant[0]["tool_calls"][0]["function"]["arguments"], R"({"path":"a.md"})");
    EXPECT_EQ(assistant[0]["content"], "Looking");
    const auto results = messagesWithRole("tool");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0]["tool_call_id"], "c1");
    EXPECT_EQ(parseJson(QByteArray::fromStdString(results[0]["content"].get<std::string>()))["tool"], "edit");
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_TRUE(toolNames(bodies[0]).contains("edit"));
    // The last message is the tool result, so nothing was added behind it before the second call.
    EXPECT_EQ(bodies[1]["messages"].back()["role"], "tool");
    // The request note quotes the user message's opening and is not appended again in round two.
    QStringList notes;
    for (const Json &m : bodies[1]["messages"])
        if (m.value("_zqRequest", false)) notes << fromStd(m["content"].get<std::string>());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(
        QStringLiteral("CURRENT REQUEST: the person's user message in this conversation that begins \"tidy the notes\"")));
    // The final reply is not appended to the transcript.
    EXPECT_EQ(transcript->back()["role"], "tool");
}

// Each request holds the transcript as it was when the call was made, and a write to a kept
// request must not reach the turn. The test keeps three requests and compares them after the turn
// has gone on.
TEST_F(LocalAgentLoopTest, AKeptRequestKeepsTheTranscriptItWasGiven) {
    LocalAgentLoop loop(tools);
    QList<InferenceRequest> kept;
    loop.setModelCall([&](InferenceRequest request) -> QCoro::Task<InferenceResult> {
        kept << request;
        InferenceResult r;
        // The first two requests are answered with a tool call and the third with text, which
        // makes exactly three rounds.
        if (kept.size() < 3) r.toolCalls.append({QStringLiteral("c%1").arg(kept.size()), QStringLiteral("edit"), Json{{"path", "a.md"}}});
        else r.content = QStringLiteral("Done.");
        co_return r;
    });
    runTurn(loop);
    ASSERT_EQ(kept.size(), 3);
    // Each round adds the reply and its result; the earlier requests do not see them.
    EXPECT_EQ(kept[1].messages.size(), kept[0].messages.size() + 2);
    EXPECT_EQ(kept[2].messages.size(), kept[1].messages.size() + 2);
    // The closing reply is not appended, so the last request still equals the finished transcript.
    EXPECT_EQ(kept[2].messages.get(), *transcript);
    EXPECT_NE(kept[0].messages.back()["role"], "tool");
    // A kept request written to is its own: the turn's transcript stays as it was.
    const Json before = *transcript;
    // mutate() gives this request its own messages before the write, so it grows by one while the
    // transcript keeps its size.
    kept[2].messages.mutate().push_back(Json{{"role", "user"}, {"content", "later"}});
    EXPECT_EQ(*transcript, before);
    EXPECT_EQ(kept[2].messages.size(), before.size() + 1);
}

// Every round's call names the job the turn's tool calls report to.
TEST_F(LocalAgentLoopTest, EachRoundsCallNamesTheRunsJob) {
    struct Case {
        const char *name;
        RunContext context;
        QString job;  // empty: the turn's own job id
    };
    // The card id is trimmed, so " card-7 " names card-7, and it wins over the conversation id. A
    // blank one counts as not set. Without a card, the thread chat_run_lp_abc_20261216T1200 names
    // the job lp_abc, and a plain thread falls back to the turn's own id.
    const Case cases[] = {
        {"a run card", RunContext().withConversationId("conv-1").withActivityId(" card-7 "), "card-7"},
        {"a card set but blank", RunContext().withConversationId("conv-1").withActivityId("  "), {}},
        {"a loop run's thread", RunContext().withConversationId("chat_run_lp_abc_20261216T1200"), "lp_abc"},
        {"a plain thread", RunContext().withConversationId("conv-1"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalAgentLoop loop(tools);
        QList<std::optional<QString>> named;
        loop.setModelCall([&](InferenceRequest request) -> QCoro::Task<InferenceResult> {
            named << request.turnRun;
            InferenceResult r;
            // One tool round and then text, so each case makes two model calls and the job id can
            // be compared between them.
            if (named.size() < 2) r.toolCalls.append({QStringLiteral("c1"), QStringLiteral("edit"), Json{{"path", "a.md"}}});
            else r.content = QStringLiteral("Done.");
            co_return r;
        });
        LocalAgentLoop::RunOptions options;
        options.context = c.context;
        runTurn(loop, options);
        // Worked out after the turn, because the turn's own id is built from the run stamp and the
        // turn sets that stamp.
        const QString job = c.job.isEmpty()
                                ? ServerCallContext::turnJobId(c.context.conversationId(), tools->devices().runStamp())
                                : c.job;
        ASSERT_FALSE(job.isEmpty());
        // Tool calls get their job id through this context, so model calls and tool calls must
        // agree on it.
        EXPECT_EQ(job, serverCallContextFor(tools->devices(), c.context).jobId());
        ASSERT_EQ(named.size(), 2);
        for (const auto &n : named) EXPECT_EQ(n, job);
    }
}

// The three calls are refused for different reasons: "write" is not in the agent's profile,
// "launch" is not in the tool table, and "python" is excluded by the loop's options.
TEST_F(LocalAgentLoopTest, RefusesToolsTheRoundDidNotOffer) {
    // The run's agent may use everything but "write".
    AgentProfile writer{QStringLiteral("no-writes"), QStringLiteral("Reader")};
    writer.tools = tools->table_.names();
    writer.tools->removeAll(QStringLiteral("write"));
    AgentRegistry::instance().setProfiles({writer});
    // The spaces around the id show that it is trimmed before the profile is looked up; otherwise
    // "write" would still be offered.
    tools->devices().agentId = QStringLiteral(" no-writes ");
    product.modelRoute()
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("c1"), "write", Json{{"path", "/etc/passwd"}})
                    .toolCall(QStringLiteral("c2"), "launch", Json::object())
                    .toolCall(QStringLiteral("c3"), "python", Json::object())
                    .done()
                    .stream())
        .stream(ModelEvents().text("I could not do that.").done().stream());
    LocalAgentLoop::Options options;
    options.excludeTools = {QStringLiteral("python")};
    LocalAgentLoop loop(tools, options);
    const auto turn = runTurn(loop);

    EXPECT_TRUE(tools->calls.isEmpty());
    EXPECT_FALSE(toolNames(sentBodies()[0]).contains("write"));
    // A refused call has a result event but no tool_start, because the tool is never entered.
    ASSERT_EQ(turn->kinds(), (QStringList{"tool_result:write", "tool_result:launch", "tool_result:python", "text", "done"}));
    for (int i : {0, 1}) {
        const Json &r = *turn->events[size_t(i)].data();
        EXPECT_EQ(r["not_run"], true);
        EXPECT_EQ(r["success"], false);
    }
    EXPECT_EQ((*turn->events[2].data())["error"], "python is not available to this agent.");
    EXPECT_EQ(messagesWithRole("tool").size(), 3);
    // The registry is one instance for the whole process, so the profile is taken out again for
    // the tests that follow.
    AgentRegistry::instance().setProfiles({});
}

TEST_F(LocalAgentLoopTest, ACallWithArgumentsThatDoNotParseIsNeverRunAndTheModelIsTold) {
    // Cut off mid-string: read as {} it would still run, and a read-only pair would run together.
    const QByteArray cut = R"(data: {"type":"tool_call","id":"c1","name":"edit","arguments":"{\"path\": \"a.m"})" "\n\n";
    // This one has a complete object followed by a stray character, and the server marks it as
    // malformed. The event before it has no such mark, so the loop must find the broken JSON
    // itself.
    const QByteArray flagged = R"(data: {"type":"tool_call","id":"c2","name":"read","arguments":"{}x","malformed":true})" "\n\n";
    product.modelRoute()
        .stream(ModelEvents().raw(cut).raw(flagged).done().stream())
        .stream(ModelEvents().text("Sending it again.").done().stream());
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    EXPECT_TRUE(tools->calls.isEmpty()) << tools->calls.join(", ").toStdString();
    // Both calls still get a tool message, so the model can see which of them it has to send
    // again.
    const auto results = messagesWithRole("tool");
    ASSERT_EQ(results.size(), 2);
    for (const Json &result : results) {
        const QString content = fromStd(result["content"].get<std::string>());
        EXPECT_TRUE(content.contains("not a valid JSON object")) << content.toStdString();
    }
    EXPECT_EQ(turn->last().content(), QStringLiteral("Sending it again."));
}

TEST_F(LocalAgentLoopTest, ReadOnlyCallsRunTogetherAndRepeatsAreServedFromTheCache) {
    product.modelRoute()
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("r1"), "read", Json{{"path", "a"}})
                    .toolCall(QStringLiteral("r2"), "grep", Json{{"pattern", "x"}})
                    .done()
                    .stream())
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("e1"), "edit", Json{{"path", "a"}})
                    .toolCall(QStringLiteral("e2"), "edit", Json{{"path", "a"}})
                    .toolCall(QStringLiteral("e3"), "edit", Json{{"fail", true}})
                    .toolCall(QStringLiteral("e4"), "edit", Json{{"fail", true}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("Done.").done().stream());
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    // Both starts come before either result, which can only happen when the two calls overlap.
    EXPECT_EQ(turn->kinds().mid(0, 4),
              (QStringList{"tool_start:read", "tool_start:grep", "tool_result:read", "tool_result:grep"}));
    // The second identical edit is answered from the cache; failed results are never cached.
    EXPECT_EQ(tools->calls, (QStringList{"read", "grep", "edit", "edit", "edit"}));
    const auto results = messagesWithRole("tool");
    ASSERT_EQ(results.size(), 6);
    // The results stand in call order: r1, r2, e1, e2, e3, e4. Index 3 is therefore e2, the repeat
    // of a successful edit, and index 5 is e4, the repeat of a failed one. Six results come from
    // five runs.
    EXPECT_TRUE(parseJson(QByteArray::fromStdString(results[3]["content"].get<std::string>())).contains("_repeat"));
    EXPECT_FALSE(parseJson(QByteArray::fromStdString(results[5]["content"].get<std::string>())).contains("_repeat"));
    EXPECT_EQ(turn->last().kind(), "done");
}

TEST_F(LocalAgentLoopTest, ASteerDuringTheModelCallIsTakenIntoTheNextRound) {
    // hold() keeps the first reply open, so the steer is certain to arrive while the model call is
    // still running.
    product.modelRoute()
        .stream(ModelEvents().text("Working on it").editStream().hold())
        .stream(ModelEvents().text("Blue it is.").done().stream());
    LocalAgentLoop loop(tools);
    const auto turn = start(loop);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size() == 1; }));
    // A steer of blanks alone is turned down and leaves no event behind.
    EXPECT_FALSE(loop.steer(QStringLiteral("   ")));
    EXPECT_TRUE(loop.steer(QStringLiteral("also make it blue")));
    // The turn ends before the server lets the held reply go, so the steer itself must have ended
    // that model call.
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));
    server.release();

    // The text of the interrupted reply is missing here: the turn shows the steer first and then
    // the second reply.
    EXPECT_EQ(turn->kinds(), (QStringList{"steer", "text", "done"}));
    EXPECT_EQ(turn->events[0].content(), QStringLiteral("also make it blue"));
    // The correction is added to the request and does not replace it, so the original task stays
    // in view.
    EXPECT_EQ(loop.host().request(), QStringLiteral("tidy the notes\nUser correction: also make it blue"));
    // The correction counts as the person's own words for the rest of the run.
    EXPECT_EQ(tools->devices().personsMessages(), (QStringList{"tidy the notes", "also make it blue"}));
    const auto users = messagesWithRole("user");
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(fromStd(users[1]["content"].get<std::string>()),
              QStringLiteral("[The user sent this WHILE you were working — it is newer than everything above and "
                             "overrides it where they conflict]\nalso make it blue"));
    // The request note changed with the correction and stands once.
    int notes = 0;
    for (const Json &m : *transcript) notes += m.value("_zqRequest", false) ? 1 : 0;
    EXPECT_EQ(notes, 1);
}

TEST_F(LocalAgentLoopTest, APlainStopWordAmongTheSteersEndsTheTurnWithTheTypedStop) {
    tools->honourStop = false;
    product.modelRoute().stream(ModelEvents().toolCall(QStringLiteral("p1"), "python", Json::object()).done().stream());
    QList<Json> stopCalls;
    // typedStopTool() gives a reference to a shared function, so the old value is kept here and
    // put back once the turn is over.
    auto saved = typedStopTool();
    typedStopTool() = [&](RunContext, DeviceTools *, QString tool, Json arguments) -> QCoro::Task<Json> {
        stopCalls << Json{{"tool", toStd(tool)}, {"arguments", arguments}};
        // The answer has no "say", and the turn ends as "stopped". Where the stop tool does answer
        // with "say", as in the loop card test below, the turn ends as "done" with those words.
        co_return Json::object();
    };
    LocalAgentLoop loop(tools);
    const auto turn = start(loop);
    ASSERT_TRUE(waitUntil([&] { return tools->hanging != nullptr; }));
    // Both wait at the start of the next round: the stop wins and the other is dropped.
    loop.steer(QStringLiteral("make it green"));
    loop.steer(QStringLiteral("Stop it now"));
    tools->hanging->setValue(Json{{"success", true}});
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));
    typedStopTool() = saved;

    EXPECT_EQ(turn->kinds(), (QStringList{"tool_start:python", "tool_result:python", "steer", "stopped"}));
    // The single steer event is the stop, although it was sent second; "make it green" leaves no
    // event.
    EXPECT_EQ(turn->events[2].content(), QStringLiteral("Stop it now"));
    // The stop is acted on before the next model call, so the one request is the call that asked
    // for "python".
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 1);
    ASSERT_EQ(stopCalls.size(), 1);
    EXPECT_EQ(stopCalls[0]["tool"], "activity_run");
    EXPECT_EQ(stopCalls[0]["arguments"]["action"], "stop");
    EXPECT_EQ(stopCalls[0]["arguments"]["detail"], "The person typed \"Stop it now\" while it was being made.");
    // A stop word is no correction of the task, so the request stays as the person first put it.
    EXPECT_EQ(loop.host().request(), QStringLiteral("tidy the notes"));
    ASSERT_TRUE(loop.host().cutShort());
    EXPECT_TRUE(loop.host().cutShort()->byPerson);
}

TEST_F(LocalAgentLoopTest, StoppingTheTurnDuringAToolRunsItsStopHandlerAndDrainsTheLateResult) {
    product.modelRoute().stream(ModelEvents()
                                    .toolCall(QStringLiteral("p1"), "python", Json::object())
                                    .toolCall(QStringLiteral("p2"), "edit", Json::object())
                                    .done()
                                    .stream());
    LocalAgentLoop loop(tools);
    auto cancel = platform::CancellationToken::create();
    LocalAgentLoop::RunOptions options;
    options.cancel = cancel;
    const auto turn = start(loop, options);
    ASSERT_TRUE(waitUntil([&] { return tools->hanging != nullptr; }));
    // The turn finishes although the tool has not answered: the cancel ends the wait for the
    // result, not the tool's coroutine.
    cancel->cancel();
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));

    EXPECT_EQ(tools->stopHandled, 1);
    // "edit" was asked for in the same reply but never started, so it has no event at all.
    EXPECT_EQ(turn->kinds(), (QStringList{"tool_start:python", "tool_result:python", "stopped"}));
    EXPECT_EQ((*turn->events[1].data())["stopped_by_user"], true);
    // The step honoured the stop, so nothing may still finish.
    EXPECT_FALSE(turn->events[1].data()->contains("may_still_finish"));
    EXPECT_EQ(tools->calls, QStringList{"python"});
    const auto results = messagesWithRole("tool");
    // The call that did not run still gets a tool message, so both calls of the reply have an
    // answer in the transcript.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(fromStd(results[1]["content"].get<std::string>()),
              R"({"error":"The user stopped the turn before this ran.","success":false})");

    // The tool answers after all: its result is dropped, the turn and transcript stay as they are.
    const size_t size = transcript->size();
    tools->hanging->setValue(Json{{"success", true}});
    // Gives whatever the late answer wakes a chance to run before the sizes are compared; without
    // it the check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript->size(), size);
    EXPECT_EQ(turn->events.size(), 3u);
    ASSERT_TRUE(loop.host().cutShort());
    EXPECT_TRUE(loop.host().cutShort()->byPerson);
    EXPECT_FALSE(loop.isRunning());
}

// Uses stopCurrentTool() instead of the turn's cancel token: the step ends with a result of its
// own and the loop asks the model again.
TEST_F(LocalAgentLoopTest, StoppingOnlyTheToolLetsTheTurnGoOn) {
    tools->honourStop = false;
    product.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("p1"), "python", Json::object()).done().stream())
        .stream(ModelEvents().text("Skipped that step.").done().stream());
    LocalAgentLoop loop(tools);
    // No tool is running yet, so there is nothing to stop and the call says so.
    EXPECT_FALSE(loop.stopCurrentTool());
    const auto turn = start(loop);
    ASSERT_TRUE(waitUntil([&] { return tools->hanging != nullptr; }));
    EXPECT_TRUE(loop.stopCurrentTool());
    // The step was stopped by the call before, so a second stop finds none left.
    EXPECT_FALSE(loop.stopCurrentTool());
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));
    // The tool's coroutine is still suspended after the turn; the value lets it run to its end.
    tools->hanging->setValue(Json{{"success", true}});

    EXPECT_EQ(tools->stopHandled, 0);
    EXPECT_EQ(turn->kinds(), (QStringList{"tool_start:python", "tool_result:python", "text", "done"}));
    // Nothing honoured the stop: the step may still finish on its own.
    EXPECT_EQ((*turn->events[1].data())["may_still_finish"], true);
}

TEST_F(LocalAgentLoopTest, TheRoundLimitEndsTheTurnAndTheLastRoundOffersNoTools) {
    // The one queued reply answers both rounds, so the model asks for "edit" each time and never
    // finishes by itself.
    product.modelRoute().stream(ModelEvents().toolCall(QStringLiteral("e"), "edit", Json{{"n", 1}}).done().stream());
    LocalAgentLoop::Options options;
    // With a limit of 2 the first round runs its tool, and the second is the last and is sent
    // without tools.
    options.maxIterations = 2;
    LocalAgentLoop loop(tools, options);
    const auto turn = runTurn(loop);

    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_FALSE(toolNames(bodies[0]).isEmpty());
    // The body may leave "tools" out or send an empty list; either way nothing is offered.
    EXPECT_FALSE(bodies[1].contains("tools") && !bodies[1]["tools"].empty());
    // The call of the last round was not offered, so it did not run.
    EXPECT_EQ(tools->calls, QStringList{"edit"});
    EXPECT_EQ(turn->last().kind(), "error");
    EXPECT_EQ(turn->last().content(),
              QStringLiteral("I worked through 2 rounds without finishing. Tell me what to focus on and I will pick it up from here."));
    ASSERT_TRUE(loop.host().cutShort());
    // A limit also cuts the turn short, but it must not be taken for a stop by the person.
    EXPECT_FALSE(loop.host().cutShort()->byPerson);
}

TEST_F(LocalAgentLoopTest, ALongTranscriptIsCondensedBeforeTheModelCall) {
    transcript->clear();
    const std::string filler(2000, 'x');
    // Makes 150 pairs of messages with about 2000 characters each, some 600,000 characters in all.
    // With the closing question that is 301 messages, the number the sent body has to stay below.
    for (int i = 0; i < 150; ++i) {
        transcript->push_back(Json{{"role", "user"}, {"content", "question " + std::to_string(i) + " " + filler}});
        transcript->push_back(Json{{"role", "assistant"}, {"content", "answer " + std::to_string(i) + " " + filler}});
    }
    transcript->push_back(Json{{"role", "user"}, {"content", "sum it up"}});
    product.modelReply(ModelEvents().text("Summed.").done());
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    ASSERT_EQ(turn->kinds().first(), "compacted");
    EXPECT_TRUE(turn->events[0].content()->startsWith(QStringLiteral("Condensed ")));
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_LT(bodies[0]["messages"].size(), 301u);
    // The sizes are equal because the shared transcript itself was condensed, not just a copy made
    // for the request.
    EXPECT_EQ(bodies[0]["messages"].size(), transcript->size());
    // The newest request survives the condensing.
    bool kept = false;
    for (const Json &m : bodies[0]["messages"]) kept = kept || m.value("content", std::string()) == "sum it up";
    EXPECT_TRUE(kept);
    EXPECT_EQ(turn->last().kind(), "done");
}

TEST_F(LocalAgentLoopTest, TenFailedStepsInARowStopTheTurn) {
    ModelEvents failing;
    // The index in the arguments makes the calls differ from one another, so each counts as a step
    // of its own.
    for (int i = 0; i < 11; ++i) failing.toolCall(QStringLiteral("f%1").arg(i), "edit", Json{{"fail", true}, {"i", i}});
    product.modelReply(failing.done());
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    // Eleven calls were asked for and the tenth failure ends the turn, so the last one never runs.
    // It still gets its tool message, which makes eleven of those.
    EXPECT_EQ(tools->calls.size(), 10);
    EXPECT_EQ(turn->last().kind(), "error");
    EXPECT_EQ(turn->last().content(),
              QStringLiteral("Stopped after 10 failed steps in a row. Last error: disk 42 is full"));
    EXPECT_EQ(messagesWithRole("tool").size(), 11);
}

// Three ends are possible: an editor that started finishes the turn at once, a refused permission
// ends it as an error, and an answer that it is no editor job goes back to the model. The last
// part covers a failure that gets one repair.
TEST_F(LocalAgentLoopTest, EditorHandoffsEndTheTurnOrAreRepairedOnce) {
    struct Case {
        const char *label;
        Json answer;  // null: the editor starts
        QStringList kinds;
        int modelCalls;
    };
    const Case cases[] = {
        {"started", nullptr, {"tool_start:ask_editor", "tool_result:ask_editor", "done"}, 1},
        {"permission refused",
         Json{{"success", false}, {"error", "You do not have permission to edit this document."}},
         {"tool_start:ask_editor", "tool_result:ask_editor", "error"},
         1},
        {"not an editor job",
         Json{{"success", false}, {"error", "Not an editor job: use image_generation."}},
         {"tool_start:ask_editor", "tool_result:ask_editor", "text", "done"},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own server, so the count of model calls starts at zero and no queued
        // reply is left over from the case before.
        FakeServer caseServer;
        test::ProductServerStandIn caseProduct(caseServer);
        EnvConfig::ScopedOverride caseOrigin(caseServer.baseUrl().toString(), std::nullopt);
        Json arguments{{"editor", "board"}, {"doc_id", "board_0123456789"}};
        if (!c.answer.is_null()) arguments["answer"] = c.answer;
        caseProduct.modelRoute()
            .stream(ModelEvents().toolCall(QStringLiteral("a1"), "ask_editor", arguments).done().stream())
            .stream(ModelEvents().text("Made it here instead.").done().stream());
        // A new transcript keeps the hand-off of one case out of the next.
        transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "update the board"}}}));
        LocalAgentLoop loop(tools);
        const auto turn = runTurn(loop);
        EXPECT_EQ(turn->kinds(), c.kinds);
        EXPECT_EQ(int(caseServer.requestsTo("POST", test::ProductServerStandIn::InferencePath).size()), c.modelCalls);
        if (c.answer.is_null()) {
            // The expected text is built from the same result with the product's own function, so
            // the test does not fix its wording; the check after it makes sure that it is not
            // empty.
            const QList<Json> results{*turn->events[1].data()};
            EXPECT_EQ(turn->last().content(), EditorHandoffOutcome::editorHandoffSummary(results, "update the board"));
            EXPECT_FALSE(turn->last().content()->isEmpty());
        }
    }
    // A hand-off failure that a retry can mend gets one corrected try.
    FakeServer caseServer;
    test::ProductServerStandIn caseProduct(caseServer);
    EnvConfig::ScopedOverride caseOrigin(caseServer.baseUrl().toString(), std::nullopt);
    // The same failing call is sent twice. The first failure adds the repair message and leads to
    // a second model call; the second failure ends the turn with an error.
    const Json failing{{"editor", "image"}, {"answer", {{"success", false}, {"error", "doc_id is missing"}}}};
    caseProduct.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("a1"), "ask_editor", failing).done().stream())
        .stream(ModelEvents().toolCall(QStringLiteral("a2"), "ask_editor", failing).done().stream());
    transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "fix the picture"}}}));
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);
    EXPECT_EQ(caseServer.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 2);
    int repairs = 0;
    for (const Json &m : *transcript)
        repairs += fromStd(m.value("content", std::string())).startsWith(QStringLiteral("An ask_editor handoff did not start")) ? 1 : 0;
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(turn->last().kind(), "error");
}

TEST_F(LocalAgentLoopTest, CreditsEndTheTurnAndTheNextTurnHearsOfIt) {
    LocalAgentLoop::Options options;
    options.maxCredits = 5;
    LocalAgentLoop loop(tools, options);
    int calls = 0;
    loop.setModelCall([&calls](InferenceRequest) -> QCoro::Task<InferenceResult> {
        InferenceResult r;
        ++calls;
        // 5.5 is above the limit of 5 from the first call on. The call that came with that reply
        // is still run, and the turn ends after its result.
        r.creditsCharged = 5.5;
        r.toolCalls.append({QStringLiteral("c%1").arg(calls), QStringLiteral("edit"), Json{{"n", calls}}});
        co_return r;
    });
    auto ledger = RunFailureLedger::create();
    LocalAgentLoop::RunOptions run;
    run.context = RunContext().withFailureLedger(ledger);
    auto turn = runTurn(loop, run);
    EXPECT_EQ(turn->kinds(), (QStringList{"usage", "tool_start:edit", "tool_result:edit", "error"}));
    EXPECT_EQ(turn->events[0].credits(), 5.5);
    EXPECT_EQ(turn->last().content(), LocalAgentLoop::creditLimitMessage(5.5, 5));
    // Reaching the loop's own limit is not written to the ledger, unlike the refusal for missing
    // credits further down.
    EXPECT_FALSE(ledger->turnFailure.has_value());

    // The next turn, and only that one, starts with the note of the turn that ended early.
    loop.setModelCall([](InferenceRequest) -> QCoro::Task<InferenceResult> {
        throw InsufficientCreditsException(3.0, std::nullopt, std::nullopt);
        // Never reached, but it makes the lambda a coroutine, so the exception travels in the task
        // and is not thrown out of the call itself.
        co_return InferenceResult();
    });
    // Built with the product's own function, so noteCount() can compare whole messages.
    const QString note = unfinishedNote(QStringLiteral("tidy the notes"), {}, false);
    const auto noteCount = [&] {
        int n = 0;
        for (const Json &m : *transcript) n += fromStd(m.value("content", std::string())) == note ? 1 : 0;
        return n;
    };
    // The same loop and ledger serve all four turns, so each turn can learn how the one before it
    // ended.
    turn = runTurn(loop, run);
    EXPECT_EQ(noteCount(), 1);
    EXPECT_EQ(turn->kinds(), QStringList{"error"});
    EXPECT_EQ(turn->last().content(),
              QStringLiteral("Not enough credits to run the agent (you have 3), so this turn has stopped. Nothing will "
                             "continue on its own: top up, then continue the task (or send your message again) to pick "
                             "it up from here."));
    ASSERT_TRUE(ledger->turnFailure.has_value());
    EXPECT_EQ(ledger->turnFailure->code, QStringLiteral("credits"));

    loop.setModelCall([](InferenceRequest) -> QCoro::Task<InferenceResult> {
        InferenceResult r;
        r.content = QStringLiteral("Back.");
        co_return r;
    });
    turn = runTurn(loop, run);
    EXPECT_EQ(turn->last().kind(), "done");
    // One note from the credit refusal's turn; none added for a turn that finished.
    EXPECT_EQ(noteCount(), 2);
    turn = runTurn(loop, run);
    EXPECT_EQ(noteCount(), 2);
}


// Four calls lead to two pictures: c0 only loads the group, c1 runs, c2 is refused although its
// prompt differs, and c3 runs because it sets "another".
TEST_F(LocalAgentLoopTest, ASecondPictureInOneTurnIsRefusedUnlessAnotherIsAsked) {
    auto picture = [](const char *id, Json args) {
        return ModelEvents().toolCall(QString::fromLatin1(id), "image_generation", std::move(args)).done().stream();
    };
    product.modelRoute()
        .stream(picture("c0", Json{{"prompt", "a fox"}}))  // its group is not loaded yet: loads it
        .stream(picture("c1", Json{{"prompt", "a fox"}}))
        .stream(picture("c2", Json{{"prompt", "a fox, bluer"}}))
        .stream(picture("c3", Json{{"prompt", "a cat"}, {"another", true}}))
        .stream(ModelEvents().text("Two pictures.").done().stream());
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop, {});

    EXPECT_EQ(tools->calls, (QStringList{"image_generation", "image_generation"})) << "the second picture never ran";
    const auto results = messagesWithRole("tool");
    ASSERT_EQ(results.size(), 4);
    const Json refused = parseJson(QByteArray::fromStdString(results[2]["content"].get<std::string>()));
    // The default is the opposite of what is expected, here and for the last result, so a missing
    // "success" fails the check.
    EXPECT_EQ(refused.value("success", true), false);
    EXPECT_TRUE(QString::fromStdString(refused.value("error", std::string())).startsWith("One picture per request"));
    EXPECT_EQ(parseJson(QByteArray::fromStdString(results[3]["content"].get<std::string>())).value("success", false), true);
    EXPECT_EQ(turn->last().content(), QStringLiteral("Two pictures."));
}

} // namespace

TEST_F(LocalAgentLoopTest, TheRunTellsTheDeviceToolsWhoSpokeAndWhetherOutsideWordsWereRead) {
    *transcript = Json::array({Json{{"role", "user"}, {"content", "sort my photos"}},
                               Json{{"role", "assistant"}, {"content", "Which folder?"}},
                               Json{{"role", "user"}, {"content", "the holiday one"}}});
    product.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("f1"), "fetch_page", Json{{"url", "https://example.org"}}).done().stream())
        .stream(ModelEvents().text("Sorted.").done().stream());
    LocalAgentLoop loop(tools);
    LocalAgentLoop::RunOptions options;
    options.context = RunContext().withConversationId(QStringLiteral("chat-1"));
    // These words already stand in the transcript as the last user message; trimmed, they must not
    // be listed a second time.
    options.personMessage = QStringLiteral("  the holiday one ");
    runTurn(loop, options);

    const DeviceTools &devices = tools->devices();
    EXPECT_EQ(devices.personsMessages(), (QStringList{"sort my photos", "the holiday one"}));
    EXPECT_EQ(devices.lastAgentText(), QStringLiteral("Which folder?"));
    EXPECT_EQ(devices.personMessage(), QStringLiteral("the holiday one"));
    // The manual clock has not moved since the turn began, so the present time is also the time of
    // the stamp.
    const QString stamp = QString::number(platform::Clock::current().now().micros());
    EXPECT_EQ(devices.runStamp(), stamp);
    // fetch_page is the one tool this turn called, so reading the page is what set the flag.
    EXPECT_TRUE(devices.outsideWordsSeen);
    // Every model call names the turn's run.
    for (const Json &body : sentBodies()) EXPECT_EQ(fromStd(body["turn_run"].get<std::string>()), "turn_chat-1_" + stamp);

    // A new conversation forgets all of it.
    loop.newConversation();
    // `devices` is a reference, so it shows the reset without being fetched again.
    EXPECT_FALSE(devices.outsideWordsSeen);
    EXPECT_TRUE(devices.personsMessages().isEmpty());
}

TEST_F(LocalAgentLoopTest, AClaimedTurnTakesTheClaimingAnswerAndASubAgentLeavesTheRunAlone) {
    product.modelRoute()
        .stream(ModelEvents().text("On it.").done().stream())
        .stream(ModelEvents().text("Sub done.").done().stream());
    {
        LocalAgentLoop loop(tools);
        LocalAgentLoop::RunOptions options;
        options.personMessage = QStringLiteral("typed words");
        // In a claimed turn the person's answer, trimmed, counts as their words, and the typed
        // message given above is not used: personMessage() stays empty.
        options.context = RunContext().withClaimId(QStringLiteral("claim-1")).withPersonAnswer(QStringLiteral(" yes, go "));
        runTurn(loop, options);
    }
    EXPECT_EQ(tools->devices().personMessage(), QString());
    EXPECT_EQ(tools->devices().personsMessages(), (QStringList{"tidy the notes", "yes, go"}));

    const QString stamp = tools->devices().runStamp();
    // Moves time on by five seconds, so a stamp taken by the next loop would differ from the saved
    // one.
    clock->advance(std::chrono::seconds(5));
    LocalAgentLoop::Options sub;
    // Excluding "task" makes this a sub-agent's loop, which must keep the stamp of the run it
    // works for.
    sub.excludeTools = {QStringLiteral("task")};
    LocalAgentLoop subLoop(tools, sub);
    runTurn(subLoop);
    EXPECT_EQ(tools->devices().runStamp(), stamp);
}

TEST_F(LocalAgentLoopTest, LinkedJobsAreReadFromTheSignedInPersonsJobDocuments) {
    test::CloudAdmin admin{project.db()};
    admin.set(QStringLiteral("users/u1/agent_jobs/job-1"), platform::cloud::CloudMap::fromJson(Json{{"status", "done"}}));
    admin.set(QStringLiteral("users/u2/agent_jobs/job-2"), platform::cloud::CloudMap::fromJson(Json{{"status", "done"}}));
    // This document does exist, so its absence from the answer shows that an id with slashes is
    // not followed into deeper collections.
    admin.set(QStringLiteral("users/u1/agent_jobs/job-3/x/y"), platform::cloud::CloudMap::fromJson(Json{{"status", "odd"}}));
    const QStringList ids{"job-1", "job-2", "job-3/x/y", "missing"};

    const QHash<QString, Json> states = runTask(TodoTree::readLinkedJobs()(ids));
    // One of the four ids is left: job-2 belongs to another user, job-3/x/y is no plain id, and
    // "missing" has no document.
    EXPECT_EQ(states.keys(), QStringList{"job-1"});
    EXPECT_EQ(states.value("job-1")["status"], "done");

    runTask(project.auth().signOut());
    // With nobody signed in there is no person to read for, and the answer is empty instead of an
    // error.
    EXPECT_TRUE(runTask(TodoTree::readLinkedJobs()(ids)).isEmpty());
}

// The typed stop function is not replaced here, so the stop goes through to the scripted runner
// and shows up in its calls.
TEST_F(LocalAgentLoopTest, ATypedStopAsksTheToolDispatcherToStopTheLoopRunsCard) {
    product.modelRoute().stream(ModelEvents().text("Working").editStream().hold());
    LocalAgentLoop loop(tools);
    LocalAgentLoop::RunOptions options;
    // The card to stop is taken from the thread's name: chat_run_lp_abc_20261216T1200 gives
    // lp_abc.
    options.context = RunContext().withConversationId(QStringLiteral("chat_run_lp_abc_20261216T1200"));
    const auto turn = start(loop, options);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size() == 1; }));
    loop.steer(QStringLiteral("stop"));
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));
    server.release();

    EXPECT_EQ(turn->kinds(), (QStringList{"steer", "done"}));
    EXPECT_EQ(turn->last().content(), QStringLiteral("I stopped the card."));
    ASSERT_EQ(tools->calls, QStringList{"activity_run"});
    EXPECT_EQ(tools->arguments[0]["action"], "stop");
    EXPECT_EQ(tools->arguments[0]["activity_id"], "lp_abc");
    EXPECT_EQ(tools->arguments[0]["detail"], "The person typed \"stop\" while it was being made.");
}

TEST_F(LocalAgentLoopTest, AnAdsCardHoldsTheStepUntilThePersonAnswersIt) {
    LocalAgentLoop loop(tools);
    const auto turn = startAdsCard(loop, QStringLiteral("Your campaign is made."));
    // The waiting result has been shown but the second model call has not been sent, so the step
    // is still held by the card.
    EXPECT_FALSE(turn->finished);
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 1);

    test::CloudAdmin admin{project.db()};
    // Stands in for the person's tap: the loop learns the outcome from the card's document, under
    // the signed-in user and the card id the tool gave.
    admin.set(QStringLiteral("users/u1/action_required_events/ads_0123456789ab"),
              platform::cloud::CloudMap::fromJson(Json{{"status", "approved"}, {"adsState", "done"}, {"adsResult", "One campaign"}}));
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));

    EXPECT_EQ(turn->kinds(), (QStringList{"tool_start:load_tools", "tool_result:load_tools", "tool_start:ads_management",
                                          "tool_result:ads_management", "tool_result:ads_management", "text", "done"}));
    // Index 3 is the waiting result and index 4 the settled one; both belong to the same call.
    const Json &settled = *turn->events[4].data();
    EXPECT_EQ(settled["done"], true);
    EXPECT_EQ(settled["approved_by_card"], "ads_0123456789ab");
    // The model read the card's outcome, not the waiting result.
    const auto results = messagesWithRole("tool");
    // The ads call has two result events but one tool message, so the outcome took the place of
    // the waiting result.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(parseJson(QByteArray::fromStdString(results[1]["content"].get<std::string>()))["summary"], "One campaign");
}

TEST_F(LocalAgentLoopTest, WritingInsteadOfTappingTheAdsCardEndsTheWait) {
    LocalAgentLoop loop(tools);
    const auto turn = startAdsCard(loop, QStringLiteral("Changed the audience."));
    EXPECT_TRUE(loop.steer(QStringLiteral("use a younger audience")));
    // The clock moves only by hand, so the test pushes it on for the wait to notice the message.
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return turn->finished; }));

    const Json &settled = *turn->events[4].data();
    EXPECT_EQ(settled["still_waiting_for_tap"], true);
    EXPECT_TRUE(fromStd(settled["message"].get<std::string>()).startsWith("They wrote to you instead"));
    // The steer comes after the settled result: the held step is closed first, and then the
    // message goes into the next round.
    EXPECT_EQ(turn->kinds().mid(5), (QStringList{"steer", "text", "done"}));
}

TEST_F(LocalAgentLoopTest, AStuckLinkedInStepGetsSixBrowserCallsThenTheGiveUpWords) {
    ModelEvents reply;
    reply.toolCall(QStringLiteral("g1"), "load_tools", Json{{"group", "social"}});
    // The id is given here as a full URN, while the refusal further down names it as "123", the
    // part after the last colon.
    reply.toolCall(QStringLiteral("l1"), "linkedin_sponsor_browser", Json{{"campaign_id", "urn:li:sponsoredCampaign:123"}});
    // Seven calls are one more than the stuck step allows. The step number makes each of them
    // different, so none is answered from the cache.
    for (int i = 0; i < 7; ++i) reply.toolCall(QString("b%1").arg(i), "browse", Json{{"step", i}});
    product.modelRoute()
        .stream(reply.done().stream())
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("c1"), "ads_management",
                              Json{{"action", "confirm_personal_post"}, {"campaign_id", "123"}, {"give_up", true}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("I could not add it.").done().stream());
    QList<QString> closedFor;
    // The browser object is shared by the whole process, so the test sets what was left open
    // directly, without a real posting.
    SocialPostBrowser::instance().setLeftOpen(SocialPostBrowser::LeftOpen{QStringLiteral("Ava"), QStringLiteral("av1"), {}});
    SocialPostBrowser::instance().setCloseTabsOpenedSinceForTesting(
        [&](std::set<qint64>, QString avatar, QString) -> QCoro::Task<int> {
            closedFor << avatar;
            co_return 2;
        });
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    ASSERT_EQ(tools->calls.count("browse"), 6);
    // Index 0 is the LinkedIn call that got stuck, made before the takeover began; the six browser
    // calls after it carry the flag.
    EXPECT_EQ(tools->takeover.mid(1, 6), QList<bool>(6, true));
    EXPECT_FALSE(tools->takeover[0]);
    const Json &refused = *turn->events[17].data();
    EXPECT_EQ(turn->events[17].name(), QStringLiteral("browse"));
    EXPECT_EQ(refused["not_run"], true);
    EXPECT_TRUE(fromStd(refused["error"].get<std::string>())
                    .startsWith("Not run: the stuck LinkedIn step has had its tries on the page. Now call ads_management "
                                "confirm_personal_post {\"campaign_id\": \"123\", \"give_up\": true}"));
    // Confirming the post closes what the posting browser left open.
    ASSERT_TRUE(waitUntil([&] { return !closedFor.isEmpty(); }));
    EXPECT_EQ(closedFor, QList<QString>{"Ava"});
    EXPECT_FALSE(SocialPostBrowser::instance().leftOpen().has_value());
    EXPECT_EQ(turn->last().kind(), "done");
}

TEST_F(LocalAgentLoopTest, AFailedAdsCardIsNotServedAgainFromTheCache) {
    product.modelRoute()
        .stream(asksForACampaign())
        .stream(ModelEvents().toolCall(QStringLiteral("a2"), "ads_management", Json{{"action", "create_campaign"}}).done().stream())
        .stream(ModelEvents().text("It did not go through.").done().stream());
    test::CloudAdmin admin{project.db()};
    // Written before the turn starts, so the card already has its outcome when the loop begins to
    // wait for it.
    admin.set(QStringLiteral("users/u1/action_required_events/ads_0123456789ab"),
              platform::cloud::CloudMap::fromJson(Json{{"status", "approved"}, {"adsState", "failed"}, {"adsError", "Budget too low"}}));
    LocalAgentLoop loop(tools);
    const auto turn = runTurn(loop);

    // The second identical call ran again instead of getting the first call's waiting result.
    EXPECT_EQ(tools->calls.count("ads_management"), 2);
    // "_repeat" marks an answer from the cache, as in the test of repeated edits; none of these
    // results may have it.
    for (const Json &m : messagesWithRole("tool"))
        EXPECT_FALSE(parseJson(QByteArray::fromStdString(m["content"].get<std::string>())).contains("_repeat"));
    EXPECT_EQ(turn->last().kind(), "done");
}

TEST(LocalToolRunner, ToolMessagesAreCutAtTwentyFourThousandCharacters) {
    ScriptedTools tools;
    // {"t":"…"} is 8 characters around the text.
    const auto result = [](int length) { return Json{{"t", std::string(size_t(length - 8), 'x')}}; };
    EXPECT_EQ(tools.encodeToolResult(result(24000)), dumpJson(result(24000)).toStdString());
    // One character over the limit: the first 24000 are kept as they are, and the note after them
    // counts the one that was dropped.
    const QString cut = QString::fromStdString(tools.encodeToolResult(result(24001)));
    EXPECT_EQ(cut.left(24000), QString::fromUtf8(dumpJson(result(24001))).left(24000));
    EXPECT_EQ(cut.mid(24000), QStringLiteral("\n…[truncated 1 characters. Narrow the request — a smaller range, a tighter pattern.]"));
    // Non-ASCII text stays as it is and counts in UTF-16 units.
    EXPECT_EQ(tools.encodeToolResult(Json{{"t", "é"}}), "{\"t\":\"é\"}");
}
