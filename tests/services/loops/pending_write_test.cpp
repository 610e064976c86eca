/*
 * Checks that PendingWrite lets one write run at a time and drops, rather than queues, a write
 * requested meanwhile. Writes are held open through a gate, so a test can look at the guard while
 * one is in flight. An error must free the guard, and stop() must turn later writes into no-ops.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include "platform/async/result_slot.h"
#include "run_task.h"
#include "services/loops/pending_write.h"

using namespace qh;
using test::runTask;

namespace {

// A write that waits until released.
struct HeldWrite {
    std::shared_ptr<platform::ResultSlot<void>> gate = std::make_shared<platform::ResultSlot<void>>();
    int calls = 0;
    std::function<QCoro::Task<>()> fn() {
        // The lambda captures this, so the HeldWrite must outlive the task. The count rises before
        // the wait and so shows writes started, not finished.
        return [this]() -> QCoro::Task<> {
            ++calls;
            co_await gate->wait();
        };
    }
};

} // namespace

TEST(PendingWriteGuard, AWriteAskedForDuringAnotherIsDropped) {
    PendingWrite guard;
    HeldWrite first;
    HeldWrite second;
    auto running = guard.run(first.fn());
    EXPECT_TRUE(guard.busy());
    // The second gate is never released, so this can finish only because the write is not started.
    runTask(guard.run(second.fn()));  // returns at once
    EXPECT_EQ(second.calls, 0);

    first.gate->setValue({});
    runTask(std::move(running));
    EXPECT_FALSE(guard.busy());
    HeldWrite third;
    third.gate->setValue({});
    runTask(guard.run(third.fn()));
    EXPECT_EQ(third.calls, 1);
}

TEST(PendingWriteGuard, AnErrorReachesTheCallerAndFreesTheGuard) {
    PendingWrite guard;
    EXPECT_THROW(runTask(guard.run([]() -> QCoro::Task<> {
                     throw std::runtime_error("write failed");
                     // Never reached, but it makes the lambda a coroutine, so the exception
                     // travels through the task instead of leaving the call directly.
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_FALSE(guard.busy());
    int calls = 0;
    runTask(guard.run([&calls]() -> QCoro::Task<> {
        ++calls;
        co_return;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(PendingWriteGuard, IdleWaitsForTheWriteInFlightAndStopDropsLaterOnes) {
    PendingWrite guard;
    runTask(guard.idle());  // nothing in flight
    HeldWrite write;
    auto running = guard.run(write.fn());
    bool idle = false;
    // Guard and flag are passed as parameters because the temporary lambda, with any captures, is
    // gone before the suspended coroutine resumes.
    auto waiting = [](PendingWrite &g, bool &flag) -> QCoro::Task<> {
        co_await g.idle();
        flag = true;
    }(guard, idle);
    EXPECT_FALSE(idle);
    write.gate->setValue({});
    runTask(std::move(waiting));
    EXPECT_TRUE(idle);
    runTask(std::move(running));

    guard.stop();
    int calls = 0;
    runTask(guard.run([&calls]() -> QCoro::Task<> {
        ++calls;
        co_return;
    }));
    EXPECT_EQ(calls, 0);
}
