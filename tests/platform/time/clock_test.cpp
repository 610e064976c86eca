#include <gtest/gtest.h>
#include <QThread>
#include <cstdlib>
#include <thread>

#include "ahead_clock.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh::platform;
using namespace std::chrono_literals;

TEST(ManualClock, FiresTimersInDueOrderEachAtItsOwnTime) {
    ScopedManualClock clock;
    const Timestamp start = clock->now();
    std::vector<std::pair<int, std::int64_t>> fired;
    auto record = [&](int id) { return [&, id] { fired.emplace_back(id, (clock->now().micros() - start.micros()) / 1000); }; };
    clock->singleShot(300ms, record(3));
    clock->singleShot(100ms, record(1));
    clock->singleShot(100ms, record(2));  // same due time: creation order
    clock->advance(99ms);
    EXPECT_TRUE(fired.empty()) << "a timer fired before its time";
    clock->advance(250ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, std::int64_t(100)));
    EXPECT_EQ(fired[1], std::make_pair(2, std::int64_t(100)));
    EXPECT_EQ(fired[2], std::make_pair(3, std::int64_t(300)));
    EXPECT_EQ((clock->now().micros() - start.micros()) / 1000, 349);
}

TEST(ManualClock, PeriodicAndCancel) {
    ScopedManualClock clock;
    int ticks = 0;
    TimerHandle h = clock->periodic(1s, [&] { ++ticks; });
    clock->advance(3500ms);
    EXPECT_EQ(ticks, 3);
    h.cancel();
    EXPECT_FALSE(h.isActive());
    clock->advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(ManualClock, TimerScheduledWhileFiringRunsInTheSameAdvance) {
    ScopedManualClock clock;
    std::vector<int> seen;
    clock->singleShot(10ms, [&] {
        seen.push_back(1);
        clock->singleShot(10ms, [&] { seen.push_back(2); });
    });
    clock->advance(25ms);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ManualClock, SleepingCoroutinesWakeInOrder) {
    ScopedManualClock clock;
    std::vector<int> order;
    auto sleeper = [&](int id, std::chrono::milliseconds d) -> QCoro::Task<> {
        co_await sleep(d);
        order.push_back(id);
    };
    auto a = sleeper(1, 2s);
    auto b = sleeper(2, 1s);
    clock->advance(1500ms);
    EXPECT_EQ(order, (std::vector<int>{2}));
    clock->advance(1s);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(ManualClock, DueTimerFiresFromTheEventLoopNotInline) {
    ScopedManualClock clock;
    bool fired = false;
    clock->singleShot(0ms, [&] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(qh::test::waitUntil([&] { return fired; }));
}

TEST(RealClock, SingleShotNeverFiresEarly) {
    RealClock clock;
    const Timestamp start = clock.now();
    Timestamp firedAt;
    clock.singleShot(20ms, [&] { firedAt = clock.now(); });
    ASSERT_TRUE(qh::test::waitUntil([&] { return firedAt.micros() != 0; }));
    EXPECT_GE(firedAt.micros() - start.micros(), 20'000);
}

// Timers are reused once they fire or are cancelled: a handle kept from an earlier use must
// not reach the timer's next user, and a timer set up from a firing callback must still run.
TEST(RealClock, ReusedTimersKeepTheirOwnHandlesAndDeadlines) {
    RealClock clock;
    TimerHandle fired = clock.singleShot(0ms, [] {});
    ASSERT_TRUE(qh::test::waitUntil([&] { return !fired.isActive(); }));
    TimerHandle cancelled = clock.singleShot(1h, [] {});
    cancelled.cancel();

    // Both timers above are free again; the next two may well be them.
    int late = 0;
    const Timestamp start = clock.now();
    Timestamp firedAt;
    TimerHandle a = clock.singleShot(30ms, [&] { firedAt = clock.now(); });
    TimerHandle b = clock.singleShot(5ms, [&] { ++late; });
    fired.cancel();
    cancelled.cancel();
    EXPECT_TRUE(a.isActive());
    EXPECT_TRUE(b.isActive());
    ASSERT_TRUE(qh::test::waitUntil([&] { return firedAt.micros() != 0 && late == 1; }));
    EXPECT_GE(firedAt.micros() - start.micros(), 30'000);

    // A periodic timer that stops itself and sets up a single shot from its own callback.
    int ticks = 0;
    bool chained = false;
    TimerHandle tick;
    tick = clock.periodic(2ms, [&] {
        if (++ticks < 3) return;
        tick.cancel();
        clock.singleShot(0ms, [&] { chained = true; });
    });
    ASSERT_TRUE(qh::test::waitUntil([&] { return chained; }));
    EXPECT_FALSE(tick.isActive());
    EXPECT_EQ(ticks, 3);

    // A single shot that sets up the next from its own callback, many times over.
    int chain = 0;
    std::function<void()> step = [&] { if (++chain < 50) clock.singleShot(0ms, step); };
    clock.singleShot(0ms, step);
    ASSERT_TRUE(qh::test::waitUntil([&] { return chain == 50; }));
    EXPECT_EQ(late, 1);
}

// A thread without an event loop runs no timer, and says so: the handle is not active.
TEST(RealClock, AThreadWithoutAnEventLoopStartsNoTimer) {
    bool active = true;
    std::thread([&] {
        RealClock clock;
        active = clock.singleShot(1ms, [] {}).isActive();
    }).join();
    EXPECT_FALSE(active);
}

// An owner that ends with its thread after the thread's kept timers (it was made before them)
// stops its timer then: the timer is kept nowhere (the sanitizer build sees a write to the
// list that went).
TEST(RealClock, ATimerStoppedAfterItsThreadsKeptTimersWentIsKeptNowhere) {
    struct Owner {
        TimerHandle timer;
        ~Owner() { timer.cancel(); }
    };
    bool started = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        thread_local Owner owner;
        RealClock clock;
        clock.singleShot(1h, [] {}).cancel();  // the thread's list now holds a timer
        owner.timer = clock.singleShot(1h, [] {});
        started = owner.timer.isActive();
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10'000));
    EXPECT_TRUE(started);
}

// A skip is a wait that passed: whatever fell due in it fires now, the rest keeps its time.
TEST(AheadClock, ASkipFiresWhatFellDueAndKeepsTheRest) {
    AheadClock clock;
    const Timestamp start = clock.now();
    int reminders = 0, sweeps = 0, later = 0, cancelled = 0;
    clock.singleShot(2min, [&] { ++reminders; });
    TimerHandle sweep = clock.periodic(30s, [&] { ++sweeps; });
    clock.singleShot(1h, [&] { ++later; });
    clock.singleShot(1min, [&] { ++cancelled; }).cancel();

    clock.skip(125s);
    EXPECT_GE(clock.now().micros() - start.micros(), 125'000'000);
    EXPECT_EQ(reminders, 0) << "fired inside skip(), not from the event loop";
    ASSERT_TRUE(qh::test::waitUntil([&] { return reminders == 1 && sweeps == 1; }));
    // The periodic timer fired once for the jump and waits its interval again from there.
    qh::test::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(sweeps, 1);
    EXPECT_TRUE(sweep.isActive());
    EXPECT_EQ(later, 0);
    EXPECT_EQ(cancelled, 0);

    clock.skip(31s);
    ASSERT_TRUE(qh::test::waitUntil([&] { return sweeps == 2; }));
    sweep.cancel();
    clock.skip(2h);
    ASSERT_TRUE(qh::test::waitUntil([&] { return later == 1; }));
    qh::test::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(sweeps, 2);
    EXPECT_EQ(reminders, 1);
}

// Without a skip it is the real clock: a timer waits its real time.
TEST(AheadClock, WithoutASkipTimersWaitRealTime) {
    AheadClock clock;
    RealClock real;
    const Timestamp start = real.now();
    Timestamp firedAt;
    clock.singleShot(30ms, [&] { firedAt = real.now(); });
    ASSERT_TRUE(qh::test::waitUntil([&] { return firedAt.micros() != 0; }));
    EXPECT_GE(firedAt.micros() - start.micros(), 30'000);
    EXPECT_LT(std::abs(clock.now().micros() - real.now().micros()), 1'000'000);
}

TEST(Timestamp, SplitsIntoSecondsAndNanosIncludingBeforeEpoch) {
    struct Case { std::int64_t us; std::int64_t s; std::int32_t ns; };
    for (const Case &c : {Case{1'500'000, 1, 500'000'000}, Case{-1, -1, 999'999'000}, Case{-1'000'000, -1, 0}}) {
        const Timestamp t = Timestamp::fromMicros(c.us);
        EXPECT_EQ(t.seconds(), c.s) << c.us;
        EXPECT_EQ(t.nanoseconds(), c.ns) << c.us;
        EXPECT_EQ(Timestamp::fromSecondsNanos(t.seconds(), t.nanoseconds()), t);
    }
}
