#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/tool_results.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using platform::cloud::CloudProject;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

class ReadingDevices : public DeviceTools {
public:
    // Calls in order of arrival, under the names the device side sees: the model's read is
    // recorded here as local_files.
    QList<std::pair<QString, Json>> calls;
    QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress, ExecuteOptions) override {
        calls << std::pair(tool, arguments);
        co_return DeviceToolResult::success(Json{{"content", "# Notes"}, {"lines", 1}});
    }
};

// The generator and the flag are taken by value, so they live in the coroutine frame after the
// caller has dropped the returned task. A QCoro task starts at once and resumes from the event
// loop, which waitUntil keeps turning. The flag is set only after the generator has reached its
// end.
QCoro::Task<> drain(QCoro::AsyncGenerator<AgentEvent> stream, std::shared_ptr<bool> finished) {
    auto it = co_await stream.begin();
    while (it != stream.end()) co_await ++it;
    *finished = true;
}

// The app's cloud project with u1 signed in, as it is at a turn.
CloudProject &signedInProject() {
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    authAdmin.createUser(QStringLiteral("u1"));
    // runTask blocks until the sign-in is complete, so the caller gets a project that already has
    // its person.
    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
    return project;
}

} // namespace

// One turn: the loop offers the real table, the model calls a tool, the dispatcher routes it to
// the device tools and the model reads the encoded result.
TEST(DispatcherInALoop, OneTurnOffersTheTableAndDispatchesACall) {
    // Locals are destroyed in reverse order: the origin override is lifted before the server it
    // points at goes away, and the clock outlives both.
    platform::ScopedManualClock clock;
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    signedInProject();

    auto devices = std::make_shared<ReadingDevices>();
    auto dispatcher = std::make_shared<LocalToolDispatcher>(devices);
    // Streams are served in the order queued: the first asks for a tool, the second is the reply
    // once the tool result has gone back, and it ends the turn. The attended argument is there to
    // show that it is taken out on the way.
    product.modelRoute()
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("r1"), "read", Json{{"path", "notes.md"}, {"attended", false}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("Read it.").done().stream());
    // Shared with the loop, which appends its tool messages to this same object; the checks below
    // read them from here.
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "read my notes"}}}));
    {
        // The wait stays inside this block so that the loop is alive for as long as its generator
        // runs.
        LocalAgentLoop loop(dispatcher);
        auto finished = std::make_shared<bool>(false);
        drain(loop.run(transcript, {}), finished);
        ASSERT_TRUE(waitUntil([&] { return *finished; }));
    }

    const Json first = parseJson(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).first().body);
    QStringList offered;
    for (const Json &t : first.value("tools", Json::array())) offered << fromStd(t["function"]["name"].get<std::string>());
    EXPECT_TRUE(offered.contains(QStringLiteral("read")));
    EXPECT_TRUE(offered.contains(QStringLiteral("ask_editor")));

    ASSERT_EQ(devices->calls.size(), 1);
    // The model's read becomes a call to local_files with action "read", and attended is gone from
    // the arguments.
    EXPECT_EQ(devices->calls[0].first, QStringLiteral("local_files"));
    EXPECT_EQ(json::string(devices->calls[0].second, "action"), QStringLiteral("read"));
    EXPECT_FALSE(devices->calls[0].second.contains("attended"));

    Json toolMessage;
    for (const Json &m : *transcript)
        if (m.value("role", std::string()) == "tool") toolMessage = m;
    EXPECT_EQ(toolMessage["tool_call_id"], "r1");
    EXPECT_EQ(fromStd(toolMessage["content"].get<std::string>()),
              encodeToolResult(Json{{"content", "# Notes"}, {"lines", 1}, {"success", true}}));
    CloudProject::shutdown();
}

// The player and the fetch into the library are the agent's tools too: a turn's calls reach the
// device tools by their own names, music_control offered from the start.
TEST(DispatcherInALoop, ATurnReachesMusicControlAndFetchToLibrary) {
    platform::ScopedManualClock clock;
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    signedInProject();

    auto devices = std::make_shared<ReadingDevices>();
    auto dispatcher = std::make_shared<LocalToolDispatcher>(devices);
    // Four rounds: pause, a first fetch, the same fetch again, then the closing text. The fetch is
    // repeated because the first one only loads the tool's group.
    product.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("m1"), "music_control", Json{{"action", "pause"}}).done().stream())
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("f1"), "fetch_to_library", Json{{"url", "https://clips.example/a.mp4"}})
                    .done()
                    .stream())
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("f2"), "fetch_to_library", Json{{"url", "https://clips.example/a.mp4"}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("Paused, and the clip is in your library.").done().stream());
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "pause and keep this clip"}}}));
    {
        LocalAgentLoop loop(dispatcher);
        auto finished = std::make_shared<bool>(false);
        drain(loop.run(transcript, {}), finished);
        ASSERT_TRUE(waitUntil([&] { return *finished; }));
    }

    const auto asked = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    // Also guards the indexing below, which reads rounds 0 and 2.
    ASSERT_EQ(asked.size(), 4);
    // Names of the tools offered in one model request, counted from zero.
    const auto offeredIn = [&](int round) {
        QStringList offered;
        for (const Json &t : parseJson(asked[round].body).value("tools", Json::array()))
            offered << fromStd(t["function"]["name"].get<std::string>());
        return offered;
    };
    EXPECT_TRUE(offeredIn(0).contains(QStringLiteral("music_control")));
    EXPECT_FALSE(offeredIn(0).contains(QStringLiteral("fetch_to_library"))) << "it waits in the library group";
    // Round 2 is the first request sent after f1 was answered.
    EXPECT_TRUE(offeredIn(2).contains(QStringLiteral("fetch_to_library"))) << "the first call loaded its group";

    // The model made three tool calls and two arrived: m1 and f2. The f1 call stopped at loading
    // the group.
    ASSERT_EQ(devices->calls.size(), 2);
    EXPECT_EQ(devices->calls[0].first, QStringLiteral("music_control"));
    EXPECT_EQ(json::string(devices->calls[0].second, "action"), QStringLiteral("pause"));
    EXPECT_EQ(devices->calls[1].first, QStringLiteral("fetch_to_library"));
    EXPECT_EQ(json::string(devices->calls[1].second, "url"), QStringLiteral("https://clips.example/a.mp4"));
    CloudProject::shutdown();
}

// One turn whose model calls a server tool: the call leaves for the product server with the
// person's token, the actor header and the turn's run id (the one its model call carried), and
// the model reads the unwrapped envelope.
TEST(DispatcherInALoop, AServerToolCallReachesTheServerAndComesBackUnwrapped) {
    platform::ScopedManualClock clock;
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    // Both values point at the fake server here; the other tests leave the second one unset.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), server.baseUrl().toString()};
    CloudProject &project = signedInProject();

    // Two envelopes, one inside the other: the outer holds result, the inner holds data. Only the
    // object under data should reach the model.
    server.on("POST", "/api/agent/tools/get_recent_posts/execute")
        .reply(200, R"({"success":true,"result":{"success":true,"data":{"posts":[{"id":"p1","likes":4}]}}})");
    auto devices = std::make_shared<ReadingDevices>();
    auto dispatcher = std::make_shared<LocalToolDispatcher>(devices);
    product.modelRoute()
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("r1"), "get_recent_posts", Json{{"avatar_id", "av_1"}, {"platform", "x"}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("One post, four likes.").done().stream());
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "how did my posts do"}}}));
    {
        LocalAgentLoop loop(dispatcher);
        LocalAgentLoop::RunOptions options;
        // The conversation id shows up twice below: as conversation_id in the body and inside the
        // turn_conv_1_ prefix of the run id.
        options.context = RunContext().withConversationId(QStringLiteral("conv_1"));
        options.personMessage = QStringLiteral("how did my posts do");
        auto finished = std::make_shared<bool>(false);
        drain(loop.run(transcript, options), finished);
        ASSERT_TRUE(waitUntil([&] { return *finished; }));
    }

    const auto calls = server.requestsTo("POST", "/api/agent/tools/get_recent_posts/execute");
    ASSERT_EQ(calls.size(), 1);
    const QByteArray bearer = calls[0].header("Authorization");
    ASSERT_TRUE(bearer.startsWith("Bearer "));
    // "Bearer " is seven characters, so mid(7) leaves the bare token. Verifying it shows whose
    // token it is, not merely that one was sent.
    EXPECT_EQ(project.verifyIdToken(QString::fromUtf8(bearer.mid(7))).value("user_id", std::string()), "u1");
    EXPECT_EQ(calls[0].header("X-Quarnhold-Actor"), "agent");
    const Json body = calls[0].json();
    const Json modelCall = parseJson(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).first().body);
    ASSERT_TRUE(body.contains("turn_run"));
    EXPECT_TRUE(json::string(body, "turn_run").startsWith(QStringLiteral("turn_conv_1_")));
    EXPECT_EQ(body["turn_run"], modelCall["turn_run"]);
    EXPECT_EQ(body["conversation_id"], "conv_1");
    // The avatar is lifted out of the model's arguments and travels beside them: {avatar_id,
    // platform} becomes arguments {platform} plus a top-level avatar_id.
    EXPECT_EQ(body["arguments"], Json({{"platform", "x"}}));
    EXPECT_EQ(body["avatar_id"], "av_1");
    EXPECT_TRUE(devices->calls.isEmpty());

    Json toolMessage;
    for (const Json &m : *transcript)
        if (m.value("role", std::string()) == "tool") toolMessage = m;
    EXPECT_EQ(toolMessage["tool_call_id"], "r1");
    // Neither envelope's success field is left, only the posts.
    EXPECT_EQ(fromStd(toolMessage["content"].get<std::string>()),
              encodeToolResult(Json{{"posts", Json::array({Json{{"id", "p1"}, {"likes", 4}}})}}));
    CloudProject::shutdown();
}
