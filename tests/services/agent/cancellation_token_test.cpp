/*
 * Pins down the order and lifetime rules of cancellation, from the plain token up to racing a
 * coroutine against one. Listeners run inside cancel() itself, so the tests assert right after it
 * with no event loop. EitherCancelled joins two tokens, the step token also counts who honours a
 * stop, and RunContext carries the step token and other values to the tool helpers.
 */
#include <gtest/gtest.h>
#include <QStringList>
#include "platform/async/result_slot.h"
#include "run_task.h"
#include "services/agent/cancellation_token.h"
#include "services/agent/either_cancelled.h"
#include "services/agent/race_cancel.h"
#include "services/agent/run_context.h"
#include "services/agent/step_cancel_token.h"
#include "services/agent/tool_cancel.h"

using namespace qh;

namespace {

TEST(CancellationToken, ListenersRunOnceInOrder) {
    auto token = CancellationToken::create();
    QStringList calls;
    token->addListener([&] { calls << "a"; });
    const auto b = token->addListener([&] { calls << "b"; });
    token->addListener([&] { calls << "c"; });
    token->removeListener(b);
    token->cancel();
    // The first cancel let go of the listeners, so a repeat has nobody left to call.
    token->cancel();
    EXPECT_EQ(calls, QStringList({"a", "c"}));
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(token->listenerCount(), 0);
}

TEST(CancellationToken, ListenerAddedAfterCancelRunsAtOnceAndIsNotHeld) {
    auto token = CancellationToken::create();
    token->cancel();
    int calls = 0;
    token->addListener([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(token->listenerCount(), 0);
    token->cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, ChangesDuringCancelDoNotChangeWhoIsCalled) {
    auto token = CancellationToken::create();
    QStringList calls;
    // Declared ahead of the first listener, which captures it by reference. It is read only during
    // cancel, when it already holds the real id.
    CancelListenerId second = 0;
    token->addListener([&] {
        calls << "first";
        token->removeListener(second);  // still called: the copy was taken
        token->addListener([&] { calls << "late"; });  // the token is cancelled: runs at once
    });
    second = token->addListener([&] { calls << "second"; });
    token->cancel();
    EXPECT_EQ(calls, QStringList({"first", "late", "second"}));
}

TEST(CancellationToken, ListenerMayDropTheLastOwner) {
    auto token = CancellationToken::create();
    int calls = 0;
    token->addListener([&] { token.reset(); });
    token->addListener([&] { ++calls; });
    std::weak_ptr<CancellationToken> weak = token;
    // token is the only lasting owner, and the first listener resets it. The temporary from lock()
    // lives to the end of this statement, so the second listener still runs; after that the object
    // is gone.
    weak.lock()->cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(StepCancelToken, HonourNeverBelowZero) {
    auto step = StepCancelToken::create();
    // honour() returns the count from before the call: 0, then 1, leaving 2. Three releases
    // against two honours must stop at 0, or the next honour would start from a negative count.
    EXPECT_EQ(step->honour(), 0);
    EXPECT_EQ(step->honour(), 1);
    step->release();
    step->release();
    step->release();
    EXPECT_EQ(step->honourCount(), 0);
}

TEST(EitherCancelled, EitherTokenCancelsAndListenersMayRunTwice) {
    auto run = CancellationToken::create();
    auto call = CancellationToken::create();
    auto either = EitherCancelled::of(run, call);
    int calls = 0;
    // The listener sits on both tokens and runs once for each that is cancelled, so whoever adds
    // one here must be ready for a second call.
    either->addListener([&] { ++calls; });
    EXPECT_FALSE(either->isCancelled());
    call->cancel();
    EXPECT_TRUE(either->isCancelled());
    EXPECT_EQ(calls, 1);
    run->cancel();
    EXPECT_EQ(calls, 2);

    // Without a first token only the second counts; removal reaches both.
    auto lone = CancellationToken::create();
    auto other = CancellationToken::create();
    auto single = EitherCancelled::of(nullptr, lone);
    auto pair = EitherCancelled::of(other, lone);
    int removed = 0;
    const auto id = pair->addListener([&] { ++removed; });
    pair->removeListener(id);
    other->cancel();
    lone->cancel();
    EXPECT_TRUE(single->isCancelled());
    EXPECT_EQ(removed, 0);

    // Added to an already cancelled first token it runs at once, and later again.
    auto done = CancellationToken::create();
    done->cancel();
    auto live = CancellationToken::create();
    int twice = 0;
    // The joined token is a temporary that the test does not keep, yet the listener is still
    // reached through live.
    EitherCancelled::of(done, live)->addListener([&] { ++twice; });
    EXPECT_EQ(twice, 1);
    live->cancel();
    EXPECT_EQ(twice, 2);
}

TEST(ToolCancel, OnStepStopCountsHonourAndRemovesOnce) {
    auto step = StepCancelToken::create();
    const RunContext ctx = RunContext().withToolCancel(step);
    EXPECT_EQ(currentToolCancel(ctx), step);
    int stops = 0;
    auto remove = onStepStop(ctx, [&] { ++stops; });
    EXPECT_EQ(step->honourCount(), 1);
    remove();
    // Calling the returned function again changes nothing: the count stays at 0, and the later
    // cancel finds no listener to run.
    remove();
    EXPECT_EQ(step->honourCount(), 0);
    step->cancel();
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(stepStopped(ctx));

    // Outside a step nothing is registered and nothing fails.
    auto noop = onStepStop(RunContext(), [&] { ++stops; });
    noop();
    EXPECT_FALSE(stepStopped(RunContext()));
    EXPECT_EQ(stops, 0);
}

TEST(ToolCancel, StoppedResultTexts) {
    // Compared as dumped text, so the order of the keys is fixed along with the words.
    EXPECT_EQ(stoppedToolResult().dump(),
              R"({"success":false,"ok":false,"stopped_by_user":true,"error":"Stopped by the user. Do not run this )"
              R"(again unless they ask; carry on with the rest of the task or ask what they want instead."})");
    const Json may = stoppedToolResult(true);
    EXPECT_EQ(may["may_still_finish"], true);
    EXPECT_EQ(may["error"], "Stopped by the user. This step could not be interrupted once it had started, so it may "
                            "still finish on its own. Do not run it again unless they ask; say in one line that it "
                            "may still complete.");
}

using IntGate = platform::async_detail::ResultSlot<int>;

// Takes the gate by value, so the coroutine shares ownership of it for as long as it waits.
QCoro::Task<int> waitOn(std::shared_ptr<IntGate> gate) { co_return co_await gate->wait(); }

TEST(RaceCancel, StopEndsTheWaitAndTheLateValueIsDrained) {
    auto gate = std::make_shared<IntGate>();
    auto token = CancellationToken::create();
    std::optional<int> late;
    // The outer optional is empty until racer has finished; the inner one is empty when the stop
    // won the race.
    std::optional<std::optional<int>> got;
    // Kept in a named local because the coroutine reaches its captures through the lambda object,
    // which has to outlive it.
    auto racer = [&]() -> QCoro::Task<> {
        got = co_await raceCancel<int>(waitOn(gate), token, [&](int v) { late = v; });
    };
    auto running = racer();
    EXPECT_FALSE(got);
    token->cancel();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    // The stop ended only the wait, while the task is still suspended on the gate. Its value now
    // goes to the callback given as third argument.
    gate->setValue(42);
    EXPECT_EQ(late, 42);
    EXPECT_EQ(token->listenerCount(), 0);
}

TEST(RaceCancel, ValueBeforeStopWinsAndLeavesNoListener) {
    auto gate = std::make_shared<IntGate>();
    auto token = CancellationToken::create();
    std::optional<std::optional<int>> got;
    auto racer = [&]() -> QCoro::Task<> { got = co_await raceCancel<int>(waitOn(gate), token); };
    auto running = racer();
    gate->setValue(7);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 7);
    // The race takes its listener off when the value wins; otherwise a long-lived token would
    // gather one for each finished call.
    EXPECT_EQ(token->listenerCount(), 0);

    // Errors pass through; without a token the task is awaited as it is.
    auto failing = []() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        // Not reached, but it makes the lambda a coroutine, so the exception travels in the task
        // and comes out where that is awaited.
        co_return 0;
    };
    EXPECT_THROW(test::runTask(raceCancel<int>(failing(), CancellationToken::create())), std::runtime_error);
    auto plain = []() -> QCoro::Task<int> { co_return 3; };
    EXPECT_EQ(test::runTask(raceCancel<int>(plain(), nullptr)), 3);

    // An already cancelled token gives absent at once.
    auto stopped = CancellationToken::create();
    stopped->cancel();
    // Nothing fills this gate, so only the cancelled token can end the race.
    auto never = std::make_shared<IntGate>();
    EXPECT_FALSE(test::runTask(raceCancel<int>(waitOn(never), stopped)));
}

TEST(RunContext, CopiesKeepTheirValues) {
    const RunContext base = RunContext().withConversationId("c1").withActivityId("").withBriefs({"b1", "b2"});
    // Each call returns a new context. The child replaces c1 with c2 and inherits the briefs,
    // while base must still read c1.
    const RunContext child = base.withConversationId("c2").withNotifyOnly(true).with("zqCustom", 5);
    EXPECT_EQ(base.conversationId(), "c1");
    EXPECT_EQ(child.conversationId(), "c2");
    EXPECT_FALSE(base.notifyOnly());
    EXPECT_TRUE(child.notifyOnly());
    // A run card that is an empty text is present, unlike no card at all.
    EXPECT_EQ(base.activityId(), QString(""));
    EXPECT_FALSE(RunContext().activityId());
    EXPECT_EQ(child.briefs(), QStringList({"b1", "b2"}));
    ASSERT_TRUE(child.get<int>("zqCustom"));
    EXPECT_EQ(*child.get<int>("zqCustom"), 5);
    // get is typed: asking for text where an int is stored gives null, not a conversion.
    EXPECT_EQ(child.get<QString>("zqCustom"), nullptr);
    // Values of the wrong type read as empty, the way the tools read them.
    const RunContext odd = RunContext().with(RunContext::kRunAgentId, 12).with(RunContext::kRunNotifyOnly, QString("true"));
    EXPECT_EQ(odd.agentId(), "");
    EXPECT_FALSE(odd.notifyOnly());
    EXPECT_FALSE(child.without("zqCustom").has("zqCustom"));
}

} // namespace
