#include "sub_agents_fixture.h"

#include "services/agent/delegation/delegate_step.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/delegation/sub_agent_registry.h"
#include "services/agent/tools/task_tool.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

namespace {

class TaskToolTest : public test::SubAgentTest {
protected:
    SubAgentRegistry registry;
    QList<std::shared_ptr<const DelegateStep>> steps;

    TaskToolCall call(Json arguments, const QString &conversation = QStringLiteral("c1")) {
        TaskToolCall c;
        c.tools = tools;
        c.arguments = std::move(arguments);
        c.conversationId = conversation;
        c.onStep = [this](std::shared_ptr<const DelegateStep> step) { steps << step; };
        return c;
    }
    Json run(Json arguments, const QString &conversation = QStringLiteral("c1")) {
        return runTask(runTaskTool(call(std::move(arguments), conversation), &registry));
    }
    // Starts a task through the tool and gives its record.
    std::shared_ptr<SubAgentTask> started(const QString &brief, const QString &conversation = QStringLiteral("c1")) {
        const Json answer = run(Json{{"action", "start"}, {"brief", toStd(brief)}}, conversation);
        return registry.get(json::string(answer, "task_id"));
    }
    // A wait that goes on while the test moves the clock; the answer lands in the slot.
    std::shared_ptr<std::optional<Json>> startWait(Json arguments, const QString &conversation = QStringLiteral("c1")) {
        auto answer = std::make_shared<std::optional<Json>>();
        auto waiter = [](QCoro::Task<Json> waiting, std::shared_ptr<std::optional<Json>> into) -> QCoro::Task<> {
            *into = co_await std::move(waiting);
        };
        waiter(runTaskTool(call(std::move(arguments), conversation), &registry), answer);
        return answer;
    }
    static bool ended(const std::shared_ptr<SubAgentTask> &task) { return task->done->isSet(); }
};

} // namespace

TEST_F(TaskToolTest, AnswersWithoutAnyTaskFollowTheirTexts) {
    struct Case {
        Json arguments;
        Json answer;
    };
    const std::vector<Case> cases{
        {Json::object(),
         Json{{"error", "Unknown action \"\". Use start, wait, status, result, stop or list."}, {"success", false}}},
        {Json{{"action", " Pause "}},
         Json{{"error", "Unknown action \"pause\". Use start, wait, status, result, stop or list."}, {"success", false}}},
        {Json{{"action", "START"}, {"brief", "   "}},
         Json{{"error", "A sub-agent needs a brief. It cannot ask you what you meant, so say the whole job in one go."},
              {"success", false}}},
        {Json{{"action", "status"}, {"task_id", " task_9 "}}, Json{{"error", "No task \"task_9\"."}, {"success", false}}},
        {Json{{"action", "result"}}, Json{{"error", "No task \"\"."}, {"success", false}}},
        {Json{{"action", "stop"}, {"task_id", "task_9"}},
         Json{{"error", "There is no task \"task_9\"."}, {"success", false}}},
        {Json{{"action", "wait"}},
         Json{{"finished", Json::array()},
              {"still_running", Json::array()},
              {"note", "Nothing is running to wait for."},
              {"success", true}}},
        {Json{{"action", "wait"}, {"task_id", "task_8"}, {"task_ids", {"task_9", " ", nullptr, "task_8"}}},
         Json{{"finished", Json::array()},
              {"still_running", Json::array()},
              {"unknown", {"task_8", "task_9"}},
              {"note", "Nothing is running to wait for."},
              {"success", false},
              {"error", "No task task_8, task_9."}}},
        {Json{{"action", "list"}}, Json{{"tasks", Json::array()}, {"running", 0}, {"success", true}}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.arguments), c.answer) << c.arguments.dump();
    EXPECT_TRUE(registry.list().isEmpty()) << "a refused start creates nothing";
}

TEST_F(TaskToolTest, AWronglyTypedArgumentThrowsAndTheDispatcherSaysSo) {
    EXPECT_THROW(run(Json{{"action", "wait"}, {"timeout_seconds", "5"}}), std::invalid_argument);
    EXPECT_THROW(run(Json{{"action", 3}}), std::invalid_argument);

    LocalToolDispatcher dispatcher(std::make_shared<DeviceTools>());
    const Json answer = runTask(dispatcher.runLocalTool(
        {}, QStringLiteral("task"), Json{{"action", "wait"}, {"timeout_seconds", "soon"}}, LocalToolRunner::CallHooks{}));
    EXPECT_EQ(answer, (Json{{"error", "\"timeout_seconds\" is not a number"}, {"success", false}}));
}

TEST_F(TaskToolTest, StartAnswersTheSnapshotAndStreamsStepsToTheParent) {
    const Json answer = run(Json{{"action", "start"}, {"brief", " read plan.md "}, {"app", " Blender "}});
    EXPECT_EQ(answer,
              (Json{{"task_id", "task_1"},
                    {"state", "running"},
                    {"brief", "read plan.md"},
                    {"app", "blender"},
                    {"seconds", 0},
                    {"recent", Json::array()},
                    {"note", "Started in the background. Do any other work you have; when there is nothing left to do "
                             "but wait for it, call `wait` (it returns the result the moment the task finishes). "
                             "Never sleep or poll `status` in a loop."},
                    {"success", true}}));
    const auto task = registry.get(QStringLiteral("task_1"));
    ASSERT_TRUE(task);
    ASSERT_TRUE(waitUntil([&] { return ended(task) && steps.size() == 2; }));
    EXPECT_EQ(steps[0]->title, QStringLiteral("read · plan.md"));
    EXPECT_EQ(steps[0]->detail, QStringLiteral("  path: plan.md"));
    EXPECT_EQ(steps[1]->title, QStringLiteral("read done"));
    EXPECT_EQ(steps[1]->detail, QStringLiteral("  # plan.md"));
    EXPECT_EQ(steps[0]->id, steps[1]->id);
    EXPECT_EQ(json::string(modelBodies().first()["messages"][0], "content"),
              SubAgentRegistry::_subAgentPrompt(QStringLiteral("blender")));
    EXPECT_EQ(started(QStringLiteral("say hi"))->taskId, QStringLiteral("task_2"));
}

TEST_F(TaskToolTest, WaitNamingAFinishedAndAnUnknownTaskAnswersAtOnce) {
    const auto done = started(QStringLiteral("read a.md"));
    ASSERT_TRUE(waitUntil([&] { return ended(done); }));
    const Json answer = run(Json{{"action", "wait"}, {"task_ids", {"task_1", "task_5"}}});
    EXPECT_EQ(answer["waited_seconds"], 0);
    ASSERT_EQ(answer["finished"].size(), 1u);
    EXPECT_EQ(answer["finished"][0]["result"], "Read a.md.");
    EXPECT_EQ(answer["finished"][0]["state"], "completed");
    EXPECT_EQ(answer["still_running"], Json::array());
    EXPECT_EQ(answer["unknown"], Json({"task_5"}));
    EXPECT_FALSE(answer.contains("note"));
    EXPECT_EQ(answer["success"], true);
}

TEST_F(TaskToolTest, WaitIsBoundedByItsClampedTimeOutAndLeavesTasksRunning) {
    const auto task = started(QStringLiteral("hang on"));
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 1; }));
    struct Case {
        Json timeout;
        int seconds;
    };
    const std::vector<Case> cases{{Json(0), 1}, {Json(2.9), 2}, {Json(5000), 600}, {Json(), 120}};
    for (const Case &c : cases) {
        Json arguments{{"action", "wait"}, {"task_id", "task_1"}};
        if (!c.timeout.is_null()) arguments["timeout_seconds"] = c.timeout;
        const auto answer = startWait(arguments);
        clock->advance(std::chrono::seconds(c.seconds) - 1ms);
        EXPECT_FALSE(answer->has_value()) << c.timeout.dump();
        clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); })) << c.timeout.dump();
        const Json &a = **answer;
        EXPECT_EQ(a["waited_seconds"], c.seconds);
        EXPECT_EQ(a["finished"], Json::array());
        ASSERT_EQ(a["still_running"].size(), 1u);
        EXPECT_EQ(a["still_running"][0]["task_id"], "task_1");
        EXPECT_FALSE(a["still_running"][0].contains("result"));
        EXPECT_EQ(a["note"], "Timed out with 1 still running. Call `wait` again, or `stop` what is no longer needed.");
        EXPECT_EQ(a["success"], true);
    }
    EXPECT_TRUE(task->isRunning());
}

TEST_F(TaskToolTest, WaitReturnsTheMomentItsTasksFinish) {
    const auto mine = started(QStringLiteral("hang mine"));
    const auto theirs = started(QStringLiteral("hang theirs"), QStringLiteral("c2"));
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 2; }));

    // Without ids, only this thread's running tasks are waited for.
    const auto answer = startWait(Json{{"action", "wait"}, {"timeout_seconds", 600}});
    clock->advance(3s);
    EXPECT_FALSE(answer->has_value());
    tools->release(QStringLiteral("hang mine"));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    const Json &a = **answer;
    EXPECT_EQ(a["waited_seconds"], 3);
    ASSERT_EQ(a["finished"].size(), 1u);
    EXPECT_EQ(a["finished"][0]["task_id"], "task_1");
    EXPECT_EQ(a["finished"][0]["result"], "Released.");
    EXPECT_EQ(a["finished"][0]["recent"], Json({"hang done"}));
    EXPECT_EQ(a["still_running"], Json::array());
    EXPECT_FALSE(a.contains("note"));
    EXPECT_TRUE(theirs->isRunning());

    // With no thread, every running task counts.
    const auto all = startWait(Json{{"action", "wait"}, {"timeout_seconds", 1}}, QString());
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return all->has_value(); }));
    ASSERT_EQ((**all)["still_running"].size(), 1u);
    EXPECT_EQ((**all)["still_running"][0]["task_id"], "task_2");
    tools->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return ended(theirs); }));
}

TEST_F(TaskToolTest, ResultStatusStopAndListFollowTheTask) {
    const auto task = started(QStringLiteral("hang here"));
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 1; }));
    clock->advance(4s);

    Json status = run(Json{{"action", "status"}, {"task_id", "task_1"}});
    EXPECT_EQ(status["state"], "running");
    EXPECT_EQ(status["seconds"], 4);
    EXPECT_EQ(status["success"], true);
    Json result = run(Json{{"action", "result"}, {"task_id", "task_1"}});
    EXPECT_EQ(result["note"], "Still running. Do other work, or call `wait` to be handed the result when it finishes; "
                              "do not poll.");
    EXPECT_FALSE(result.contains("result"));

    const auto other = started(QStringLiteral("say hi"));
    ASSERT_TRUE(waitUntil([&] { return ended(other); }));
    const Json list = run(Json{{"action", "list"}});
    ASSERT_EQ(list["tasks"].size(), 2u);
    EXPECT_EQ(list["tasks"][0]["task_id"], "task_2");
    EXPECT_FALSE(list["tasks"][0].contains("result"));
    EXPECT_EQ(list["running"], 1);

    EXPECT_EQ(run(Json{{"action", "stop"}, {"task_id", "task_1"}}),
              (Json{{"task_id", "task_1"},
                    {"state", "stopped"},
                    {"note", "Stopped, including the step it was running."},
                    {"success", true}}));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }));
    EXPECT_EQ(run(Json{{"action", "stop"}, {"task_id", "task_1"}})["note"],
              "It had already finished, so there was nothing to stop.");
    EXPECT_EQ(run(Json{{"action", "stop"}, {"task_id", "task_1"}})["success"], true);

    result = run(Json{{"action", "result"}, {"task_id", "task_2"}});
    EXPECT_EQ(result["result"], "Done: say hi");
    EXPECT_FALSE(result.contains("note"));

    // Two hours after it ended, a task is forgotten at the next list.
    clock->advance(std::chrono::hours(2) + 1s);
    run(Json{{"action", "list"}});
    EXPECT_EQ(run(Json{{"action", "status"}, {"task_id", "task_2"}}),
              (Json{{"error", "No task \"task_2\"."}, {"success", false}}));
}

// The dispatcher's task route starts a real sub-agent on the same dispatcher, so the
// sub-agent's device calls reach the parent's device tools.
TEST_F(TaskToolTest, TheDispatcherStartsSubAgentsOnItsOwnDeviceTools) {
    class ReadingDevices : public DeviceTools {
    public:
        QStringList tools;
        QCoro::Task<DeviceToolResult> execute(QString tool, Json, Progress, ExecuteOptions) override {
            tools << tool;
            co_return DeviceToolResult::success(Json{{"content", "# Notes"}});
        }
    };
    auto devices = std::make_shared<ReadingDevices>();
    auto dispatcher = std::make_shared<LocalToolDispatcher>(devices);
    QStringList titles;
    LocalToolRunner::CallHooks hooks;
    hooks.step = [&](std::shared_ptr<const DelegateStep> step) { titles << step->title; };
    const Json answer = runTask(dispatcher->runLocalTool(
        RunContext().withConversationId(QStringLiteral("conv_d")), QStringLiteral("task"), Json{{"action", "start"}, {"brief", "read notes.md"}}, hooks));
    ASSERT_EQ(answer["success"], true);
    const auto task = SubAgentRegistry::instance().get(json::string(answer, "task_id"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->conversationId, QStringLiteral("conv_d"));
    ASSERT_TRUE(waitUntil([&] { return task->done->isSet() && titles.size() == 2; }));
    EXPECT_EQ(devices->tools, QStringList{"local_files"});
    EXPECT_EQ(task->result, QStringLiteral("Read notes.md."));
    EXPECT_EQ(titles, (QStringList{"read · notes.md", "read done"}));
}
