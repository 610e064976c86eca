/*
 * Checks a slot that is settled once, with a value or an error, and hands that outcome to the
 * coroutines waiting on it. The waiters are Frame coroutines, which run at once up to their first
 * wait and can be destroyed while suspended. No event loop takes part, so what a setter wakes has
 * already run when the setter returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "platform/async/result_slot.h"
#include "test_frame.h"

using qh::platform::ResultSlot;
using qh::test::Frame;

TEST(ResultSlot, TheFirstSettlementWinsAndWakesWaitersInOrderInsideTheSetter) {
    auto slot = std::make_shared<ResultSlot<int>>();
    std::vector<std::string> log;
    auto waiter = [&](std::string name) -> Frame { log.push_back(name + "=" + std::to_string(co_await slot->wait())); };
    Frame first = waiter("a");
    Frame second = waiter("b");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(slot->isSet());

    EXPECT_TRUE(slot->setValue(7));
    EXPECT_EQ(log, (std::vector<std::string>{"a=7", "b=7"})) << "resumed in waiting order, before setValue returns";
    EXPECT_FALSE(slot->setValue(8));
    EXPECT_FALSE(slot->setError(std::make_exception_ptr(std::runtime_error("late"))));

    // This waiter begins after the slot was settled, so it must run to its end within the call.
    Frame late = waiter("c");
    EXPECT_TRUE(late.done()) << "a settled slot answers at once";
    EXPECT_EQ(log.back(), "c=7");
}

TEST(ResultSlot, AnErrorReachesEveryWaiterAndTakeMovesTheValueOut) {
    auto failing = std::make_shared<ResultSlot<void>>();
    std::vector<std::string> caught;
    auto waiter = [&]() -> Frame {
        try {
            co_await failing->wait();
            caught.push_back("no error");
        } catch (const std::runtime_error &e) {
            caught.push_back(e.what());
        }
    };
    Frame one = waiter();
    Frame two = waiter();
    EXPECT_TRUE(failing->setError(std::make_exception_ptr(std::runtime_error("refused"))));
    EXPECT_EQ(caught, (std::vector<std::string>{"refused", "refused"}));
    EXPECT_FALSE(failing->setValue({})) << "an error settles the slot as well";

    auto owned = std::make_shared<ResultSlot<std::unique_ptr<int>>>();
    std::unique_ptr<int> got;
    // A unique_ptr cannot be copied, so `take` has to move the value out of the slot.
    auto taker = [&]() -> Frame { got = co_await owned->take(); };
    Frame taking = taker();
    owned->setValue(std::make_unique<int>(5));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 5);
}

TEST(ResultSlot, AWaiterWhoseCoroutineIsDestroyedLeavesTheOthersIntact) {
    // Awaited from frames that can be destroyed while they wait.
    auto slot = std::make_shared<ResultSlot<int>>();
    std::vector<int> seen;
    // Declared before the lambda that refers to `victim`, and filled later, because the killer
    // needs a name to reset.
    qh::test::Frame killer, victim, survivor;
    auto waiter = [&](int id, bool killsVictim) -> qh::test::Frame {
        seen.push_back(co_await slot->wait() + id);
        // This runs inside setValue, while the victim still waits its turn. The slot must not
        // resume the destroyed frame and must still reach the survivor: 7 + 100 and 7 + 300 are
        // seen, 207 is not.
        if (killsVictim) victim.reset();
    };
    qh::test::Frame gone = waiter(1000, false);
    killer = waiter(100, true);
    victim = waiter(200, false);
    survivor = waiter(300, false);
    // The other way to vanish: the first waiter goes before the slot is settled.
    gone.reset();
    EXPECT_TRUE(slot->setValue(7));
    EXPECT_FALSE(slot->setValue(8)) << "the first result must win";
    EXPECT_EQ(seen, (std::vector<int>{107, 307}));
    EXPECT_TRUE(survivor.done());
}
