#include <gtest/gtest.h>
#include "services/agent/tools/step_cancel_token.h"

#include <QCryptographicHash>

#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/tools/editor_handoffs.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/tool_failure_mailbox.h"

using namespace qh;
using test::runTask;

namespace {

// One server or website call the routes made.
struct Sent {
    QString kind;  // "server", "website", "publish", "search", …
    // Holds the tool name for server and website calls, the activity card id for publish, and the
    // query for search.
    QString tool;
    Json arguments;
    QString avatarId;
    QString conversationId;
    bool drawsCards = false;
    Json extra;
};

// Records the arguments of each device call and answers from a queue. With the queue empty it
// reports a newly opened document, new_doc, so tests that don't script an answer see the open
// succeed.
class OpenEditorDevices : public DeviceTools {
public:
    QList<Json> opened;
    QList<DeviceToolResult> answers;
    QCoro::Task<DeviceToolResult> execute(QString, Json arguments, Progress, ExecuteOptions) override {
        opened << arguments;
        if (answers.isEmpty()) co_return DeviceToolResult::success(Json{{"doc_id", "new_doc"}});
        co_return answers.takeFirst();
    }
    // Only vid_1 counts as a video project; the handoff test uses it to have an image request sent
    // to the studio.
    QCoro::Task<bool> isVideoProjectId(QString id) override { co_return id == QLatin1String("vid_1"); }
};

// Records which document tabs were brought forward.
class RaisingChrome : public AgentChrome {
public:
    // Each entry is the document id followed by the editor, in that order.
    QList<QStringList> raised;
    QCoro::Task<> bringToFront(QString docId, QString editor) override {
        raised << QStringList{docId, editor};
        co_return;
    }
};

class RoutesTest : public ::testing::Test {
protected:
    // Member order matters here: the chrome has to be in place before the next member dereferences
    // it, and the devices have to exist before the dispatcher is built from them.
    std::shared_ptr<OpenEditorDevices> devices = [] {
        auto made = std::make_shared<OpenEditorDevices>();
        made->agentChrome = std::make_shared<RaisingChrome>();
        return made;
    }();
    // The cast holds because the initialiser above put a RaisingChrome there; a test that swapped
    // agentChrome would leave this reference pointing at the old one.
    RaisingChrome &chrome = static_cast<RaisingChrome &>(*devices->agentChrome);
    LocalToolDispatcher dispatcher{devices};
    QList<Sent> sent;
    // Scripted website answers by tool; anything else answers {"success": true}.
    QHash<QString, QList<Json>> website;
    // Empty means that no avatar is selected.
    std::optional<QString> currentAvatar;

    void SetUp() override {
        auto &bridge = dispatcher.bridge();
        // The callbacks record a call before they answer it, so a call shows up in sent whatever
        // its scripted answer says.
        bridge.serverTool = [this](QString tool, Json args, LocalToolDispatcher::Bridge::ServerTool o,
                                   RunContext) -> QCoro::Task<Json> {
            sent << Sent{"server", tool, args, o.avatarId, o.conversationId, o.drawsCards, {}};
            co_return Json{{"success", true}};
        };
        bridge.websiteTool = [this](QString tool, Json args, LocalToolDispatcher::Bridge::WebsiteTool o,
                                    RunContext) -> QCoro::Task<Json> {
            sent << Sent{"website", tool, args, {}, o.conversationId, false, o.extra};
            // Indexing creates an empty queue for a tool seen for the first time, which then gives
            // the default success. Answers leave from the front, so a test lists them in call
            // order, and the size left over tells how many were used.
            auto &queue = website[tool];
            co_return queue.isEmpty() ? Json{{"success", true}} : queue.takeFirst();
        };
        bridge.publish = [this](Json args, QString conversationId, QString card, RunContext) -> QCoro::Task<Json> {
            sent << Sent{"publish", card, args, {}, conversationId, false, {}};
            co_return Json{{"success", true}};
        };
        bridge.search = [this](QString query, int limit) -> QCoro::Task<Json> {
            // The query takes the tool's place and the limit is the only argument; the
            // conversation stays blank.
            sent << Sent{"search", query, Json{{"limit", limit}}};
            co_return Json{{"success", true}};
        };
        dispatcher.delegates().currentAvatarId = [this]() -> QCoro::Task<std::optional<QString>> { co_return currentAvatar; };
        dispatcher.capabilities().editorHostDevice = []() -> QCoro::Task<QString> { co_return QString(); };
    }

    // Runs one tool call and blocks until its answer is there. A conversation id already in the
    // context wins over the parameter; otherwise the parameter, "c1" by default, is added.
    Json run(const QString &name, Json arguments, const QString &conversationId = QStringLiteral("c1"),
             RunContext context = {}, QString request = {}) {
        LocalToolRunner::CallHooks hooks;
        if (!context.has(RunContext::kRunConversationId)) context = context.withConversationId(conversationId);
        hooks.request = request;
        return runTask(dispatcher.runLocalTool(std::move(context), name, std::move(arguments), std::move(hooks)));
    }
};

} // namespace

TEST_F(RoutesTest, RequiredTextAndAvatarAreCheckedBeforeAnyCall) {
    // A query of two spaces counts as missing, just as an absent one does.
    EXPECT_EQ(json::string(run("web_search", Json{{"query", "  "}}), "error"), QStringLiteral("web_search needs a query."));
    EXPECT_EQ(json::string(run("fetch_page", Json::object()), "error"), QStringLiteral("fetch_page needs a url."));
    EXPECT_EQ(json::string(run("recall", Json::object()), "error"), QStringLiteral("recall needs something to search for."));
    EXPECT_TRUE(json::string(run("get_recent_posts", Json::object()), "error").startsWith("No avatar is selected"));
    // The four refusals came before the bridge was used at all.
    EXPECT_TRUE(sent.isEmpty());

    run("web_search", Json{{"query", "qt"}, {"limit", 2.9}});
    run("web_search", Json{{"query", "qt"}});
    ASSERT_EQ(sent.size(), 2);
    // A fractional limit is cut, not rounded: 2.9 becomes 2. Without a limit the search asks for
    // 5.
    EXPECT_EQ(sent[0].arguments["limit"], 2);
    EXPECT_EQ(sent[1].arguments["limit"], 5);
}

TEST_F(RoutesTest, ServerToolsRunForTheNamedOrCurrentAvatar) {
    // The spaces here and in av_named below check that an avatar id is trimmed from either source.
    currentAvatar = QStringLiteral(" av_cur ");
    run("get_recent_posts", Json{{"platform", "x"}});
    run("get_recent_posts", Json{{"avatar_id", " av_named "}});
    run("ads_management", Json{{"action", "promote_media"}, {"avatar_id", "av_1"}});
    ASSERT_EQ(sent.size(), 3);
    // With no avatar_id in the call the current avatar is used; the second call names its own,
    // which wins over av_cur and is then taken out of the arguments.
    EXPECT_EQ(sent[0].avatarId, QStringLiteral("av_cur"));
    EXPECT_FALSE(sent[0].arguments.contains("_tool"));
    EXPECT_EQ(sent[1].avatarId, QStringLiteral("av_named"));
    EXPECT_FALSE(sent[1].arguments.contains("avatar_id"));
    EXPECT_TRUE(sent[0].conversationId.isEmpty());
    // The ads call is marked as drawing cards and carries its conversation, while get_recent_posts
    // goes out with a blank one.
    EXPECT_TRUE(sent[2].drawsCards);
    EXPECT_EQ(sent[2].conversationId, QStringLiteral("c1"));
}

TEST_F(RoutesTest, PublishFollowsTheConversationsCoordinator) {
    // One answer for the start and one for the complete. The padded id in the first must come out
    // trimmed, as act_1.
    website["activity_run"] = {Json{{"success", true}, {"activity_id", " act_1 "}},
                               Json{{"success", true}, {"activity_id", "act_1"}}};
    run("activity_run", Json{{"action", "start"}, {"title", "Launch"}}, QStringLiteral("c9"));
    run("publish", Json{{"video_url", "v"}}, QStringLiteral("c9"));
    run("publish", Json{{"video_url", "v"}, {"activity_id", "act_mine"}}, QStringLiteral("c9"));
    run("activity_run", Json{{"action", "complete"}}, QStringLiteral("c9"));
    run("publish", Json{{"video_url", "v"}}, QStringLiteral("c9"), RunContext().withActivityId("act_run"));
    run("publish", Json{{"video_url", "v"}}, QStringLiteral("c9"));
    QStringList cards;
    for (const Sent &s : sent)
        if (s.kind == "publish") cards << s.tool;
    // Traced per publish: the first takes the started coordinator act_1; the second names
    // act_mine, which wins; after the complete, the third takes act_run from its run context; the
    // fourth finds nothing and goes out with an empty card.
    EXPECT_EQ(cards, (QStringList{"act_1", "act_mine", "act_run", ""}));
    // sent[0] is the activity_run start, so sent[1] is the first publish. Its action was filled in
    // by the route, as the call gave only a video_url.
    EXPECT_EQ(sent[1].arguments["action"], "publish_video");
    // Blank conversations share the desktop's default coordinator.
    website["activity_run"] = {Json{{"success", true}, {"activity_id", "act_desk"}}};
    run("activity_run", Json{{"action", "start"}}, QStringLiteral("   "));
    run("publish", Json::object(), QString());
    EXPECT_EQ(sent.last().tool, QStringLiteral("act_desk"));
    // Sign-out drops the person's state: the next person's publish hangs under no earlier card.
    platform::Registry::instance().removeScope(platform::Registry::PersonScope);
    run("publish", Json::object(), QString());
    EXPECT_EQ(sent.last().tool, QString());
}

TEST_F(RoutesTest, WhatsappAndLoopsTravelTheirOwnWay) {
    currentAvatar = QStringLiteral("av_9");
    run("whatsapp", Json{{"action", "Status"}, {"avatar", "x"}, {"avatarName", "y"}});
    run("loops", Json{{"action", "plan"}, {"approve", "yes"}, {"loop_id", "lp_1"}});
    run("loops", Json{{"action", "list"}});
    ASSERT_EQ(sent.size(), 3);
    // The action is lower-cased and joined to the tool name: whatsapp with "Status" becomes
    // whatsapp_status. The avatar is the current one, av_9, and the avatar argument is dropped
    // rather than used.
    EXPECT_EQ(sent[0].tool, QStringLiteral("whatsapp_status"));
    EXPECT_EQ(sent[0].avatarId, QStringLiteral("av_9"));
    EXPECT_FALSE(sent[0].arguments.contains("avatar"));
    // The same tool takes two ways: the plan call with its approve goes to the website, the list
    // call to the server.
    EXPECT_EQ(sent[1].kind, QStringLiteral("website"));
    EXPECT_EQ(sent[2].kind, QStringLiteral("server"));
    EXPECT_FALSE(sent[2].drawsCards);
}

TEST_F(RoutesTest, EditorHandoffRefusesAChoiceOfDocumentsAndRoutesVideosToTheStudio) {
    const Json two{{"success", true},
                   {"open", Json::array({Json{{"has_document", true}, {"editor", "board"}, {"doc_id", "b1"}},
                                         Json{{"has_document", true}, {"editor", "board"}, {"doc_id", "b2"}}})}};
    // Queued twice because each of the next two handoffs asks for the open editors before it
    // decides.
    website["editors"] = {two, two};
    const Json refused = run("ask_editor", Json{{"editor", "board"}, {"message", "tidy it"}, {"parent_activity_id", "a"}});
    EXPECT_EQ(json::string(refused, "error"), QStringLiteral("Several documents are open. Select the intended doc_id from editors."));
    EXPECT_EQ(refused["editors"].size(), 2u);
    // The same two boards are open, but new_document settles the choice, so this call goes on to
    // open an editor. The single entry in opened also shows that the refused call opened nothing.
    run("ask_editor", Json{{"editor", "board"}, {"message", "tidy it"}, {"parent_activity_id", "a"}, {"new_document", true}});
    ASSERT_EQ(devices->opened.size(), 1);
    // SHA-256 of "board::tidy it", lower-case hex.
    EXPECT_EQ(json::string(devices->opened[0], "_creation_key"),
              QString::fromLatin1(QCryptographicHash::hash("board::tidy it", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(devices->opened[0]["new_document"], true);

    // An image request whose doc_id is a video project is handed to the studio, both in the answer
    // and in the website call that was sent.
    const Json studio = run("ask_editor", Json{{"editor", "image"}, {"doc_id", "vid_1"}, {"message", "new cover with layers"},
                                               {"parent_activity_id", "a"}});
    EXPECT_EQ(studio["routed_to"], "studio");
    EXPECT_EQ(json::string(sent.last().arguments, "editor"), QStringLiteral("studio"));
}

TEST_F(RoutesTest, TheOneOpenDocumentIsBroughtToTheFrontInsteadOfOpened) {
    // Builds one entry of the open list that the editors answer carries.
    auto window = [](const char *editor, const char *doc) {
        return Json{{"has_document", true}, {"editor", editor}, {"doc_id", doc}};
    };
    // Two windows of one board are one document; the music editor's windows are the studio's.
    website["editors"] = {Json{{"success", true}, {"open", Json::array({window("board", "b1"), window("board", "b1")})}},
                          Json{{"success", true}, {"open", Json::array({window("board", "b1"), window("studio", "s1")})}},
                          Json{{"success", true}, {"open", Json::array()}}};
    // The three answers above are used up in order. Here b1 is listed twice, which is still one
    // document and so no choice to refuse.
    run("ask_editor", Json{{"editor", "board"}, {"message", "tidy it"}, {"parent_activity_id", "a"}});
    run("ask_editor", Json{{"editor", "music"}, {"message", "louder mix"}, {"parent_activity_id", "a"}});
    EXPECT_EQ(chrome.raised, (QList<QStringList>{{"b1", "board"}, {"s1", "studio"}}));
    EXPECT_TRUE(devices->opened.isEmpty());
    // The handoff itself names the raised document, so the music request lands in the studio's s1
    // without the caller giving a doc_id.
    EXPECT_EQ(json::string(sent.last().arguments, "doc_id"), QStringLiteral("s1"));

    // Nothing open: the editor is opened, nothing is raised.
    run("ask_editor", Json{{"editor", "board"}, {"message", "tidy it"}, {"parent_activity_id", "a"}});
    EXPECT_EQ(chrome.raised.size(), 2);
    EXPECT_EQ(devices->opened.size(), 1);
}

TEST_F(RoutesTest, NotifyOnlyTurnsAndSingleItemsAreRefusedWithoutCalls) {
    // The refusal comes back under refused, not error. The context brings no conversation id, so
    // run adds "c1".
    EXPECT_EQ(run("ask_editor", Json{{"editor", "board"}, {"message", "x"}}, "c1", RunContext().withNotifyOnly(true))["refused"],
              "not_started_by_the_person");
    // A single picture is no work for the image editor, so the handoff is turned away.
    EXPECT_TRUE(json::string(run("ask_editor", Json{{"editor", "image"}, {"message", "a poster"}}), "error")
                    .startsWith("Not an editor job"));
    // Neither refusal got as far as asking which editors are open.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(RoutesTest, ATimedOutHandoffIsAdoptedOnTheSecondLook) {
    platform::ScopedManualClock clock;
    // The story in scripted answers: nothing is open, so an editor is opened; the handoff times
    // out; the first check finds no running job, and the second finds job_5 with the same editor
    // and parent activity.
    website["editors"] = {Json{{"success", true}, {"open", Json::array()}}};
    website["ask_editor"] = {Json{{"success", false}, {"timed_out", true}}};
    website["check_editor"] = {Json{{"running", Json::array()}},
                               Json{{"running", Json::array({Json{{"editor", "board"}, {"parent_activity_id", "a"},
                                                                  {"job_id", "job_5"}}})}}};
    LocalToolRunner::CallHooks hooks;
    // Called directly and not through run, which would block until the answer and leave no chance
    // to move the clock in between.
    auto task = dispatcher.runLocalTool(RunContext().withConversationId(QStringLiteral("c1")), "ask_editor", Json{{"editor", "board"}, {"message", "plan"}, {"parent_activity_id", "a"}},
                                        hooks);
    std::optional<Json> answer;
    // The lambda is kept in a named variable because its coroutine reads the captures through the
    // closure object, which has to live until the coroutine ends.
    auto waiter = [&]() -> QCoro::Task<> { answer = co_await std::move(task); };
    auto running = waiter();
    // One answer left means that the first check has been made. The clock is moved only then,
    // since time advanced earlier would not count towards the pause between the two checks.
    test::waitUntil([&] { return website["check_editor"].size() == 1; });
    clock->advance(std::chrono::seconds(5));
    test::waitUntil([&] { return answer.has_value(); });
    ASSERT_TRUE(answer);
    // The running job is taken over under its own id instead of a second one being started.
    EXPECT_EQ((*answer)["reused"], true);
    EXPECT_EQ((*answer)["job_id"], "job_5");
}

TEST(EditorHandoffRules, SmallRules) {
    using namespace editor_handoffs;
    EXPECT_EQ(editorWindowWaitReply("image"), QStringLiteral("The image editor window didn't open. Open the image editor and I'll start there."));
    EXPECT_EQ(editorWindowWaitReply("studio"), QStringLiteral("The video editor window didn't open. Open the video editor and I'll start there."));
    // The next two lines each change one argument of this one: setting the first flag, or giving a
    // blank document id, is enough to turn the answer to false.
    EXPECT_TRUE(editorWindowWaitsForPerson(false, "d1", "editor_unavailable", false));
    EXPECT_FALSE(editorWindowWaitsForPerson(true, "d1", "editor_unavailable", false));
    EXPECT_FALSE(editorWindowWaitsForPerson(false, " ", "editor_unavailable", false));
    EXPECT_TRUE(shouldRetryEditorOpen("Editor did not become ready within 60 seconds"));
    EXPECT_FALSE(shouldRetryEditorOpen(""));
    // Spaces in the ratio are ignored, and the ratio decides even though the message speaks of a
    // poster. With no ratio, words in the message pick the preset, whatever their case: "DECK"
    // gives presentation.
    EXPECT_EQ(imagePresetForHandoff("9 : 16", "a poster"), QStringLiteral("story"));
    EXPECT_EQ(imagePresetForHandoff("", "a pitch DECK"), QStringLiteral("presentation"));
    EXPECT_EQ(imagePresetForHandoff("", "an instagram carousel"), QStringLiteral("carousel"));
    EXPECT_EQ(imagePresetForHandoff("", "a flyer"), QStringLiteral("poster"));
    // A quoted title ends at its closing quote, so "with the goals" stays out. The unquoted one
    // below loses its full stop.
    EXPECT_EQ(titleNamedIn("create a new board named \"Q3 plan\" with the goals"), QStringLiteral("Q3 plan"));
    EXPECT_EQ(titleNamedIn("start a new board named Launch."), QStringLiteral("Launch"));
}

namespace {

TEST(DeviceCallOptions, ADeviceCallCarriesItsRunsThreadAgentPostLedgerAndStop) {
    const Json payload{{"platform", "x"}, {"caption", "hi"}};
    auto ledger = RunFailureLedger::create();
    auto stop = platform::CancellationToken::create();
    const RunContext run = RunContext()
                               .withConversationId("c_1")
                               .withAgentId("w1")
                               .with(RunContext::kApprovedScheduledPost, true)
                               .with(RunContext::kLinkedInSponsorTakeover, true)
                               .withActivityId("")
                               .with(RunContext::kApprovedScheduledPostPayload, payload)
                               .withFailureLedger(ledger)
                               .withToolCancel(stop);
    // The second argument becomes the grant name; the remaining options are taken from the run
    // context.
    const DeviceTools::ExecuteOptions options = LocalToolDispatcher::deviceOptions(run, "render_composition");
    EXPECT_EQ(options.grantName, "render_composition");
    EXPECT_EQ(options.runConversationId, "c_1");
    EXPECT_EQ(options.runAgentId, "w1");
    EXPECT_TRUE(options.approvedScheduledPost);
    EXPECT_EQ(options.approvedScheduledPostPayload, payload);
    EXPECT_TRUE(options.sponsorTakeover);
    EXPECT_EQ(options.activityId, QString(""));  // an empty card id is still the run's lane
    EXPECT_EQ(options.stop, stop);
    // The device tools' failure lands in the run's own ledger.
    ASSERT_TRUE(options.failureLedger);
    // Written through the options and read back through the test's own handle, which shows that
    // both refer to one ledger and not to a copy.
    options.failureLedger->putToolFailure(Json{{"code", "editor_unavailable"}, {"retryable", true}, {"message", "m"}});
    ASSERT_TRUE(ledger->toolFailure);
    EXPECT_EQ(ledger->toolFailure->code, "editor_unavailable");
    options.failureLedger->clearToolFailure();
    EXPECT_FALSE(ledger->toolFailure);

    // A device gate that waits for the person honours the step's stop while it waits.
    auto step = StepCancelToken::create();
    const DeviceTools::ExecuteOptions stepped = LocalToolDispatcher::deviceOptions(RunContext().withToolCancel(step), "x");
    ASSERT_TRUE(stepped.honourStop);
    {
        // The count is tied to the subscription's lifetime: 1 while it is held, back to 0 when the
        // block destroys it.
        platform::Subscription honoured = stepped.honourStop();
        EXPECT_EQ(step->honourCount(), 1);
    }
    EXPECT_EQ(step->honourCount(), 0);

    // Outside a claimed run nothing is made up.
    const DeviceTools::ExecuteOptions bare = LocalToolDispatcher::deviceOptions(RunContext(), "x");
    EXPECT_FALSE(bare.approvedScheduledPost);
    EXPECT_FALSE(bare.approvedScheduledPostPayload);
    EXPECT_FALSE(bare.sponsorTakeover);
    // This checks for presence, not text: with no activity id in the context the option stays
    // unset, unlike the empty id above, which is kept.
    EXPECT_FALSE(bare.activityId);
    EXPECT_FALSE(bare.failureLedger);
    EXPECT_FALSE(bare.stop);
    EXPECT_FALSE(bare.honourStop);
}

} // namespace
