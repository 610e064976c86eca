#include <gtest/gtest.h>

#include "clock_support.h"
#include "platform/async/async_mutex.h"
#include "platform/async/sleep_for.h"
#include "platform/async/when_all.h"
#include "run_task.h"
#include "test_frame.h"

using namespace qh::platform;
using namespace std::chrono_literals;
using qh::test::Frame;

TEST(AsyncMutex, ServesInterleavedCallersInArrivalOrderOneAtATime) {
    ScopedManualClock clock;
    AsyncMutex mutex;
    std::vector<int> order;
    int inside = 0, mostInside = 0;
    // Each caller arrives after `arrive`, then holds the lock for `hold`.
    auto caller = [&](int id, std::chrono::milliseconds arrive, std::chrono::milliseconds hold) -> QCoro::Task<> {
        co_await sleepFor(arrive);
        auto guard = co_await mutex.lock();
        order.push_back(id);
        mostInside = std::max(mostInside, ++inside);
        co_await sleepFor(hold);
        --inside;
    };
    // Created out of arrival order, with holds that would let later arrivals finish first.
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(caller(3, 30ms, 10ms));
    tasks.push_back(caller(1, 0ms, 500ms));
    tasks.push_back(caller(5, 50ms, 1ms));
    tasks.push_back(caller(2, 20ms, 300ms));
    tasks.push_back(caller(4, 40ms, 0ms));
    qh::test::runWithClock(clock.clock, whenAll(std::move(tasks)), 5ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(mostInside, 1);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, UnlockHandsOverSoNobodyCanSlipIn) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto first = mutex.tryLock();
    ASSERT_TRUE(first);
    auto waiter = [&](int id) -> QCoro::Task<> {
        auto guard = co_await mutex.lock();
        order.push_back(id);
    };
    auto a = waiter(1);
    EXPECT_EQ(mutex.waiting(), 1);
    first->unlock();
    // Handed to waiter 1, which resumes from the event loop, not inside unlock().
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock());
    auto b = waiter(2);
    qh::test::runTask(std::move(b));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, WaiterDestroyedWhileQueuedOrAfterHandoverDoesNotBreakTheQueue) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto waiter = [&](int id) -> Frame {
        auto guard = co_await mutex.lock();
        order.push_back(id);
    };
    auto holder = mutex.tryLock();
    Frame one = waiter(1), two = waiter(2), three = waiter(3);
    EXPECT_EQ(mutex.waiting(), 3);

    two.reset();  // destroyed while queued: leaves the queue
    EXPECT_EQ(mutex.waiting(), 2);

    holder->unlock();  // handed to 1, whose resumption is still posted
    one.reset();       // destroyed before it could resume: passes the lock on to 3
    qh::test::drainEvents();
    EXPECT_EQ(order, (std::vector<int>{3}));
    EXPECT_TRUE(three.done());
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiting(), 0);
}

TEST(AsyncMutex, GuardsAndWaitersOutliveTheMutex) {
    auto mutex = std::make_unique<AsyncMutex>();
    bool ran = false;
    auto guard = mutex->tryLock();
    auto waiter = [&ran](AsyncMutex &m) -> QCoro::Task<> {
        auto g = co_await m.lock();
        ran = true;
    };
    auto task = waiter(*mutex);
    mutex.reset();
    guard.reset();
    qh::test::drainEvents();
    EXPECT_TRUE(ran);
}
