/*
 * Checks the helpers that combine coroutine tasks, and sleepFor, against a manual clock, so that
 * the moment a task ends can be compared exactly. `later` and `slowProbe` make tasks that end at a
 * chosen time, runWithClock drives the combined task, and `outcome` turns its result or failure
 * into text that fits a table row. A task that loses or comes too late is still asleep when its
 * combinator ends, so those tests advance the clock once more to let it finish while the clock
 * still exists.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "platform/async/first_of.h"
#include "platform/async/sleep_for.h"
#include "platform/async/when_all.h"
#include "platform/async/with_timeout.h"
#include "run_task.h"

using namespace qh::platform;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// After `after`, gives `value`, or throws when `value` is negative.
QCoro::Task<int> later(milliseconds after, int value) {
    // The wait comes before the check, so a failure arrives at the due time just as a value does,
    // and not at the call.
    co_await sleepFor(after);
    if (value < 0) throw std::runtime_error("failed " + std::to_string(value));
    co_return value;
}

// A result that shows whether it was destroyed, and a flag for the task's own end.
struct Probe {
    bool finished = false;
};
QCoro::Task<std::shared_ptr<Probe>> slowProbe(milliseconds after, std::weak_ptr<Probe> *watch) {
    // A QCoro task starts running at the call, so `*watch` is set before the caller gets the task
    // back. The frame holds the owning pointer while it sleeps: `watch` expires only when both the
    // frame's reference and the returned result are gone.
    auto probe = std::make_shared<Probe>();
    *watch = probe;
    co_await sleepFor(after);
    probe->finished = true;
    co_return probe;
}

QString outcome(ManualClock &clock, QCoro::Task<int> task) {
    try {
        // The task is moved in and run to its end here, so a failure inside it surfaces as an
        // exception at this line.
        return QString::number(qh::test::runWithClock(clock, std::move(task), 1ms));
    } catch (const TimeoutError &) {
        // This clause stands before the std::exception one, which would otherwise take a
        // TimeoutError derived from it and return its message instead of the fixed word.
        return QStringLiteral("timeout");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

TEST(FirstOf, TheFirstTaskToEndWinsWithItsValueOrItsException) {
    struct Case {
        const char *name;
        int aMs, aValue, bMs, bValue;
        const char *expected;
    };
    const Case cases[] = {
        {"a faster", 10, 1, 20, 2, "1"},
        {"b faster", 30, 1, 20, 2, "2"},
        {"faster one fails", 10, -1, 20, 2, "failed -1"},
        {"slower one fails", 10, 1, 20, -2, "1"},
        {"both already done: a", 0, 1, 0, 2, "1"},
    };
    for (const auto &c : cases) {
        // A new clock for each row, so a timer left by one row cannot fire in the next.
        ScopedManualClock clock;
        // Zero means a task that has ended before firstOf sees it: the lambda never suspends. Its
        // value is fixed, so a row with aMs 0 needs aValue 1, and one with bMs 0 needs bValue 2.
        // It captures nothing, as the closure is a temporary.
        auto a = c.aMs ? later(milliseconds(c.aMs), c.aValue) : []() -> QCoro::Task<int> { co_return 1; }();
        auto b = c.bMs ? later(milliseconds(c.bMs), c.bValue) : []() -> QCoro::Task<int> { co_return 2; }();
        const auto start = clock->now().micros();
        EXPECT_EQ(outcome(clock.clock, firstOf(std::move(a), std::move(b))), QString::fromUtf8(c.expected)) << c.name;
        // A failure ends the race just as a value does: with -1 due at 10 ms and 2 due at 20 ms,
        // the expected time is min(10, 20) = 10.
        EXPECT_EQ((clock->now().micros() - start) / 1000, std::min(c.aMs, c.bMs)) << c.name << ": ended late";
        clock->advance(1s);  // the loser ends here, with nobody awaiting it
    }
}

TEST(FirstOf, RaceTellsWhichTaskWonAcrossResultTypes) {
    ScopedManualClock clock;
    auto text = []() -> QCoro::Task<QString> {
        co_await sleepFor(5ms);
        co_return QStringLiteral("text");
    };
    auto won = qh::test::runWithClock(clock.clock, race(later(50ms, 1), text()), 1ms);
    // The index is the winner's place in the argument list: the text is due at 5 ms, the number at
    // 50 ms. It is asserted because std::get<1> throws when another alternative is held.
    ASSERT_EQ(won.index(), 1u);
    EXPECT_EQ(std::get<1>(won), QStringLiteral("text"));

    // A void task has no value to compare, so the index alone tells that it won. Both 50 ms tasks
    // are still asleep after this.
    auto voidWon = qh::test::runWithClock(clock.clock, race(sleepFor(1ms), later(50ms, 1)), 1ms);
    EXPECT_EQ(voidWon.index(), 0u);
    clock->advance(1s);  // lets the losers end
}

TEST(FirstOf, TheLoserRunsToItsEndAfterTheCallerIsGoneAndItsResultIsDestroyed) {
    ScopedManualClock clock;
    std::weak_ptr<Probe> loser;
    {
        auto quick = []() -> QCoro::Task<std::shared_ptr<Probe>> {
            co_await sleepFor(1ms);
            co_return std::shared_ptr<Probe>();
        };
        // The null result proves that `quick` won, since slowProbe never returns a null pointer.
        EXPECT_EQ(qh::test::runWithClock(clock.clock, firstOf(quick(), slowProbe(10s, &loser)), 1ms), nullptr);
    }
    ASSERT_FALSE(loser.expired()) << "the loser was stopped";
    EXPECT_FALSE(loser.lock()->finished);
    auto probe = loser.lock().get();
    // The loser was due 10 s after its start, which this step reaches. Its frame then ends and
    // nobody takes the result, so no owner may remain.
    clock->advance(10s);
    EXPECT_TRUE(loser.expired()) << "the late result was kept instead of dropped";
    Q_UNUSED(probe);
}

TEST(WhenAll, GivesResultsInInputOrderWhateverOrderTheyEndIn) {
    ScopedManualClock clock;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(later(30ms, 1));
    tasks.push_back(later(10ms, 2));
    tasks.push_back(later(20ms, 3));
    // The tasks end in the order 2, 3, 1, at 10, 20 and 30 ms, yet the results follow the input.
    EXPECT_EQ(qh::test::runWithClock(clock.clock, whenAll(std::move(tasks)), 1ms), (std::vector<int>{1, 2, 3}));
    // With no tasks there is nothing to wait for, and the result is an empty vector rather than a
    // hang.
    EXPECT_TRUE(qh::test::runWithClock(clock.clock, whenAll(std::vector<QCoro::Task<int>>{})).empty());

    std::vector<int> ended;
    // The coroutine reaches `ended` through the closure, so both must outlive the tasks made from
    // it.
    auto step = [&](milliseconds after, int id) -> QCoro::Task<> {
        co_await sleepFor(after);
        ended.push_back(id);
    };
    std::vector<QCoro::Task<>> voids;
    voids.push_back(step(20ms, 1));
    voids.push_back(step(10ms, 2));
    qh::test::runWithClock(clock.clock, whenAll(std::move(voids)), 1ms);
    EXPECT_EQ(ended, (std::vector<int>{2, 1}));
}

TEST(WhenAll, ThrowsTheFirstFailureInInputOrderOnlyOnceEveryTaskHasEnded) {
    ScopedManualClock clock;
    std::weak_ptr<Probe> slowest;
    // The slowest task sits last and succeeds, which lets the test see that the failures wait for
    // it.
    auto probeDone = [&]() -> QCoro::Task<int> {
        auto p = co_await slowProbe(500ms, &slowest);
        co_return p->finished ? 0 : 1;
    };
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(later(30ms, 1));
    tasks.push_back(later(20ms, -2));
    tasks.push_back(later(10ms, -3));
    tasks.push_back(probeDone());
    const auto start = clock->now().micros();
    // Narrows the vector to an int so that `outcome` can take it. Here co_await throws, so at(0)
    // is not reached.
    auto firstValue = [](QCoro::Task<std::vector<int>> all) -> QCoro::Task<int> { co_return (co_await all).at(0); };
    // The -3 failure comes first in time, at 10 ms, but -2 stands earlier in the input and is the
    // one thrown.
    EXPECT_EQ(outcome(clock.clock, firstValue(whenAll(std::move(tasks)))), QStringLiteral("failed -2"));
    EXPECT_EQ((clock->now().micros() - start) / 1000, 500);
}

TEST(WithTimeout, GivesTheResultTheTaskFailureOrTimeoutErrorAtTheLimit) {
    struct Case {
        const char *name;
        int taskMs, value, limitMs;
        const char *expected;
        int endsAtMs;
    };
    const Case cases[] = {
        {"in time", 100, 7, 200, "7", 100},
        {"too slow", 300, 7, 200, "timeout", 200},
        {"fails in time", 100, -1, 200, "failed -1", 100},
        {"fails too late", 300, -1, 200, "timeout", 200},
        {"already done", 0, 7, 200, "7", 0},
        {"zero limit", 100, 7, 0, "timeout", 0},
    };
    for (const auto &c : cases) {
        ScopedManualClock clock;
        const auto start = clock->now().micros();
        // As in the FirstOf table, zero means a task that is already done, with the fixed value 7.
        auto task = c.taskMs ? later(milliseconds(c.taskMs), c.value) : []() -> QCoro::Task<int> { co_return 7; }();
        EXPECT_EQ(outcome(clock.clock, withTimeout(std::move(task), milliseconds(c.limitMs))),
                  QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ((clock->now().micros() - start) / 1000, c.endsAtMs) << c.name;
        // Only a task still running may hold a timer; the time limit's own must be gone.
        EXPECT_EQ(clock->pendingTimers(), c.taskMs > c.endsAtMs ? 1 : 0) << c.name << ": a timer was left behind";
        clock->advance(1s);  // a late task ends here, with nobody awaiting it
    }
}

TEST(WithTimeout, ALateResultIsDrainedAndTheFallbackFormGivesTheFallback) {
    ScopedManualClock clock;
    std::weak_ptr<Probe> late;
    // The limit strikes at 1 s while the probe sleeps until 5 s, so its frame must still own the
    // probe afterwards.
    EXPECT_THROW(qh::test::runWithClock(clock.clock, withTimeout(slowProbe(5s, &late), 1s)), TimeoutError);
    ASSERT_FALSE(late.expired());
    clock->advance(5s);
    EXPECT_TRUE(late.expired());

    // Here -1 is the fallback and not a value given to `later`, so nothing throws.
    EXPECT_EQ(qh::test::runWithClock(clock.clock, withTimeoutOr(later(5s, 1), 1s, -1)), -1);
    EXPECT_EQ(qh::test::runWithClock(clock.clock, withTimeoutOr(later(1ms, 1), 1s, -1), 1ms), 1);
    clock->advance(5s);  // lets the late task end
}

TEST(SleepFor, WakesAtTheDueTimeOnTheCurrentClockNeverEarly) {
    ScopedManualClock clock;
    const auto start = clock->now().micros();
    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await sleepFor(std::chrono::nanoseconds(1500));  // rounds up to 2 µs
        woke = true;
    };
    // The sleep begins inside this call, so its due time counts from `start`.
    auto task = sleeper();
    // Had 1500 ns been cut down to 1 µs, the sleeper would wake here, too early.
    clock->advance(std::chrono::microseconds(1));
    EXPECT_FALSE(woke);
    clock->advance(std::chrono::microseconds(1));
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock->now().micros() - start, 2);
}
