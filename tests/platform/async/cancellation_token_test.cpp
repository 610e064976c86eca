/*
 * Checks cancellation tokens, the subscriptions they hand out, the signal that joins two tokens,
 * and the race between a task and a cancellation. Registering a callback returns a subscription
 * that controls how long the registration lasts; cancelling the token runs the callbacks still
 * registered, in order. The race builds on this by listening to a token while a task runs, and
 * must drop that listener however it ends. The race tests use a result slot as a task whose value
 * or error arrives on demand.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include "platform/async/cancellation_token.h"
#include "platform/async/race_cancel.h"
#include "platform/async/result_slot.h"
#include "platform/async/subscription.h"
#include "run_task.h"

using namespace qh::platform;

namespace {

TEST(CancellationToken, ListenersRunOnceInOrder) {
    auto token = CancellationToken::create();
    QStringList calls;
    auto a = token->onCancel([&] { calls << "a"; });
    auto b = token->onCancel([&] { calls << "b"; });
    auto c = token->onCancel([&] { calls << "c"; });
    b.cancel();
    token->cancel();
    token->cancel();
    EXPECT_EQ(calls, QStringList({"a", "c"}));
    EXPECT_TRUE(token->isCancelled());
    // Cancelling also empties the list, though the subscriptions a and c are still in scope.
    EXPECT_EQ(token->listenerCount(), 0);
}

TEST(CancellationToken, RunsEachLiveCallbackOnceInOrder) {
    auto token = CancellationToken::create();
    const std::shared_ptr<CancelSignal> copy = token;  // every holder sees the same token
    QStringList ran;
    auto a = token->onCancel([&] { ran << "a"; });
    // Declared before b because b's callback refers to it; the real registration is assigned
    // further down, so c still comes after b in order.
    Subscription c;
    auto b = token->onCancel([&] {
        ran << "b";
        c.cancel();  // unregistering a later callback from inside cancel() stops it
    });
    c = token->onCancel([&] { ran << "c"; });
    {
        // The subscription ends with this block and takes its callback with it, so "dropped" never
        // appears.
        auto dropped = token->onCancel([&] { ran << "dropped"; });
    }
    auto d = token->onCancel([&] { ran << "d"; });
    token->cancel();
    token->cancel();
    EXPECT_TRUE(copy->isCancelled());
    EXPECT_EQ(ran, (QStringList{"a", "b", "d"}));
    auto late = token->onCancel([&] { ran << "late"; });
    EXPECT_EQ(ran.last(), "late") << "a callback registered after cancel runs at once";
}

TEST(CancellationToken, ListenerAddedAfterCancelRunsAtOnceAndIsNotHeld) {
    auto token = CancellationToken::create();
    token->cancel();
    int calls = 0;
    auto once = token->onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(token->listenerCount(), 0);
    EXPECT_FALSE(once.isActive());
    token->cancel();
    EXPECT_EQ(calls, 1);
}

// A callback added during a cancel runs at once (the token is already cancelled); one
// unregistered during it is skipped, so its owner may be gone by then.
TEST(CancellationToken, ChangesDuringCancel) {
    auto token = CancellationToken::create();
    QStringList calls;
    Subscription second;
    Subscription late;
    auto first = token->onCancel([&] {
        calls << "first";
        second.cancel();
        // The token already counts as cancelled while its callbacks run, so this one runs inside
        // the registration call: "late" is recorded before "third".
        late = token->onCancel([&] { calls << "late"; });
    });
    second = token->onCancel([&] { calls << "second"; });
    auto third = token->onCancel([&] { calls << "third"; });
    token->cancel();
    EXPECT_EQ(calls, QStringList({"first", "late", "third"}));
}

TEST(CancellationToken, ListenerMayDropTheLastOwner) {
    auto token = CancellationToken::create();
    int calls = 0;
    auto drop = token->onCancel([&] { token.reset(); });
    auto count = token->onCancel([&] { ++calls; });
    std::weak_ptr<CancellationToken> weak = token;
    // The temporary pointer from lock() keeps the token alive until the statement ends. The first
    // callback resets the other owner, yet the second still runs, and the token expires right
    // after.
    weak.lock()->cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(EitherCancelled, EitherTokenCancelsAndListenersMayRunTwice) {
    auto run = CancellationToken::create();
    auto call = CancellationToken::create();
    auto either = eitherCancelled(run, call);
    int calls = 0;
    auto counted = either->onCancel([&] { ++calls; });
    EXPECT_FALSE(either->isCancelled());
    call->cancel();
    EXPECT_TRUE(either->isCancelled());
    EXPECT_EQ(calls, 1);
    // The callback is registered with both tokens and each one fires it, so callbacks on a joined
    // signal must tolerate a second run.
    run->cancel();
    EXPECT_EQ(calls, 2);

    // Without a first token only the second counts; removal reaches both.
    auto lone = CancellationToken::create();
    auto other = CancellationToken::create();
    auto single = eitherCancelled(nullptr, lone);
    auto pair = eitherCancelled(other, lone);
    int removed = 0;
    auto registration = pair->onCancel([&] { ++removed; });
    registration.cancel();
    other->cancel();
    lone->cancel();
    EXPECT_TRUE(single->isCancelled());
    EXPECT_EQ(removed, 0);

    // Added to an already cancelled first token it runs at once, and later again.
    auto done = CancellationToken::create();
    done->cancel();
    auto live = CancellationToken::create();
    int twice = 0;
    // The joined signal is a temporary that is gone after this line. The subscription alone keeps
    // the registration with the live token, as the second run shows.
    auto again = eitherCancelled(done, live)->onCancel([&] { ++twice; });
    EXPECT_EQ(twice, 1);
    live->cancel();
    EXPECT_EQ(twice, 2);
}

// The handle's own rules, and a token's registrations when one side is gone first.
TEST(Subscription, CancelsOnceAndNeverAfterTheSourceIsGone) {
    // The expected count and activity are taken right after the action, while the subscription is
    // still in scope.
    struct Case {
        const char *name;
        std::function<void(Subscription &)> act;
        int cancelsAfterAct;
        bool activeAfterAct;
    };
    // Moving away cancels once, when the new holder dies at the end of the lambda. Replacing
    // cancels the old registration and leaves the handle active with the new one. Release gives
    // the registration up without cancelling.
    const std::vector<Case> cases = {
        {"cancel", [](Subscription &s) { s.cancel(); }, 1, false},
        {"cancel twice", [](Subscription &s) { s.cancel(); s.cancel(); }, 1, false},
        {"release", [](Subscription &s) { s.release(); }, 0, false},
        {"moved away", [](Subscription &s) { Subscription taken = std::move(s); }, 1, false},
        {"replaced", [](Subscription &s) { s = Subscription([] {}); }, 1, true},
        {"nothing", [](Subscription &) {}, 0, true},
    };
    for (const Case &c : cases) {
        int cancels = 0;
        {
            Subscription s([&] { ++cancels; });
            c.act(s);
            EXPECT_EQ(cancels, c.cancelsAfterAct) << c.name;
            EXPECT_EQ(s.isActive(), c.activeAfterAct) << c.name;
        }
        // Leaving the scope cancels whatever is still held: "nothing" goes from 0 to 1, the
        // cancelled cases stay at 1, and "release" stays at 0.
        EXPECT_EQ(cancels, c.name == std::string("release") ? 0 : 1) << c.name << ": dropped";
    }

    // A source that stopped delivering on its own reads as inactive.
    bool live = true;
    // The second callback reports whether the source is still live, and isActive() asks it each
    // time instead of remembering an answer.
    Subscription watched([] {}, [&] { return live; });
    EXPECT_TRUE(watched.isActive());
    live = false;
    EXPECT_FALSE(watched.isActive());

    // A token that died first: the handle is inert and keeps nothing alive.
    auto token = CancellationToken::create();
    int calls = 0;
    // The subscription does not own the token, so resetting the one pointer destroys it.
    // Destroying a token is not cancelling it: the callback does not run.
    Subscription orphan = token->onCancel([&] { ++calls; });
    std::weak_ptr<CancellationToken> weak = token;
    token.reset();
    EXPECT_TRUE(weak.expired());
    orphan.cancel();
    EXPECT_EQ(calls, 0);

    // Absent tokens: nothing registered, never cancelled.
    EXPECT_FALSE(isCancelled(nullptr));
    EXPECT_FALSE(onCancel(nullptr, [&] { ++calls; }).isActive());
    EXPECT_EQ(calls, 0);
}

TEST(EitherCancelled, EachSideAloneCancelsIt) {
    for (const bool firstSide : {true, false}) {
        auto a = CancellationToken::create();
        auto b = CancellationToken::create();
        auto either = eitherCancelled(a, b);
        int calls = 0;
        auto counted = either->onCancel([&] { ++calls; });
        (firstSide ? a : b)->cancel();
        EXPECT_TRUE(either->isCancelled()) << firstSide;
        EXPECT_EQ(calls, 1) << firstSide;
        // The side that did not fire still holds the callback until the handle goes.
        EXPECT_EQ((firstSide ? b : a)->listenerCount(), 1) << firstSide;
        counted.cancel();
        EXPECT_EQ((firstSide ? b : a)->listenerCount(), 0) << firstSide;
    }
}

using IntGate = ResultSlot<int>;

// Takes the pointer by value so that the coroutine frame keeps the gate alive while it is
// suspended.
QCoro::Task<int> waitOn(std::shared_ptr<IntGate> gate) { co_return co_await gate->wait(); }

TEST(RaceCancel, StopEndsTheWaitAndTheLateValueIsDrained) {
    auto gate = std::make_shared<IntGate>();
    auto token = CancellationToken::create();
    std::optional<int> late;
    // The outer optional tells whether the race has finished, the inner one whether it produced a
    // value. A cancelled race therefore gives a set outer and an empty inner optional.
    std::optional<std::optional<int>> got;
    auto racer = [&]() -> QCoro::Task<> {
        auto onLate = [&](int v) { late = v; };
        got = co_await raceCancel<int>(waitOn(gate), token, onLate);
    };
    // A QCoro task starts running when called, so the race is already waiting and listening when
    // this returns.
    auto running = racer();
    EXPECT_FALSE(got);
    // The race ends inside cancel(), with no event loop needed, so the result can be checked on
    // the next line.
    token->cancel();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    // The abandoned task still finishes; its value goes to the late handler instead of the result.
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
    EXPECT_EQ(token->listenerCount(), 0);

    // Errors pass through; without a token the task is awaited as it is.
    auto failing = []() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the exception is stored in the
        // task and travels through the race instead of being thrown by the call itself.
        co_return 0;
    };
    EXPECT_THROW(qh::test::runTask(raceCancel<int>(failing(), CancellationToken::create())), std::runtime_error);
    auto plain = []() -> QCoro::Task<int> { co_return 3; };
    EXPECT_EQ(qh::test::runTask(raceCancel<int>(plain(), nullptr)), 3);

    // An already cancelled token gives absent at once.
    auto stopped = CancellationToken::create();
    stopped->cancel();
    auto never = std::make_shared<IntGate>();
    // The gate is never given a value, so this ends only because the race does not wait for the
    // task.
    EXPECT_FALSE(qh::test::runTask(raceCancel<int>(waitOn(never), stopped)));
}

// A late error is dropped, and a race over an either-token ends on either side's stop.
TEST(RaceCancel, LateErrorIsDroppedAndEitherSideStops) {
    auto gate = std::make_shared<IntGate>();
    auto run = CancellationToken::create();
    auto call = CancellationToken::create();
    bool lateCalled = false;
    std::optional<std::optional<int>> got;
    auto racer = [&]() -> QCoro::Task<> {
        auto onLate = [&](int) { lateCalled = true; };
        got = co_await raceCancel<int>(waitOn(gate), eitherCancelled(run, call), onLate);
    };
    auto running = racer();
    call->cancel();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    // The late handler takes values only; an error arriving after the race is over reaches neither
    // it nor the caller.
    gate->setError(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_FALSE(lateCalled);
    EXPECT_EQ(run->listenerCount(), 0) << "the race let go of the side that never fired";
}

} // namespace
