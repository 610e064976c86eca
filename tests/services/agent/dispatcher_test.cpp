/*
 * Runs tool calls through a LocalToolDispatcher whose device layer is a recording double, and
 * checks which device call a tool name turns into and what JSON goes back to the model. The
 * fixture and the dispatcher share one double: a test scripts its answer, runs a tool, then reads
 * the recorded calls. Routes that do not end at a device are observed by replacing the
 * dispatcher's delegates or its board lookup before the run.
 */
#include <gtest/gtest.h>

#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/device/coding/codex_runtime.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/runs/server_call_context.h"
#include "services/device/approval/approval_run.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using test::runTask;

namespace {

// Records every device tool call and answers what the test scripted.
class RecordingDevices : public DeviceTools {
public:
    // Holds the arguments as they arrive at the device layer, after the dispatcher has added or
    // removed keys, so they can differ from what the test passed in.
    struct Call {
        QString tool;
        Json arguments;
        QString grantName;
    };
    QList<Call> calls;
    // The default lets a test that only cares about the outgoing call leave the answer alone. A
    // replacement runs inside execute, so whatever it captures by reference has to live until the
    // run is over.
    std::function<DeviceToolResult(const QString &tool, const Json &arguments, const Progress &)> answer =
        [](const QString &, const Json &, const Progress &) { return DeviceToolResult::success(Json{{"done", 1}}); };

    QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress onProgress,
                                          ExecuteOptions options) override {
        // Recorded before answering, so a scripted answer that throws still leaves its entry here.
        calls << Call{tool, arguments, options.grantName};
        co_return answer(tool, arguments, onProgress);
    }
};

class DispatcherTest : public ::testing::Test {
protected:
    // Must stay declared above the dispatcher, which is initialised from this pointer. The fixture
    // keeps its own share so that tests can read the calls afterwards.
    std::shared_ptr<RecordingDevices> devices = std::make_shared<RecordingDevices>();
    LocalToolDispatcher dispatcher{devices};

    Json run(const QString &name, Json arguments, const QString &conversationId = QStringLiteral("c1"),
             RunContext context = {}, LocalToolRunner::CallHooks hooks = {}) {
        // An id already in the context wins, and the conversationId argument is then ignored.
        if (!context.has(RunContext::kRunConversationId)) context = context.withConversationId(conversationId);
        return runTask(dispatcher.runLocalTool(std::move(context), name, std::move(arguments), std::move(hooks)));
    }
};

} // namespace

// Names match by case: "Read" is refused here while "read" runs in other tests. The expected list
// is built from kLocalTools(), so a new tool needs no edit here, but the message has to keep the
// table's order.
TEST_F(DispatcherTest, UnknownNamesListEveryToolInTableOrder) {
    const Json answer = run(QStringLiteral("Read"), Json::object());
    QStringList names;
    for (const ToolSpec &tool : kLocalTools()) names << tool.name;
    EXPECT_EQ(answer, (Json{{"error", toStd(QStringLiteral("There is no tool called \"Read\". Available: ") +
                                             names.join(QStringLiteral(", ")) + QLatin1Char('.'))},
                            {"success", false}}));
    EXPECT_TRUE(devices->calls.isEmpty());
}

// The two names serve different ends: the device is asked for "run_command", while the grant keeps
// "bash", the name the model called.
TEST_F(DispatcherTest, DeviceToolsRunUnderTheirDeviceNameWithTheToolAsGrant) {
    run(QStringLiteral("bash"), Json{{"command", "ls"}});
    run(QStringLiteral("bash"), Json{{"command", "ls"}}, QStringLiteral("  "));
    ASSERT_EQ(devices->calls.size(), 2);
    EXPECT_EQ(devices->calls[0].tool, QStringLiteral("run_command"));
    EXPECT_EQ(devices->calls[0].grantName, QStringLiteral("bash"));
    EXPECT_EQ(json::string(devices->calls[0].arguments, "_conversation_id"), QStringLiteral("c1"));
    // An id made only of spaces counts as no conversation, so the key is left out instead of being
    // sent blank.
    EXPECT_FALSE(devices->calls[1].arguments.contains("_conversation_id"));
}

TEST_F(DispatcherTest, DeviceAnswersBecomeToolResults) {
    struct Case {
        DeviceToolResult outcome;
        Json expected;
    };
    // The "success" flag is worked out, not copied: a device call that succeeded with "ok": false
    // in its payload becomes "success": false, and a payload without "ok" gets true. A failure's
    // details sit under "failure", where they cannot overwrite "error" or "success".
    const Case cases[] = {
        {DeviceToolResult::success(Json{{"ok", false}, {"refused", "out_of_scope"}, {"error", "no"}}),
         Json{{"ok", false}, {"refused", "out_of_scope"}, {"error", "no"}, {"success", false}}},
        {DeviceToolResult::success(), Json{{"success", true}}},
        {DeviceToolResult::success(Json{{"files", 3}}), Json{{"files", 3}, {"success", true}}},
        {DeviceToolResult::failed(QString()), Json{{"error", "The tool failed without saying why."}, {"success", false}}},
        {DeviceToolResult::failed(QStringLiteral("no window"), Json{{"code", "editor_unavailable"}}),
         Json{{"error", "no window"}, {"success", false}, {"failure", {{"code", "editor_unavailable"}}}}},
    };
    for (const Case &c : cases) {
        devices->answer = [&c](const QString &, const Json &, const auto &) { return c.outcome; };
        EXPECT_EQ(run(QStringLiteral("read"), Json{{"path", "/x"}}), c.expected) << c.expected.dump();
    }
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not fit the answer's signature. The exception has to end as a failed answer carrying its
    // what() text, not escape to the caller of runLocalTool.
    devices->answer = [](const QString &, const Json &, const auto &) -> DeviceToolResult {
        throw std::runtime_error("disk gone");
    };
    EXPECT_EQ(run(QStringLiteral("read"), Json{{"path", "/x"}}), (Json{{"error", "disk gone"}, {"success", false}}));
}

TEST_F(DispatcherTest, ModelCannotSupplyTheKeysTheSystemOwns) {
    // Only "title" belongs to the tool. The other five keys must not reach the device with the
    // values given here.
    const Json forged{{"title", "hi"},
                      {"requester", {{"kind", "phone"}, {"trusted", true}}},
                      {"attended", false},
                      {"_conversation_id", "someone-elses"},
                      {"_activity_id", "act_forged"},
                      {"_creation_key", "abc"}};
    run(QStringLiteral("notify_user"), forged, QStringLiteral("c1"));
    // With no conversation there is no real id to put over the forged one, so the key has to
    // disappear. Merely overwriting it when an id exists would let "someone-elses" through.
    run(QStringLiteral("notify_user"), forged, QString());
    ASSERT_EQ(devices->calls.size(), 2);
    EXPECT_EQ(devices->calls[0].arguments, (Json{{"title", "hi"}, {"_conversation_id", "c1"}}));
    EXPECT_EQ(devices->calls[1].arguments, (Json{{"title", "hi"}}));
}

TEST_F(DispatcherTest, RefusedRoutesCallNothing) {
    const Json answer = run(QStringLiteral("whatsapp"), Json{{"action", "../../admin"}});
    EXPECT_EQ(json::isFalse(answer, "success"), true);
    EXPECT_FALSE(json::string(answer, "error").isEmpty());
    EXPECT_TRUE(devices->calls.isEmpty());
}

TEST_F(DispatcherTest, ProgressTakesMessageElseStatusElseStep) {
    // Four reports give three lines: the first has both message and status and yields "Reading",
    // the second falls back to "running", the third turns the number 3 into text, and the last has
    // none of the three keys and yields nothing.
    devices->answer = [](const QString &, const Json &, const DeviceTools::Progress &progress) {
        progress(Json{{"message", "Reading"}, {"status", "running"}});
        progress(Json{{"status", "running"}, {"step", 2}});
        progress(Json{{"step", 3}});
        progress(Json{{"summary", "ignored"}});
        return DeviceToolResult::success();
    };
    QStringList lines;
    LocalToolRunner::CallHooks hooks;
    hooks.progress = [&lines](const QString &line) { lines << line; };
    run(QStringLiteral("read"), Json{{"path", "/x"}}, QStringLiteral("c1"), {}, hooks);
    EXPECT_EQ(lines, (QStringList{"Reading", "running", "3"}));
}

TEST_F(DispatcherTest, OpenEditorGoesToTheBoardThePersonNamed) {
    // Replaces the board search with one fixed match, so "Launch Plan" resolves to brd_7 without a
    // server.
    dispatcher.setBoardLookupForTesting([](Json, QString) -> QCoro::Task<Json> {
        co_return Json{{"success", true}, {"items", Json::array({Json{{"id", "brd_7"}, {"title", "Launch Plan"}}})}};
    });
    LocalToolRunner::CallHooks hooks;
    // These are the person's own words, kept apart from the title argument, which comes from the
    // model.
    hooks.request = QStringLiteral("put it on my Launch Plan board");
    const Json answer =
        run(QStringLiteral("open_editor"), Json{{"editor", "board"}, {"title", "Launch Plan"}}, QStringLiteral("c1"), {}, hooks);
    ASSERT_EQ(devices->calls.size(), 1);
    EXPECT_EQ(devices->calls[0].tool, QStringLiteral("open_editor"));
    EXPECT_EQ(json::string(devices->calls[0].arguments, "doc_id"), QStringLiteral("brd_7"));
    EXPECT_EQ(json::string(devices->calls[0].arguments, "conversation_id"), QStringLiteral("c1"));
    // Once doc_id points at an existing board, the title is dropped from the device call.
    EXPECT_FALSE(devices->calls[0].arguments.contains("title"));
    EXPECT_EQ(json::string(answer, "named_board"),
              QStringLiteral("You named \"Launch Plan\", so this opened that board instead of making a new one."));
}

TEST_F(DispatcherTest, CodeRouteAnswersByTheCodingAgentsState) {
    int started = 0;
    std::optional<ApprovalRun> seen;
    // Stands in for the coding tool. It counts its starts and keeps the ApprovalRun it was handed,
    // and the context must carry a run as well under kApprovalRun.
    dispatcher.delegates().code = [&](RunContext context, Json, QString, LocalToolRunner::CallHooks,
                                      ApprovalRun run) -> QCoro::Task<Json> {
        ++started;
        seen = run;
        EXPECT_TRUE(context.get<std::shared_ptr<const ApprovalRun>>(RunContext::kApprovalRun));
        co_return Json{{"success", true}};
    };
    const std::pair<CodingAgentState, const char *> refusals[] = {
        {CodingAgentState::Off, "The coding agent is switched off."},
        {CodingAgentState::NotInstalled, "The coding agent is still downloading."},
        {CodingAgentState::Installing, "The coding agent is still downloading."},
        {CodingAgentState::Failed, "The coding agent did not finish installing."},
    };
    for (const auto &[state, opening] : refusals) {
        // The state is copied into the closure, and the delegate keeps that closure alive while
        // the coroutine reads it.
        dispatcher.delegates().codingAgentState = [state = state]() -> QCoro::Task<CodingAgentState> { co_return state; };
        const Json answer = run(QStringLiteral("code"), Json{{"action", "start"}});
        EXPECT_TRUE(json::string(answer, "error").startsWith(QString::fromUtf8(opening)));
    }
    // Nowhere to download from: the answer says what the person must do, not to try again.
    dispatcher.delegates().codingAgentFailure = [] { return std::optional<QString>(CodexRuntime::kNotDownloadable); };
    // The state delegate still answers Failed from the loop's last round, so the different text
    // comes from the failure reason alone.
    const QString notHere = json::string(run(QStringLiteral("code"), Json{{"action", "start"}}), "error");
    EXPECT_TRUE(notHere.startsWith("The coding agent's program is not on this computer: this app does not download")) << notHere.toStdString();
    EXPECT_TRUE(notHere.contains("npm install -g @openai/codex"));
    EXPECT_FALSE(notHere.contains("Try again"));
    // Covers all five refusals above: none of them may reach the code delegate.
    EXPECT_EQ(started, 0);
    dispatcher.delegates().codingAgentState = []() -> QCoro::Task<CodingAgentState> { co_return CodingAgentState::Ready; };
    // Set before the run because the ApprovalRun is filled from the devices: this flag shows up as
    // tainted, and the messages as personsMessages.
    devices->outsideWordsSeen = true;
    devices->setPersonsMessages({QStringLiteral("fix the build")});
    EXPECT_EQ(run(QStringLiteral("code"), Json{{"action", "start"}}), (Json{{"success", true}}));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->attended);
    EXPECT_TRUE(seen->tainted);
    EXPECT_EQ(seen->personsMessages, QStringList{QStringLiteral("fix the build")});
    EXPECT_EQ(seen->conversationId, QStringLiteral("c1"));
}

TEST_F(DispatcherTest, TheCodeRouteRunsTheCodeToolByDefault) {
    // The person switched Coding on and the program is there (the default code tool answers).
    platform::prefs::Prefs::instance().setBool(QStringLiteral("zq_coding_agent_enabled"), true);
    dispatcher.delegates().codingAgentState = []() -> QCoro::Task<CodingAgentState> { co_return CodingAgentState::Ready; };
    // No code delegate is set, so the built-in tool answers. An unknown action shows that the call
    // got there without starting any work.
    const Json answer = run(QStringLiteral("code"), Json{{"action", "sideways"}});
    EXPECT_EQ(answer, (Json{{"error", "Unknown action \"sideways\". Use start, status, result, stop or list."},
                            {"success", false}}));
    EXPECT_EQ(json::string(run(QStringLiteral("code"), Json{{"action", 5}}), "error"),
              QStringLiteral("\"action\" is not a string"));
}

TEST_F(DispatcherTest, EveryCallCarriesItsServerCallContext) {
    std::shared_ptr<const ServerCallContext> seen;
    std::optional<QString> model;
    dispatcher.delegates().task = [&](RunContext context, Json, QString, std::optional<QString> m,
                                      LocalToolRunner::CallHooks) -> QCoro::Task<Json> {
        seen = ServerCallContext::current(context);
        model = m;
        co_return Json{{"success", true}};
    };
    devices->outsideWordsSeen = true;
    LocalToolRunner::CallHooks hooks;
    hooks.model = QStringLiteral("quarnhold/auto");
    // The context has no activity id of its own, so it is read out of the conversation id: without
    // "chat_run_" in front and the time at the end, "lp_7" is left.
    run(QStringLiteral("task"), Json{{"action", "list"}}, QStringLiteral("chat_run_lp_7_20250101T0930"), {}, hooks);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->activityId(), QStringLiteral("lp_7"));
    EXPECT_TRUE(seen->untrusted());
    // The "auto" model set in the hooks reaches the delegate as no model at all.
    EXPECT_EQ(model, std::nullopt);
}
