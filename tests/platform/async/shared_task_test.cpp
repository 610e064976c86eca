/*
 * Calls a shared task from several coroutines at once and counts how often the work behind it
 * really runs. The callers are gathered with whenAll on a manual clock; a call made during a run
 * joins it, and a call made after the run has ended starts another. Failures follow the same rule.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "platform/async/shared_task.h"
#include "platform/async/sleep_for.h"
#include "platform/async/when_all.h"

using namespace qh::platform;
using namespace std::chrono_literals;

TEST(SharedTask, ConcurrentCallersShareOneRunAndTheNextCallStartsAfresh) {
    ScopedManualClock clock;
    SharedTask<QString> loading;
    int starts = 0;
    auto work = [&]() -> QCoro::Task<QString> {
        // Taken before the sleep, so the text names the run that produced it, whichever caller
        // reads it.
        const int n = ++starts;
        co_await sleepFor(1s);
        co_return QStringLiteral("config %1").arg(n);
    };
    // A second caller that joins half-way through the first run.
    auto late = [&]() -> QCoro::Task<QString> {
        co_await sleepFor(500ms);
        // At 500 ms the first run has another 500 ms to go, so this call joins it and also gets
        // "config 1".
        co_return co_await loading.run(work);
    };
    std::vector<QCoro::Task<QString>> callers;
    callers.push_back(loading.run(work));
    callers.push_back(loading.run(work));
    callers.push_back(late());
    EXPECT_TRUE(loading.isRunning());
    auto got = qh::test::runWithClock(clock.clock, whenAll(std::move(callers)), 100ms);
    EXPECT_EQ(got, (std::vector<QString>{"config 1", "config 1", "config 1"}));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(loading.isRunning());

    EXPECT_EQ(qh::test::runWithClock(clock.clock, loading.run(work)), QStringLiteral("config 2"));
    EXPECT_EQ(starts, 2);
}

TEST(SharedTask, AWaiterCallingAgainFromItsContinuationStartsANewRun) {
    ScopedManualClock clock;
    SharedTask<int> shared;
    int starts = 0;
    auto work = [&]() -> QCoro::Task<int> {
        co_await sleepFor(10ms);
        // Counted after the sleep, so the result is the number of runs that have ended.
        co_return ++starts;
    };
    auto twice = [&]() -> QCoro::Task<std::pair<int, int>> {
        const int first = co_await shared.run(work);
        const int second = co_await shared.run(work);  // must not join the run that just ended
        co_return std::make_pair(first, second);
    };
    // Had the second call joined the run that just ended, the pair would be (1, 1).
    EXPECT_EQ(qh::test::runWithClock(clock.clock, twice(), 1ms), std::make_pair(1, 2));
}

TEST(SharedTask, EveryCallerOfAFailedRunGetsTheExceptionAndTheNextCallRetries) {
    ScopedManualClock clock;
    SharedTask<> connecting;
    int attempts = 0;
    auto connect = [&]() -> QCoro::Task<> {
        co_await sleepFor(100ms);
        // Only the first attempt throws, so a later success proves that the failure was not kept.
        if (++attempts == 1) throw std::runtime_error("refused");
    };
    auto failed = [&]() -> QCoro::Task<QString> {
        try {
            co_await connecting.run(connect);
            co_return QStringLiteral("connected");
        } catch (const std::runtime_error &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    std::vector<QCoro::Task<QString>> callers;
    callers.push_back(failed());
    callers.push_back(failed());
    auto got = qh::test::runWithClock(clock.clock, whenAll(std::move(callers)), 10ms);
    EXPECT_EQ(got, (std::vector<QString>{"refused", "refused"}));
    // Both callers saw "refused" from one attempt: the second did not trigger a retry of its own.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(qh::test::runWithClock(clock.clock, failed(), 10ms), QStringLiteral("connected"));
    EXPECT_EQ(attempts, 2);
}
