/*
 * Runs LoopRunHost, its LoopRun objects and runStoppable against scripted coroutine bodies, with
 * no real tool or model behind them. A test begins a run, usually with a cancellation token, lets
 * a step wait on a gate or answer at once, and then finishes or stops it. The expectations follow
 * directly on setValue() or cancel(), so the waiting coroutine has to be resumed inside that call.
 * Later tests cover steering, the output sinks and the record of a run cut short, which the next
 * run can turn into a note. Generations count up per host and decide which run may still get that
 * note.
 */
#include <gtest/gtest.h>
#include "platform/async/result_slot.h"
#include "run_task.h"
#include "services/agent/loop/loop_run.h"
#include "services/agent/loop/loop_run_host.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/runs/run_stoppable.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/tools/tool_cancel.h"
#include "services/agent/loop/unfinished_note.h"

using namespace qh;

namespace {

using Gate = platform::ResultSlot<Json>;

// A scripted tool step: waits for the test to finish it, optionally registering a stop
// handler that can interrupt it; records the token it saw.
struct ScriptedStep {
    // Shared, so that a body still waiting keeps the gate alive through its own copy.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Decides which stopped result is expected: a body with a handler gives
    // stoppedToolResult(false), one without gives stoppedToolResult(true).
    bool honours = false;
    // Held here as well, so a test can still look at the token after the run has let go of its
    // stepToken.
    std::shared_ptr<platform::CancelSignal> seenToken;
    int handlerCalls = 0;

    StoppableBody body() {
        return [this](RunContext ctx) -> QCoro::Task<Json> {
            // Taken before the first wait, so it is set as soon as the step has been started.
            seenToken = currentToolCancel(ctx);
            // Stays empty when honours is false. The cancel() after the wait is then called on a
            // Subscription that holds nothing.
            platform::Subscription remove;
            if (honours) remove = onStepStop(ctx, [this] { ++handlerCalls; });
            // A local of the coroutine. After the wait the body uses its locals and no captures,
            // so finishing late does not depend on the closure it was started from.
            auto gateCopy = gate;
            const Json result = co_await gateCopy->wait();
            remove.cancel();
            co_return result;
        };
    }
};

// Outcome of a step started in the background. The coroutine writes through a pointer to this
// object, so it must stay in place until the coroutine is done. task is declared last and is
// therefore destroyed before the two fields it fills.
struct Started {
    std::optional<Json> result;
    std::exception_ptr error;
    QCoro::Task<> task;
};

// Starts the step and returns at its first wait; by then the body has run up to its gate.
void start(Started &s, std::shared_ptr<LoopRun> run, StoppableBody body) {
    // The lambda captures nothing and gets everything as parameters. Parameters are kept in the
    // coroutine frame, while captures would be gone with this local lambda when start() returns
    // and the coroutine is still waiting.
    auto runner = [](Started *s, std::shared_ptr<LoopRun> run, StoppableBody body) -> QCoro::Task<> {
        try {
            s->result = co_await runStoppable(run, RunContext().withConversationId("c"), "tool", std::move(body));
        } catch (...) {
            s->error = std::current_exception();
        }
    };
    s.task = runner(&s, std::move(run), std::move(body));
}

TEST(RunStoppable, ResultOfAStepThatFinishes) {
    LoopRunHost host;
    auto run = host.begin(platform::CancellationToken::create());
    ScriptedStep step;
    Started s;
    start(s, run, step.body());
    // The run holds a token for the step just while the step is in progress; it is empty again
    // once the result is in.
    ASSERT_TRUE(run->stepToken);
    // The body finds its token through the context, and it must be the very object that
    // stopCurrentTool() and the run act on.
    EXPECT_EQ(step.seenToken, run->stepToken);
    step.gate->setValue(Json{{"success", true}});
    ASSERT_TRUE(s.result);
    EXPECT_EQ((*s.result)["success"], true);
    EXPECT_FALSE(run->stepToken);
    EXPECT_EQ(run->cancel->listenerCount(), 1);  // only noteStop is left
}

TEST(RunStoppable, StopWithoutHandlerMayStillFinishAndTheLateResultIsDrained) {
    LoopRunHost host;
    auto token = platform::CancellationToken::create();
    auto run = host.begin(token);
    ScriptedStep step;
    Started s;
    start(s, run, step.body());
    // Stops the whole turn while the body still waits. The result is there at once, although the
    // gate has not been set.
    token->cancel();
    ASSERT_TRUE(s.result);
    EXPECT_EQ(*s.result, stoppedToolResult(true));
    // Stopping the turn reaches the step's own token too, so a body that watches just that token
    // learns of it.
    EXPECT_TRUE(step.seenToken->isCancelled());
    // The body goes on and its late result is dropped without harm.
    step.gate->setValue(Json{{"success", true}});
    EXPECT_EQ(*s.result, stoppedToolResult(true));
}

TEST(RunStoppable, StopOfAStepThatHonoursIt) {
    LoopRunHost host;
    auto run = host.begin(platform::CancellationToken::create());
    ScriptedStep step;
    step.honours = true;
    Started s;
    start(s, run, step.body());
    // True because a step was there to stop. The second call below returns false, since the first
    // one has already ended it.
    EXPECT_TRUE(host.stopCurrentTool());
    ASSERT_TRUE(s.result);
    EXPECT_EQ(*s.result, stoppedToolResult(false));
    // The key is left out altogether in this form; it is not set to false.
    EXPECT_FALSE(s.result->contains("may_still_finish"));
    EXPECT_EQ(step.handlerCalls, 1);
    // Only the step stopped: the turn goes on.
    EXPECT_TRUE(host.isRunning());
    EXPECT_FALSE(host.stopCurrentTool());
    // Lets the waiting body run to its end while step is still alive.
    step.gate->setValue(Json::object());
}

TEST(RunStoppable, StoppedRunSkipsTheBodyAndErrorsPassOn) {
    LoopRunHost host;
    auto token = platform::CancellationToken::create();
    auto run = host.begin(token);
    token->cancel();
    bool ran = false;
    const Json skipped = test::runTask(runStoppable(run, RunContext(), "t", [&](RunContext) -> QCoro::Task<Json> {
        ran = true;
        co_return Json();
    }));
    EXPECT_FALSE(ran);
    // With false, because the body was never started and nothing can finish later.
    EXPECT_EQ(skipped, stoppedToolResult(false));

    auto live = host.begin(nullptr);  // a run without a token
    EXPECT_THROW(test::runTask(runStoppable(live, RunContext(), "t", [](RunContext) -> QCoro::Task<Json> {
                     // The co_return after the throw is never reached, but it makes the lambda a
                     // coroutine. Without it the exception would leave the call itself before
                     // there was a task to await.
                     throw std::runtime_error("tool broke");
                     co_return Json();
                 })),
                 std::runtime_error);
    // The token is released on the way out of an exception as well.
    EXPECT_FALSE(live->stepToken);
}

// A body that answers before its first wait never races the stop: a stop made while it ran
// must still win, the way it does for a body that waits.
TEST(RunStoppable, ABodyThatAnswersAtOnce) {
    enum class During { Nothing, StepStopped, TurnStopped, Throws };
    struct Case {
        const char *name;
        During during;
    };
    const Case cases[] = {{"answers", During::Nothing},
                          {"its step stopped while it ran", During::StepStopped},
                          {"the turn stopped while it ran", During::TurnStopped},
                          {"throws", During::Throws}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopRunHost host;
        auto token = platform::CancellationToken::create();
        auto run = host.begin(token);
        std::shared_ptr<platform::CancelSignal> seen;
        // Captures by reference, which works because this body never suspends and ends within the
        // same loop pass. The stops are made from inside the running body.
        StoppableBody body = [&](RunContext ctx) -> QCoro::Task<Json> {
            seen = currentToolCancel(ctx);
            if (c.during == During::StepStopped) host.stopCurrentTool();
            if (c.during == During::TurnStopped) token->cancel();
            if (c.during == During::Throws) throw std::runtime_error("tool broke");
            co_return Json{{"success", true}};
        };
        std::optional<Json> result;
        std::exception_ptr error;
        auto runner = [&]() -> QCoro::Task<> {
            try {
                result = co_await runStoppable(run, RunContext(), "t", body);
            } catch (...) {
                error = std::current_exception();
            }
        };
        auto task = runner();
        // Nothing suspends in this test, so the task must be finished on return; result and error
        // can be read right away.
        ASSERT_TRUE(task.isReady());
        ASSERT_TRUE(seen);
        EXPECT_FALSE(run->stepToken) << "the step's token is let go either way";
        // Left out for TurnStopped, where the token itself was cancelled and the number of
        // listeners left is not pinned.
        if (c.during != During::TurnStopped) EXPECT_EQ(token->listenerCount(), 1) << "only noteStop is left";
        if (c.during == During::Throws) {
            EXPECT_TRUE(error);
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_FALSE(error);
        // The answer is passed on just when nothing disturbed the step. After either stop the
        // body's success is replaced by stoppedToolResult(true), the same as for a waiting body
        // without a handler.
        if (c.during == During::Nothing) EXPECT_EQ(*result, (Json{{"success", true}}));
        else EXPECT_EQ(*result, stoppedToolResult(true));
    }
}

TEST(LoopRun, SteerQueue) {
    LoopRunHost host;
    // Refused, since there is no run to take the message.
    EXPECT_FALSE(host.steer("no run yet"));
    auto token = platform::CancellationToken::create();
    auto run = host.begin(token);
    // Blank text is refused after trimming and does not enter the queue.
    EXPECT_FALSE(host.steer("   "));
    // Stands for a model call in progress. An accepted message has to cancel it, so that the run
    // can take the message up.
    run->modelCallToken = platform::CancellationToken::create();
    EXPECT_TRUE(host.steer("  first  "));
    EXPECT_TRUE(run->modelCallToken->isCancelled());
    for (int i = 2; i <= 50; ++i) EXPECT_TRUE(host.steer(QString::number(i)));
    // Up to 50 messages stay separate entries.
    EXPECT_EQ(run->steerQueue.size(), 50);
    // The 51st does not get refused or push out an older one: the whole queue is folded into a
    // single entry, joined by newlines, oldest first. That gives 51 lines from "first" to "51".
    EXPECT_TRUE(host.steer("51"));
    ASSERT_EQ(run->steerQueue.size(), 1);
    const QStringList parts = run->steerQueue.first().split('\n');
    EXPECT_EQ(parts.size(), 51);
    EXPECT_EQ(parts.first(), "first");
    EXPECT_EQ(parts.last(), "51");

    token->cancel();
    // The run is still the host's current one here, but its token is cancelled, so the message is
    // refused and the queue stays as it was.
    EXPECT_FALSE(host.steer("after the stop"));
    EXPECT_EQ(run->steerQueue.size(), 1);
}

TEST(LoopRun, IsRunningAndFinish) {
    LoopRunHost host;
    EXPECT_FALSE(host.isRunning());
    auto token = platform::CancellationToken::create();
    auto run = host.begin(token);
    EXPECT_EQ(run->generation, 1);
    EXPECT_TRUE(host.isRunning());
    token->cancel();
    EXPECT_FALSE(host.isRunning());  // before the run has wound down
    // Cancelling alone leaves the run in place as current; finish() is what clears it and marks it
    // as over.
    host.finish(run);
    EXPECT_FALSE(host.current());
    EXPECT_TRUE(run->over);

    // Finishing an older run leaves the newer current one alone.
    auto older = host.begin(nullptr);
    auto newer = host.begin(nullptr);
    host.finish(older);
    EXPECT_EQ(host.current(), newer);
    // Generations are not reset by finish(): the first run was 1, older is 2 and newer is 3.
    EXPECT_EQ(newer->generation, 3);
}

TEST(LoopRun, SinksAndSeams) {
    QStringList text, reasoning, progress;
    LoopSinks sinks{LoopSink<QString>::create([&](const QString &s) { text << s; }),
                    LoopSink<QString>::create([&](const QString &s) { reasoning << s; }),
                    LoopSink<QString>::create([&](const QString &s) { progress << s; }), nullptr};
    LoopRunHost host;
    auto token = platform::CancellationToken::create();
    auto run = host.begin(token, sinks);
    // Marks where a new model call starts. The separator is not sent here but ahead of the first
    // text that follows.
    run->beginModelCall();
    run->putText("");
    run->putText("Done.");
    run->beginModelCall();
    run->putText("Next part");
    run->putText(" and more");
    run->beginModelCall();
    run->putText("word");
    run->putReasoning("thinking");
    run->putProgress("50%");
    run->putStep(nullptr);  // no steps sink: nothing happens
    // The separators arrive as entries of their own: a blank line between "Done." and "Next part",
    // one space between " and more" and "word", and none within a call. The empty text leaves no
    // entry.
    EXPECT_EQ(text, QStringList({"Done.", "\n\n", "Next part", " and more", " ", "word"}));

    // The run shares these sink objects, so closing one here also closes it for the run, and the
    // next progress text is dropped.
    sinks.progress->close();
    run->putProgress("closed sink");
    token->cancel();
    run->putText("late");
    run->putReasoning("late");
    host.finish(run);
    // After the end even a direct put() to a sink that is still open must deliver nothing.
    run->put(sinks.text, QString("over"));
    EXPECT_EQ(text.last(), "word");
    EXPECT_EQ(reasoning, QStringList({"thinking"}));
    EXPECT_EQ(progress, QStringList({"50%"}));
}

TEST(LoopRunHost, CutShortRecordAndNote) {
    LoopRunHost host;
    TodoTree tree;
    // One open and one done step: the note may name "Draft" but not "Send".
    tree.replace(Json::array({Json{{"id", "a"}, {"title", "Draft"}}, Json{{"id", "b"}, {"title", "Send"}, {"status", "done"}}}));

    // The person stops run 1: run 2 (and only run 2) is told.
    auto token = platform::CancellationToken::create();
    // Runs of spaces and the newline are squeezed to single spaces in the note, hence "Write the
    // letter" below.
    host.setRequest("Write   the\nletter");
    auto first = host.begin(token);
    token->cancel();
    host.finish(first);
    ASSERT_TRUE(host.cutShort());
    EXPECT_TRUE(host.cutShort()->byPerson);
    auto second = host.begin(nullptr);
    const auto note = host.takeUnfinishedNote(&tree);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, unfinishedNote("Write the letter", {"Draft"}, true));
    EXPECT_FALSE(note->contains("Tell the person ONCE"));
    // Taking the note also changes the tree: the step that was still open is marked as dropped.
    EXPECT_EQ(taskStatusWord(tree.find("a")->status), "dropped");
    host.finish(second);
    host.begin(nullptr);
    EXPECT_FALSE(host.takeUnfinishedNote(&tree));

    // An early end through ended() records the failure and a record not by the person;
    // a record two generations old is dropped.
    auto ledger = RunFailureLedger::create();
    const RunContext ctx = RunContext().withFailureLedger(ledger);
    auto run = host.begin(nullptr);
    // Ends the run early, fills the ledger in the context and returns the error event for the
    // caller to send on.
    const AgentEvent end = host.ended(run, ctx, "Out of credits", Failure::of("credits", "Not enough credits to run the agent."));
    EXPECT_EQ(end.kind(), "error");
    EXPECT_EQ(*end.content(), "Out of credits");
    EXPECT_EQ(ledger->turnFailure->code, "credits");
    EXPECT_FALSE(host.cutShort()->byPerson);
    host.ended(run, ctx, "Again");
    // Ending again without a failure clears the earlier one from the ledger, so no old code
    // remains there.
    EXPECT_FALSE(ledger->turnFailure);
    host.finish(run);
    host.begin(nullptr);
    host.begin(nullptr);
    // The record belongs to generation 4 and the two begins above make 5 and 6. Just generation 5
    // could have taken it, and asking now also removes it.
    EXPECT_FALSE(host.takeUnfinishedNote(&tree));
    EXPECT_FALSE(host.cutShort());

    // With the task tool excluded nothing is told.
    auto last = host.begin(nullptr);
    host.ended(last, RunContext(), "x");
    host.begin(nullptr);
    EXPECT_FALSE(host.takeUnfinishedNote(nullptr));
}

// A run that ended in failure is not stopped by the person when its token is cancelled after
// the end (the next turn's start does so), also when its owner dropped the stream at the error.
TEST(LoopRunHost, ACancelAfterAFailedEndIsNoStopOfThePersons) {
    LoopRunHost host;
    TodoTree tree;
    auto token = platform::CancellationToken::create();
    host.setRequest("Summarise the file");
    auto run = host.begin(token);
    host.ended(run, RunContext(), "The model endpoint refused the request (HTTP 401).", Failure::of("auth", "refused"));
    // The record was made by ended() on the line before. The late cancel must leave byPerson as it
    // is.
    token->cancel();
    ASSERT_TRUE(host.cutShort());
    EXPECT_FALSE(host.cutShort()->byPerson);
    host.begin(nullptr);
    const auto note = host.takeUnfinishedNote(&tree);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->startsWith("Your previous turn was stopped before it finished.")) << note->toStdString();
}

TEST(UnfinishedNote, Texts) {
    // The request to tell the person once is part of this form alone; somebody who pressed stop
    // already knows.
    EXPECT_EQ(unfinishedNote("Make a  video\n", {}, false),
              "Your previous turn was stopped before it finished. It had been asked: \"Make a video\". The message you "
              "have now is a NEW request: answer it, and only it. Do NOT carry on with the unfinished work unless this "
              "message asks you to. Tell the person ONCE, in one line at the end of your reply, that you stopped "
              "before finishing it and that they can ask you to carry on.");
    EXPECT_EQ(unfinishedNote("Go", {"A", "B"}, true),
              "The person stopped your previous turn before it finished. It had been asked: \"Go\". Steps left open: "
              "\"A\", \"B\". The message you have now is a NEW request: answer it, and only it. Do NOT carry on with the "
              "unfinished work unless this message asks you to.");
    // A long request is cut to 199 characters and an ellipsis, 200 in all.
    const QString note = unfinishedNote(QString(250, QLatin1Char('r')), {}, true);
    EXPECT_TRUE(note.contains("\"" + QString(199, QLatin1Char('r')) + "…\""));
}

} // namespace
