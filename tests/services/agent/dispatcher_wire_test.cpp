#include "services/chat_side/side_fixture.h"

#include "platform/json_fields.h"
#include "product_server_stand_in.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/web_client.h"
#include "services/avatar/current_avatar_service.h"
#include "cloud_admin.h"
#include "platform/registry/registry.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using test::keysOf;
using test::runTask;

// The dispatcher's server, website and editor routes against the fake product server and
// website: what goes over the wire and what comes back to the model.

namespace {

// The failure names the device tool, so a misrouted call shows up in the answer the test compares,
// not just in the counter.
class QuietDevices : public DeviceTools {
public:
    int calls = 0;
    QCoro::Task<DeviceToolResult> execute(QString tool, Json, Progress, ExecuteOptions) override {
        ++calls;
        co_return DeviceToolResult::failed("unexpected device tool " + tool);
    }
};

Json failed(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

class WiredDispatcherTest : public test::SideServiceTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<QuietDevices> devices = std::make_shared<QuietDevices>();
    LocalToolDispatcher dispatcher{devices};
    // Signing in comes first because these routes answer "You are signed out." without it. With no
    // current avatar, a tool's avatar has to come from its arguments or from the active agent,
    // "primary".
    void SetUp() override {
        signIn();
        dispatcher.delegates().currentAvatarId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        dispatcher.delegates().activeAgentId = [] { return QStringLiteral("primary"); };
        dispatcher.capabilities().editorHostDevice = []() -> QCoro::Task<QString> { co_return QString(); };
    }

    Json run(const QString &name, Json arguments, const QString &conversationId = QStringLiteral("c1"),
             RunContext context = {}) {
        LocalToolRunner::CallHooks hooks;
        if (!context.has(RunContext::kRunConversationId)) context = context.withConversationId(conversationId);
        return runTask(dispatcher.runLocalTool(std::move(context), name, std::move(arguments), std::move(hooks)));
    }

    // Returns a copy, so it stays usable after later runs add requests. At least one request must
    // have been recorded, since constLast needs a non-empty list.
    test::RecordedRequest last() const { return server.requests().constLast(); }

    // Every request the agent's client sends carries the person's token and the actor header.
    void expectAgentHeaders(const test::RecordedRequest &request) {
        EXPECT_EQ(bearerUid(request.header("Authorization")), QStringLiteral("ann")) << request.path.toStdString();
        EXPECT_EQ(request.header("X-Quarnhold-Actor"), "agent") << request.path.toStdString();
    }
};

} // namespace

TEST_F(WiredDispatcherTest, TheSharedClientActsForTheAgentAtTheConfiguredBases) {
    EXPECT_TRUE(dispatcher.web().actAsAgent());
    EXPECT_EQ(dispatcher.web().serverBase(), server.baseUrl().toString());
    // Compares addresses: web() has to hand out the same client each time, not a fresh one per
    // call.
    EXPECT_EQ(&dispatcher.web(), &dispatcher.web());
}

TEST_F(WiredDispatcherTest, ServerToolsSendTheCallContextAndUnwrapTheEnvelope) {
    // Has to run before the tool call: it supplies the person's message and the run stamp that the
    // request body is checked against below.
    devices->beginRun(QString(), QStringLiteral("how did my posts do?"), {QStringLiteral("how did my posts do?")});
    devices->outsideWordsSeen = true;
    // Two replies in a queue: the first run gets the nested envelope, the second gets the 500.
    server.on("POST", "/api/agent/tools/get_recent_posts/execute")
        .reply(200, R"({"success":true,"result":{"success":true,"data":{"posts":[{"id":"p1"}]}}})")
        .reply(500, QByteArray("boom"));

    // Only the inner "data" comes back, without either "success" flag of the envelope. The avatar
    // id is trimmed and moves from the arguments to the top level of the body, which leaves just
    // "limit" in "arguments".
    EXPECT_EQ(run("get_recent_posts", Json{{"avatar_id", " av_1 "}, {"limit", 3}}),
              Json({{"posts", Json::array({Json{{"id", "p1"}}})}}));
    const auto request = last();
    EXPECT_EQ(request.path, "/api/agent/tools/get_recent_posts/execute");
    expectAgentHeaders(request);
    const Json body = request.json();
    // Compares the whole key list, so an extra key fails the test as much as a missing one.
    EXPECT_EQ(keysOf(body), QStringList({"turn_run", "untrusted", "person_message", "intent_messages", "conversation_id",
                                         "arguments", "avatar_id"}));
    // Without an activity on the context, the run is named from the conversation and the device
    // run stamp: "turn_" + "c1" + "_" + stamp.
    EXPECT_EQ(json::string(body, "turn_run"), "turn_c1_" + devices->runStamp());
    EXPECT_EQ(body["person_message"], "how did my posts do?");
    EXPECT_EQ(body["arguments"], Json({{"limit", 3}}));
    EXPECT_EQ(body["avatar_id"], "av_1");

    // A body that is not JSON is quoted as it stands after the status code.
    EXPECT_EQ(run("get_recent_posts", Json{{"avatar_id", "av_1"}}),
              failed("Quarnhold could not run get_recent_posts (500): boom"));
}

TEST_F(WiredDispatcherTest, CardDrawingServerToolsSendTheirMetadataAndTheRunsCard) {
    // No reply is scripted for this path because only the outgoing request is checked. The context
    // carries an activity id this time, so "turn_run" is that id and not the "turn_" form.
    run("ads_management", Json{{"action", "promote_media"}, {"avatar_id", "av_1"}}, QStringLiteral("c2"),
        RunContext().withActivityId(QStringLiteral("act_run")));
    const Json body = last().json();
    EXPECT_EQ(last().path, "/api/agent/tools/ads_management/execute");
    EXPECT_EQ(body["turn_run"], "act_run");
    EXPECT_EQ(body["metadata"], Json({{"conversation_id", "c2"}, {"draws_cards", true}, {"runs_device_steps", true}}));
    EXPECT_EQ(body["arguments"], Json({{"action", "promote_media"}}));

    // Astrology runs for the active agent, with no metadata.
    run("astrology", Json{{"question", "today"}});
    EXPECT_EQ(last().json()["avatar_id"], "primary");
    EXPECT_FALSE(last().json().contains("metadata"));
}

TEST_F(WiredDispatcherTest, WebsiteToolsKeepTheCoordinatorThatPublishingFollows) {
    // The activity id in this reply is what the later publish call must send, because both runs
    // use conversation c9.
    server.on("POST", "/api/agent/server-tools/activity_run/execute")
        .reply(200, R"({"success":true,"result":{"data":{"activity_id":" act_1 "}}})");
    const Json started = run("activity_run", Json{{"action", "start"}, {"title", "Launch"}}, QStringLiteral("c9"));
    // The model sees the id with its spaces; only the copy kept for publishing is trimmed. This
    // route also adds "success", which the answer of get_recent_posts does not get.
    EXPECT_EQ(started, Json({{"activity_id", " act_1 "}, {"success", true}}));
    auto request = last();
    EXPECT_EQ(request.path, "/api/agent/server-tools/activity_run/execute");
    expectAgentHeaders(request);
    // Server tools carry the conversation under both spellings, while the website tool further
    // down sends only "conversation_id".
    EXPECT_EQ(keysOf(request.json()), QStringList({"conversation_id", "arguments", "conversationId"}));
    EXPECT_EQ(request.json()["arguments"], Json({{"action", "start"}, {"title", "Launch"}}));

    server.on("POST", "/api/agent/website-tools/publish/execute").reply(200, R"({"awaiting_approval":true})");
    // The model gave no action, so "publish_video" is filled in. A reply that awaits approval
    // still counts as a success, with a "status" that tells the two apart.
    EXPECT_EQ(run("publish", Json{{"video_url", "v"}}, QStringLiteral("c9")),
              Json({{"awaiting_approval", true}, {"success", true}, {"status", "awaiting_approval"}}));
    request = last();
    expectAgentHeaders(request);
    EXPECT_EQ(keysOf(request.json()), QStringList({"conversation_id", "arguments", "activity_id"}));
    EXPECT_EQ(request.json()["activity_id"], "act_1");
    EXPECT_EQ(request.json()["arguments"], Json({{"video_url", "v"}, {"action", "publish_video"}}));

    // A 404 is worded differently from other failures: it means the tool is not offered, so the
    // model is told not to retry.
    server.on("POST", "/api/agent/server-tools/avatars/execute").reply(404, "{}");
    EXPECT_EQ(run("avatars", Json{{"action", "list"}}),
              failed("Quarnhold does not offer \"avatars\" to this app. Do not retry — tell the user the editor bridge "
                     "needs updating."));
}

TEST_F(WiredDispatcherTest, DraftPostBuildsItsOwnBodyAndReportsPublishFailures) {
    server.on("POST", "/api/agent/website-tools/publish/execute")
        .reply(200, R"({"ok":true,"draft_id":"d1"})")
        .reply(409, R"({"detail":"Already scheduled"})");
    // The tool posts to the publish endpoint with a body of its own: "scheduled_time" is trimmed
    // and renamed to "scheduledTime", " api " becomes "api", the empty platform list and the blank
    // title are dropped, and "schedule" and "text" are filled in.
    EXPECT_EQ(run("draft_post", Json{{"caption", "hi"}, {"scheduled_time", " 2025-01-01T10:00 "},
                                     {"platforms", Json::array()}, {"title", "  "}, {"via", " api "}}),
              Json({{"ok", true}, {"draft_id", "d1"}}));
    EXPECT_EQ(last().path, "/api/agent/website-tools/publish/execute");
    EXPECT_EQ(last().json()["arguments"], (Json{{"action", "schedule"}, {"content_type", "text"}, {"caption", "hi"},
                                                {"scheduledTime", "2025-01-01T10:00"}, {"via", "api"}}));
    EXPECT_EQ(last().json()["conversation_id"], "c1");
    // When the error body is JSON, its "detail" is shown instead of the raw text. The message
    // names publish, the endpoint's tool, not draft_post.
    EXPECT_EQ(run("draft_post", Json{{"caption", "hi"}}), failed("Quarnhold could not run publish (409): Already scheduled"));
}

TEST_F(WiredDispatcherTest, EditorHandoffHangsUnderTheRunsCardAndTheOneOpenBoard) {
    // Exactly one open board with a document is reported. The model gives no doc_id, so b1 is the
    // one the request has to name.
    server.on("POST", "/api/agent/server-tools/editors/execute")
        .reply(200, R"({"success":true,"result":{"data":{"open":[{"has_document":true,"editor":"board","doc_id":"b1"}]}}})");
    server.on("POST", "/api/agent/server-tools/ask_editor/execute")
        .reply(200, R"({"success":true,"result":{"data":{"job_id":"job_1"}}})");
    // The model's "act_model" must lose to the context's "act_run", both at the top of the body
    // and inside the arguments, or the work would hang under a card the model picked.
    const Json answer = run("ask_editor",
                            Json{{"editor", "board"}, {"message", "add the launch steps"}, {"parent_activity_id", "act_model"}},
                            QStringLiteral("c1"), RunContext().withActivityId(QStringLiteral("act_run")));
    EXPECT_EQ(answer["job_id"], "job_1");
    // Picks the request by path because the run also asks the server which editors are open.
    const auto asks = server.requestsTo("POST", "/api/agent/server-tools/ask_editor/execute");
    ASSERT_EQ(asks.size(), 1);
    expectAgentHeaders(asks[0]);
    const Json body = asks[0].json();
    EXPECT_EQ(body["parent_activity_id"], "act_run");
    EXPECT_EQ(json::string(body["arguments"], "parent_activity_id"), QStringLiteral("act_run"));
    EXPECT_EQ(json::string(body["arguments"], "doc_id"), QStringLiteral("b1"));
    // Filled in by the route, since the model did not pass "wait": the answer brings a job id
    // instead of the finished work.
    EXPECT_EQ(body["arguments"]["wait"], false);
    EXPECT_EQ(body["conversationId"], "c1");
    EXPECT_EQ(devices->calls, 0);
}

TEST_F(WiredDispatcherTest, SearchAndFetchGoThroughTheWebEndpoint) {
    // Search and fetch share one path and so one queue: the search takes the 200 and the fetch the
    // 503. The "op" field in the body tells them apart.
    server.on("POST", "/api/agent/web").reply(200, R"({"results":[{"url":"u"}]})").reply(503, QByteArray("down"));
    // A fractional limit is cut, not rounded: 2.9 is sent as 2.
    EXPECT_EQ(run("web_search", Json{{"query", " qt "}, {"limit", 2.9}}), Json({{"results", Json::array({Json{{"url", "u"}}})}}));
    expectAgentHeaders(last());
    EXPECT_EQ(last().json(), Json({{"op", "search"}, {"query", "qt"}, {"limit", 2}}));
    EXPECT_EQ(run("fetch_page", Json{{"url", " https://example.org/a "}}), failed("The web request failed (503): down"));
    EXPECT_EQ(last().json(), Json({{"op", "fetch"}, {"url", "https://example.org/a"}}));
}

TEST_F(WiredDispatcherTest, JournalRecallAndSessionsReadTheirEndpoints) {
    EXPECT_EQ(run("journal", Json{{"query", " trips "}}), Json({{"entries", Json::array()}, {"success", true}}));
    auto request = last();
    EXPECT_EQ(request.path, "/api/agent/journal");
    expectAgentHeaders(request);
    // The model gave neither days nor limit, so 30 and 20 are the route's defaults.
    EXPECT_EQ(request.query.queryItemValue("days"), "30");
    EXPECT_EQ(request.query.queryItemValue("limit"), "20");
    EXPECT_EQ(request.query.queryItemValue("query"), "trips");
    // A GET has no body, so it must not announce a content type.
    EXPECT_TRUE(request.header("Content-Type").isEmpty());

    // Unlike the journal, recall hands back the reply without adding "success". Its own defaults
    // are the active agent, the "agent" scope and a limit of 5.
    EXPECT_EQ(run("recall", Json{{"query", "the launch"}}), Json({{"items", Json::array()}}));
    request = last();
    EXPECT_EQ(request.path, "/api/agent/recall");
    EXPECT_EQ(request.query.queryItemValue("query"), "the launch");
    EXPECT_EQ(request.query.queryItemValue("agent_id"), "primary");
    EXPECT_EQ(request.query.queryItemValue("scope"), "agent");
    EXPECT_EQ(request.query.queryItemValue("limit"), "5");

    // A blank card id counts as not given, so this lists the sessions. Otherwise a stop request
    // would go out for no card; the next call, with " card_1 ", trims the id and does stop it.
    EXPECT_EQ(run("sessions", Json{{"stop_card_id", "   "}}), Json({{"sessions", Json::array()}, {"success", true}}));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().path, "/api/agent/sessions");
    EXPECT_EQ(run("sessions", Json{{"stop_card_id", " card_1 "}}), Json({{"ok", true}, {"success", true}}));
    EXPECT_EQ(last().path, "/api/agent/sessions/stop");
    EXPECT_EQ(last().json(), Json({{"card_id", "card_1"}}));
    expectAgentHeaders(last());

    server.on("GET", "/api/agent/journal").reply(500, QByteArray("x"));
    server.on("GET", "/api/agent/recall").reply(502, QByteArray("gateway"));
    server.on("GET", "/api/agent/sessions").reply(503, QByteArray("x"));
    // Journal and sessions report the status code only; recall also quotes the body.
    EXPECT_EQ(run("journal", Json::object()), failed("Could not read the journal (500)."));
    EXPECT_EQ(run("recall", Json{{"query", "q"}}), failed("Could not search your history (502): gateway"));
    EXPECT_EQ(run("sessions", Json::object()), failed("Could not reach your sessions (503)."));
}

TEST_F(WiredDispatcherTest, ASignedOutPersonReachesNoEndpoint) {
    runTask(project.auth().signOut());
    // Counted after the sign-out, so requests made by signing in or out do not matter, only those
    // the tools would add.
    const qsizetype before = server.requests().size();
    // Takes at least one tool from each group of endpoints used above, because each group has to
    // refuse by itself. The names deduce to const char*, which gives the pairs one common type, as
    // the list in the loop requires.
    for (const auto &[name, arguments] :
         {std::pair{"get_recent_posts", Json{{"avatar_id", "av_1"}}}, std::pair{"avatars", Json::object()},
          std::pair{"web_search", Json{{"query", "q"}}}, std::pair{"journal", Json::object()},
          std::pair{"sessions", Json::object()}, std::pair{"publish", Json::object()}})
        EXPECT_EQ(run(name, arguments), failed("You are signed out.")) << name;
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(WiredDispatcherTest, PluginsAnswerTheCatalogOfThisComputer) {
    const Json catalog = run("plugins", Json::object());
    EXPECT_EQ(catalog["success"], true);
    EXPECT_EQ(catalog["protocol_version"], 2);
    // An assertion that stops the test, because the checks below index up to entry 3.
    ASSERT_GE(catalog["plugins"].size(), 4u);
    EXPECT_EQ(catalog["plugins"][0]["id"], "editor:board");
    EXPECT_EQ(catalog["plugins"][3]["id"], "editor:music");
    // Read on this computer: nothing goes to the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// The video driver's and the named board's website calls are made on the tool call's behalf
// too: they carry its context like the routes' own calls.
TEST_F(WiredDispatcherTest, AVideoDrivenHereNamesThisComputerAsItsExecutor) {
    // With this answer the server call gains an "executor", so the server knows which computer
    // does the work.
    dispatcher.capabilities().drivesVideosHere = []() -> QCoro::Task<bool> { co_return true; };
    run("video_wait", Json{{"project_id", "vid_1234"}}, QStringLiteral("c1"),
        RunContext().withActivityId(QStringLiteral("act_run")));
    // The wildcard takes in all the server tools, so a count of one also shows that no second
    // server tool was called.
    const auto calls = server.requestsTo("POST", "/api/agent/server-tools/*");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].path, "/api/agent/server-tools/video_wait/execute");
    EXPECT_EQ(keysOf(calls[0].json()),
              QStringList({"parent_activity_id", "conversation_id", "executor", "arguments", "conversationId"}));
    EXPECT_EQ(calls[0].json()["parent_activity_id"], "act_run");
    const Json executor = calls[0].json()["executor"];
    EXPECT_EQ(json::string(executor, "id"), DevicePresence::instance().id());
    // Without this check, two empty ids would satisfy the comparison above.
    EXPECT_FALSE(json::string(executor, "id").isEmpty());
    EXPECT_EQ(json::string(executor, "display_name"), DevicePresence::instance().label());
    expectAgentHeaders(calls[0]);
}

TEST_F(WiredDispatcherTest, ABoardThePersonNamesIsLookedUpWithTheCallsContext) {
    // No board is open, so the target cannot come from the open editors as it does in the handoff
    // test.
    server.on("POST", "/api/agent/server-tools/editors/execute")
        .reply(200, R"({"success":true,"result":{"data":{"open":[]}}})");
    // The words "my launch plan board" in the message set off the lookup. The model's parent "a"
    // has to give way to the context's id here as well.
    run("ask_editor", Json{{"editor", "board"}, {"message", "add the dates to my launch plan board"}, {"parent_activity_id", "a"}},
        QStringLiteral("c1"), RunContext().withActivityId(QStringLiteral("act_run")));
    const auto lookups = server.requestsTo("POST", "/api/agent/server-tools/recall_recent_work/execute");
    ASSERT_EQ(lookups.size(), 1);
    expectAgentHeaders(lookups[0]);
    EXPECT_EQ(lookups[0].json()["parent_activity_id"], "act_run");
    // The lookup is narrowed to boards, so recent work of another kind cannot be taken for the
    // named one.
    EXPECT_EQ(lookups[0].json()["arguments"]["kind"], "board");
}

// The selected avatar is read from the person's document when no screen has followed it yet
// (the agent's own chat shows no avatar control): a server tool goes out for it.
TEST_F(WiredDispatcherTest, AServerToolGoesForTheSelectedAvatarBeforeAnyScreenFollowedIt) {
    // A precondition, not a result: with a CurrentAvatarService registered, the avatar could come
    // from there and the test would no longer show that the document is read.
    ASSERT_FALSE(platform::Registry::instance().tryFind<CurrentAvatarService>()) << "nothing follows the selection yet";
    // Written under "ann", the id of the person the fixture signs in.
    test::CloudAdmin(project.db()).set("users/ann", {{"currentAvatar", platform::cloud::CloudMap{{"id", "av_7"}}}});
    // The fixture's dispatcher has its avatar delegate fixed to none, which would hide the lookup.
    // This one keeps the default and replaces only the editor host.
    LocalToolDispatcher own{devices};
    own.capabilities().editorHostDevice = []() -> QCoro::Task<QString> { co_return QString(); };
    server.on("POST", "/api/agent/tools/stories/execute").replyJson(200, Json{{"success", true}, {"threads", Json::array()}});
    LocalToolRunner::CallHooks hooks;
    const Json answer = runTask(own.runLocalTool(RunContext{}.withConversationId("c1"), "stories", Json{{"action", "list"}}, hooks));
    // Stops here if nothing was sent, since last() would then read the wrong request or none. The
    // answer is printed because it holds the reason.
    ASSERT_EQ(server.requestsTo("POST", "/api/agent/tools/stories/execute").size(), 1) << answer.dump();
    // The call passed no avatar_id, so av_7 can only have come from the person's document.
    EXPECT_EQ(last().json()["avatar_id"], "av_7");
}
