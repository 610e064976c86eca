#include "sub_agents_fixture.h"

#include "platform/async/cancellation_token.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/delegation/sub_agent_registry.h"

using namespace qh;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

class SubAgentRegistryTest : public test::SubAgentTest {
protected:
    // As a member of the derived class it is destroyed before the base fixture's tools, server and
    // clock, which its tasks use.
    SubAgentRegistry registry;

    std::shared_ptr<SubAgentTask> start(const QString &brief, const QString &conversation = QStringLiteral("c1"),
                                        const QString &app = {}, RunContext context = {},
                                        DelegateReporter::StepListener onStep = {}) {
        SubAgentRegistry::StartOptions options;
        options.app = app;
        options.brief = brief;
        options.conversationId = conversation;
        options.model = QStringLiteral("model-x");
        options.reasoningEffort = QStringLiteral("low");
        options.tools = tools;
        options.context = std::move(context);
        options.onStep = std::move(onStep);
        return registry.start(std::move(options));
    }
    // Tests wait for this and not for the state, because stop() already sets the state to stopped
    // before it returns.
    static bool ended(const std::shared_ptr<SubAgentTask> &task) { return task->done->isSet(); }
};

} // namespace

TEST(SubAgentPrompt, SaysWhoTheSubAgentIsAndHowToReport) {
    const QString general = SubAgentRegistry::_subAgentPrompt(QString());
    EXPECT_TRUE(general.startsWith(QStringLiteral(
        "You are a sub-agent working for the Quarnhold primary agent, on the user's own\ncomputer. You are working on "
        "the user's computer at large.\n\nYou were given ONE job. Do it completely, then stop. Nobody is watching "
        "you\nwork, so:\n  * do not ask questions — there is no one to answer them. Make the sensible\n")));
    EXPECT_TRUE(general.endsWith(QStringLiteral(
        "you had to assume. Be specific and brief: paths and facts, not narration.\n")));
    // The checks above cover only the beginning and the end; the count notices a line added or
    // lost in between.
    EXPECT_EQ(general.count(QLatin1Char('\n')), 15);

    // Naming an app replaces the sentence about the computer at large, and the text about the ONE
    // job follows as before.
    const QString blender = SubAgentRegistry::_subAgentPrompt(QStringLiteral("blender"));
    EXPECT_TRUE(blender.contains(QStringLiteral(
        "computer. You are the blender agent. Your job is blender work: drive it, use the user's Quarnhold library "
        "for assets, and save what you make back into the library. If asked for something that is not blender "
        "work, say so rather than attempting it — the primary agent will handle it.\n\nYou were given ONE job.")));
}

TEST_F(SubAgentRegistryTest, ASubAgentRunsItsOwnTranscriptAndReportsItsSteps) {
    QStringList delivered;
    const auto task = start(QStringLiteral("read notes.md"), QStringLiteral("c1"), QString(),
                            RunContext().withCardWords(QStringLiteral("the parent's card")),
                            [&](const auto &step) { delivered << step->title; });
    EXPECT_EQ(task->taskId, QStringLiteral("task_1"));
    EXPECT_TRUE(task->isRunning());
    // Waits for the listener as well, since a task that has ended does not by itself show that
    // both steps were delivered.
    ASSERT_TRUE(waitUntil([&] { return ended(task) && delivered.size() == 2; }));

    EXPECT_EQ(task->state, SubAgentState::completed);
    // The model answers with two spaces on either side; the result is trimmed.
    EXPECT_EQ(task->result, QStringLiteral("Read notes.md."));
    EXPECT_EQ(task->error, std::nullopt);
    // Holds exactly because nothing moves the manual clock in this test.
    EXPECT_EQ(task->finishedAt, clock->now());
    EXPECT_TRUE(task->stepsClosed());
    EXPECT_EQ(delivered, (QStringList{"read · notes.md", "read done"}));
    // The listener hears of the step twice, when it starts and when it is done, but progress()
    // lists it once, with its latest title.
    EXPECT_EQ(task->progress(), QStringList{"read done"});
    // Its tool call ran in the starting call's run context, in the conversation it was started for.
    ASSERT_EQ(tools->calls.size(), 1);
    EXPECT_EQ(tools->calls[0].context.cardWords(), QStringLiteral("the parent's card"));
    EXPECT_EQ(tools->calls[0].context.conversationId(), QStringLiteral("c1"));

    // The first request is the one sent before any tool answered, so it shows what the sub-agent
    // was given at the start.
    const Json first = modelBodies().first();
    const Json messages = first["messages"];
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(json::string(messages[0], "content"), SubAgentRegistry::_subAgentPrompt(QString()));
    EXPECT_EQ(first["model"], "model-x");
    EXPECT_EQ(first["reasoning_effort"], "low");
    QStringList offered;
    for (const Json &t : first.value("tools", Json::array())) offered << json::string(t["function"], "name");
    EXPECT_TRUE(offered.contains(QStringLiteral("read")));
    // The fixture's table also names tools such as "task" and "ask_editor", so the registry has to
    // hold back whatever excludedTools() lists.
    for (const QString &never : SubAgentRegistry::excludedTools()) EXPECT_FALSE(offered.contains(never)) << never.toStdString();
}

TEST_F(SubAgentRegistryTest, AModelErrorFailsTheTaskWithItsText) {
    const auto task = start(QStringLiteral("broken"));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }));
    EXPECT_EQ(task->state, SubAgentState::failed);
    // Asserted, because the next line dereferences the optional.
    ASSERT_TRUE(task->error);
    EXPECT_FALSE(task->error->isEmpty());
    EXPECT_EQ(task->progress(), QStringList{"Error"});
}

// Both calls are to read. The first finish closes ds_2, the step opened last, and the second
// arrives as a new step, ds_3, that is already done. That leaves ds_1 open when the task ends, so
// it is closed as failed and its title gains "interrupted".
TEST_F(SubAgentRegistryTest, AToolStartedTwiceLeavesTheFirstStepOpenUntilTheEnd) {
    QStringList delivered;
    const auto task = start(QStringLiteral("twice"), QStringLiteral("c1"), QString(), {},
                            [&](const auto &step) {
                                delivered << step->id + QLatin1Char(' ') + delegateStepStateName(step->state) +
                                                 QLatin1Char(' ') + step->title;
                            });
    ASSERT_TRUE(waitUntil([&] { return ended(task) && task->stepsClosed(); }));
    // Lets deliveries that are still queued reach the listener before the list is compared.
    test::drainEvents();
    EXPECT_EQ(task->state, SubAgentState::completed);
    EXPECT_EQ(delivered, (QStringList{"ds_1 running read · a.md", "ds_2 running read · b.md", "ds_2 done read done",
                                      "ds_3 done read done", "ds_1 failed read · a.md — interrupted"}));
}

TEST_F(SubAgentRegistryTest, StopEndsARunningTaskAndItStaysStopped) {
    const auto task = start(QStringLiteral("hang forever"));
    // The stop has to land while a tool call is in progress, or there would be no step to
    // interrupt and stopsSeen would stay 0.
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 1; }));
    EXPECT_EQ(registry.stop(task->taskId), (Json{{"task_id", "task_1"},
                                                 {"state", "stopped"},
                                                 {"note", "Stopped, including the step it was running."}}));
    // Read without waiting: the tool's stop callback has already run by the time stop() returns.
    EXPECT_EQ(tools->stopsSeen, 1);
    EXPECT_TRUE(task->cancel->isCancelled());
    EXPECT_EQ(task->state, SubAgentState::stopped);
    EXPECT_TRUE(task->finishedAt);
    ASSERT_TRUE(waitUntil([&] { return ended(task); }));
    // The interrupted tool still returns an answer to the loop, and that must not turn the task
    // into a completed or failed one.
    EXPECT_EQ(task->state, SubAgentState::stopped);

    // A second stop changes nothing and differs only in its note, while an unknown id gets an
    // error instead of a state.
    EXPECT_EQ(registry.stop(task->taskId),
              (Json{{"task_id", "task_1"},
                    {"state", "stopped"},
                    {"note", "It had already finished, so there was nothing to stop."}}));
    EXPECT_EQ(registry.stop(QStringLiteral("task_77")),
              (Json{{"error", "There is no task \"task_77\"."}, {"success", false}}));
}

TEST_F(SubAgentRegistryTest, ListsNewestFirstAndForgetsFinishedTasksAfterTwoHours) {
    const auto first = start(QStringLiteral("say hello"));
    ASSERT_TRUE(waitUntil([&] { return ended(first); }));
    // The clock moves between starts, so the three tasks begin at 0, 10 and 20 seconds.
    clock->advance(10s);
    const auto running = start(QStringLiteral("hang on"));
    clock->advance(10s);
    const auto third = start(QStringLiteral("say bye"));
    ASSERT_TRUE(waitUntil([&] { return ended(third) && tools->hanging.size() == 1; }));

    QStringList ids;
    for (const auto &t : registry.list()) ids << t->taskId;
    EXPECT_EQ(ids, (QStringList{"task_3", "task_2", "task_1"}));
    ASSERT_EQ(registry.list(true).size(), 1);
    EXPECT_EQ(registry.list(true).first(), running);

    // Exactly two hours after the first ended it is still kept; a moment later it is gone.
    clock->setNow(platform::Timestamp::fromMicros(first->finishedAt->micros() + 7200'000'000));
    EXPECT_EQ(registry.list().size(), 3);
    clock->advance(1s);
    ids.clear();
    for (const auto &t : registry.list()) ids << t->taskId;
    // The first task is now 7201 seconds past its end and is dropped. The third ended 20 seconds
    // later, so it is at 7181 and stays.
    EXPECT_EQ(ids, (QStringList{"task_3", "task_2"}));
    EXPECT_EQ(registry.get(QStringLiteral("task_1")), nullptr);

    // A running task is never forgotten, however old; ids keep counting.
    clock->advance(std::chrono::hours(5));
    const auto fourth = start(QStringLiteral("say more"));
    EXPECT_EQ(fourth->taskId, QStringLiteral("task_4"));
    ids.clear();
    for (const auto &t : registry.list()) ids << t->taskId;
    // By now task_3 is past the limit too, while the older task_2 is still hanging and so is kept.
    EXPECT_EQ(ids, (QStringList{"task_4", "task_2"}));
    // The hanging call would otherwise keep its task running and the wait below would time out.
    tools->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return ended(running) && ended(fourth); }));
    EXPECT_EQ(running->result, QStringLiteral("Released."));
}

TEST_F(SubAgentRegistryTest, SignOutStopsRunningTasksAndForgetsEveryTask) {
    const auto finished = start(QStringLiteral("say hello"));
    ASSERT_TRUE(waitUntil([&] { return ended(finished); }));
    const auto running = start(QStringLiteral("hang on"));
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 1; }));

    registry.forgetPerson();
    EXPECT_TRUE(registry.list().isEmpty());
    EXPECT_EQ(registry.get(finished->taskId), nullptr);
    // The registry no longer lists the task, but the pointer held here still shows how it was
    // stopped.
    EXPECT_TRUE(running->cancel->isCancelled());
    EXPECT_EQ(running->state, SubAgentState::stopped);
    ASSERT_TRUE(waitUntil([&] { return ended(running); }));
    // Ids go on counting, so no answer about an old task can be mistaken for a new one.
    EXPECT_EQ(start(QStringLiteral("say more"))->taskId, QStringLiteral("task_3"));
}

TEST_F(SubAgentRegistryTest, ALoopThatStopsOnItsOwnTokenLeavesTheTaskStopped) {
    const auto task = start(QStringLiteral("hang there"));
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 1; }));
    // Cancels the token directly and not through registry.stop(), so the task has to settle as
    // stopped when its loop ends.
    task->cancel->cancel();
    // Answers the hanging call so that the loop is not left waiting on it.
    tools->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }));
    EXPECT_EQ(task->state, SubAgentState::stopped);
    EXPECT_EQ(task->finishedAt, clock->now());
    EXPECT_TRUE(task->stepsClosed());
}
