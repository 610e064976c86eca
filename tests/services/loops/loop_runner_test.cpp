/*
 * Checks what the runner remembers about its runs, with no server involved: which claim holds a
 * card, what a stop marks, and which thread a steering text reaches. Tests put runs in with
 * beginRun and take them out by claim id. The runner is shared by the whole process, so each test
 * has to leave it empty. The steering test adds a real agent whose model call hangs until it is
 * cancelled.
 */
#include <gtest/gtest.h>

#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/device/channel/device_facts.h"
#include "services/loops/loop_runner.h"

using namespace qh;
using test::waitUntil;

namespace {

class LoopRunnerTest : public ::testing::Test {
protected:
    LoopRunner &runner = LoopRunner::instance();
    // Every claim begun through the helper is listed here and ended in TearDown, including those a
    // test has ended already, so ending a claim twice has to be harmless.
    QStringList claims;

    void TearDown() override {
        for (const QString &claim : claims) runner.endRun(claim);
        // The hook lives on the shared runner. Left in place, it would break the expectation of an
        // empty id in the thread test when tests are repeated.
        runner.openConversation = nullptr;
        platform::Registry::instance().clear();
    }
    std::shared_ptr<LoopRunner::Run> begin(const QString &card, const QString &claim) {
        claims << claim;
        return runner.beginRun(card, claim, QStringLiteral("acct"));
    }
};

// Reads a turn's events in the background until it ends.
QCoro::Task<> drainTurn(QCoro::AsyncGenerator<DesktopAgentService::EventPtr> stream, std::shared_ptr<bool> ended) {
    // The generator is lazy: the turn starts when begin is awaited and moves on with each step, so
    // somebody has to read it even though the events are thrown away. The stream is taken by value
    // and so lives in this coroutine's frame.
    auto it = co_await stream.begin();
    while (it != stream.end()) co_await ++it;
    *ended = true;
}

} // namespace

TEST_F(LoopRunnerTest, TheDeviceFactsCountItsLiveRuns) {
    // Asserted before use, because calling an empty std::function throws.
    const std::function<int()> &turns = DeviceFacts::instance().readings().liveTurns;
    ASSERT_TRUE(turns) << "the runner sets the counter when it is made";
    EXPECT_EQ(turns(), 0);
    const auto run = begin("lp_a", "claim_a");
    EXPECT_EQ(turns(), 1);
}

TEST_F(LoopRunnerTest, StopCancelsTheLiveRunOfTheCard) {
    const auto run = begin("lp_a", "claim_a");
    EXPECT_TRUE(runner.isRunning("lp_a"));
    EXPECT_EQ(runner.live(), 1);

    // A card with no run gives false, and the run of the other card stays untouched.
    EXPECT_FALSE(runner.stop("lp_other"));
    EXPECT_FALSE(run->stopRequested);

    EXPECT_TRUE(runner.stop("lp_a"));
    EXPECT_TRUE(run->stopRequested);
    EXPECT_FALSE(run->stopFiled);
    EXPECT_TRUE(run->cancelToken->isCancelled());
    EXPECT_EQ(runner.live(), 0);  // stopped, though still held until it ends

    const auto board = begin("lp_b", "claim_b");
    // The second argument marks the stop as already filed. The first stop leaves that mark unset.
    EXPECT_TRUE(runner.stop("lp_b", true));
    EXPECT_TRUE(board->stopFiled);

    runner.endRun("claim_a");
    EXPECT_FALSE(runner.isRunning("lp_a"));
    EXPECT_FALSE(runner.stop("lp_a"));
}

// A card can be begun again before its older run has ended. Ending goes by claim id, so the late
// end of claim_1 must not remove claim_2, which is the run the card now points to.
TEST_F(LoopRunnerTest, AnEndedOlderClaimLeavesTheNewerRunOfTheCard) {
    begin("lp_a", "claim_1");
    const auto newer = begin("lp_a", "claim_2");
    runner.endRun("claim_1");
    EXPECT_TRUE(runner.isRunning("lp_a"));
    EXPECT_EQ(runner.runOf("lp_a"), newer);
}

TEST_F(LoopRunnerTest, OpenThreadComesFromTheChatOnceItInstallsOne) {
    EXPECT_EQ(runner.openConversationNow(), "");
    runner.openConversation = [] { return QStringLiteral("chat_42"); };
    EXPECT_EQ(runner.openConversationNow(), "chat_42");
}

// A text is accepted when an agent is entered for the thread, its turn is running and the text is
// not blank. The ids are trimmed and matched in stored form, so " chat_7 " finds c_legacy_chat_7.
TEST_F(LoopRunnerTest, SteerReachesOnlyARunningAgentOfTheThread) {
    auto agent = DesktopAgentService::create();
    bool holding = false;
    // The lambda refers to a local variable, so the turn must be over before the test returns; the
    // wait for ended further down sees to that.
    agent->loop().setModelCall([&holding](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        auto released = std::make_shared<platform::ResultSlot<void>>();
        auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
        holding = true;
        co_await released->wait();
        holding = false;
        co_return InferenceResult();
    });
    // App chat ids are kept under their stored form.
    runner.enterAgent(QStringLiteral("c_legacy_chat_7"), agent);
    EXPECT_FALSE(runner.steerRun(QStringLiteral("chat_7"), QStringLiteral("also this"))) << "no turn runs yet";

    auto token = platform::CancellationToken::create();
    auto ended = std::make_shared<bool>(false);
    auto reading = drainTurn(agent->submit(token, QStringLiteral("work")), ended);
    ASSERT_TRUE(waitUntil([&] { return holding; }));

    EXPECT_TRUE(runner.steerRun(QStringLiteral(" chat_7 "), QStringLiteral("also this")));
    EXPECT_FALSE(runner.steerRun(QStringLiteral("chat_7"), QStringLiteral("   ")));
    EXPECT_FALSE(runner.steerRun(QStringLiteral("chat_8"), QStringLiteral("also this")));

    // Cancelling is what releases the held model call and lets the turn finish.
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return *ended; }));
    EXPECT_FALSE(runner.steerRun(QStringLiteral("chat_7"), QStringLiteral("late"))) << "the turn has ended";

    // Only this agent's own entry leaves.
    runner.leaveAgent(QStringLiteral("c_legacy_chat_7"), nullptr);
    auto other = DesktopAgentService::create();
    runner.leaveAgent(QStringLiteral("c_legacy_chat_7"), other.get());
    // The matching pointer takes the entry out of the shared runner, so later tests do not find
    // this agent.
    runner.leaveAgent(QStringLiteral("c_legacy_chat_7"), agent.get());
}
