/*
 * Checks how the chat and a loop run on the same computer share a thread: typed words and remote
 * steers reach the run's agent, and stopping the chat stops the run. The fixture can keep a loop
 * agent waiting inside its first model call, so the run stays busy for as long as a test needs.
 * LoopRunner is a shared instance that outlives each test, so agents and runs entered there are
 * taken out again in TearDown.
 */
#include <gtest/gtest.h>
#include "features/loops/board/live_run_stop.h"
#include "features/agent_chat/controller/run_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"
#include "product_server_stand_in.h"
#include "services/agent/runs/agent_remote_control.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/loops/loop_runner.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;

namespace {

// Reads the events to the end, because the turn advances only while someone consumes its stream.
// Both parameters are taken by value, so the coroutine owns them after the caller has returned.
QCoro::Task<> drainLoopTurn(QCoro::AsyncGenerator<DesktopAgentService::EventPtr> stream, std::shared_ptr<bool> ended) {
    auto it = co_await stream.begin();
    while (it != stream.end()) co_await ++it;
    *ended = true;
}

class LoopRuns : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> chat;
    // The agent of a loop run on this computer, held in its first model call.
    std::shared_ptr<DesktopAgentService> loopAgent = DesktopAgentService::create();
    // Cancelling this is what ends the held model call, and with it the loop turn.
    std::shared_ptr<platform::CancellationToken> loopToken = platform::CancellationToken::create();
    std::shared_ptr<bool> loopEnded = std::make_shared<bool>(false);
    // True only while the model call waits, which tells a test that the agent is in the middle of
    // a turn.
    bool holding = false;
    bool loopStarted = false;
    QStringList steered;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        server.on("POST", "/api/ai-agent/tasks/stop").replyJson(200, Json{{"stopped", 0}});
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
    }
    void TearDown() override {
        // Cancel comes first, since the held call ends no other way. The wait matters too: the
        // call writes to members of this fixture, so it must finish before they are destroyed.
        loopToken->cancel();
        // Only a started loop run has a turn to end; waiting for none would run out the wait.
        if (loopStarted) EXPECT_TRUE(waitUntil([&] { return *loopEnded; })) << "the loop run's turn never ended";
        LoopRunner::instance().leaveAgent(QStringLiteral("chat_run_lp_1"), loopAgent.get());
        LoopRunner::instance().endRun(QStringLiteral("claim_1"));
        server.release();
    }
    void startLoopRun() {
        loopAgent->loop().setModelCall([this](InferenceRequest req) -> QCoro::Task<InferenceResult> {
            auto released = std::make_shared<platform::ResultSlot<void>>();
            // The callback shares ownership of the slot, and the subscription stays in a local so
            // that it lasts through the wait below.
            auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
            holding = true;
            co_await released->wait();
            holding = false;
            co_return InferenceResult();
        });
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on, and
        // loopEnded reports its end.
        drainLoopTurn(loopAgent->submit(loopToken, QStringLiteral("weekly post")), loopEnded);
        loopStarted = true;
        // A failure here leaves only this helper, not the test; loopStarted is already set, so
        // TearDown still waits for the turn.
        ASSERT_TRUE(waitUntil([&] { return holding; }));
        LoopRunner::instance().enterAgent(QStringLiteral("chat_run_lp_1"), loopAgent);
    }
    // Opens a thread in memory only; nothing is written to the store.
    void openThread(const QString &id) {
        AgentChatConversation thread;
        thread.id = id;
        thread.userId = QStringLiteral("u1");
        chat->setCurrentConversation(thread);
    }
};

} // namespace

TEST(LoopRunThreads, TheCardIdOfALoopRunsThread) {
    EXPECT_EQ(qh::run_rules::loopIdOfRunThread("chat_run_lp_9"), "lp_9");
    // Only the prefix is removed, so a time suffix stays part of the returned id. A prefix with
    // nothing after it gives no id at all.
    EXPECT_EQ(qh::run_rules::loopIdOfRunThread("c_legacy_chat_run_lp_9_20260301T1200"), "lp_9_20260301T1200");
    EXPECT_EQ(qh::run_rules::loopIdOfRunThread("chat_123"), std::nullopt);
    EXPECT_EQ(qh::run_rules::loopIdOfRunThread("chat_run_"), std::nullopt);
}

TEST_F(LoopRuns, TheChatLendsItsHooksWhileItLives) {
    EXPECT_TRUE(LiveRunStop::hasLocalStop());
    EXPECT_EQ(LoopRunner::instance().openConversationNow(), "");
    openThread(QStringLiteral("chat_77"));
    EXPECT_EQ(LoopRunner::instance().openConversationNow(), "chat_77");

    // With no turn of its own here, the chat does not take the board's stop.
    AgentRunInfo row;
    row.id = QStringLiteral("run_x");
    // This is the stored form of the open "chat_77", so the chat declines for want of a running
    // turn and not because the thread differs.
    row.conversationId = QStringLiteral("c_legacy_chat_77");
    server.on("POST", "/api/agent/cancel").replyJson(200, Json{{"state", "not_running"}});
    EXPECT_EQ(runTask(LiveRunStop::stop(row)), LiveStopOutcome::notRunning);
    // One request shows that the stop went on to the server instead of being settled in the chat.
    EXPECT_EQ(server.requestsTo("POST", "/api/agent/cancel").size(), 1);

    // Leaving the registry withdraws the stop hook even though the fixture still holds the chat.
    platform::Registry::instance().remove<SearchAgentController>();
    EXPECT_FALSE(LiveRunStop::hasLocalStop());
    chat.reset();
    EXPECT_EQ(LoopRunner::instance().openConversationNow(), "") << "the callback outlives the chat harmlessly";
}

TEST_F(LoopRuns, WordsTypedInALoopRunsThreadGoToItsRunningAgent) {
    startLoopRun();
    openThread(QStringLiteral("chat_run_lp_1"));
    QStringList toasts;
    QObject::connect(chat.get(), &SearchAgentController::infoToast, chat.get(), [&toasts](const QString &t) { toasts << t; });
    // Filled in first so that the check for an empty composer below means something.
    chat->composer()->setComposerText(QStringLiteral("use the blue cover"));
    chat->submit(QStringLiteral("use the blue cover"));
    ASSERT_TRUE(waitUntil([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts.first(), "Sent to the running task.");
    EXPECT_EQ(chat->composer()->composerText(), "");
    EXPECT_FALSE(chat->liveTurn()->isLoading());
    settle();
    // The loop agent's model call is replaced by a local function, so a request here could only
    // come from the chat.
    EXPECT_TRUE(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).isEmpty()) << "no turn of the chat's own";

    // Once the run's agent has finished, the words start a turn of the chat.
    loopToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return *loopEnded; }));
    product.modelReply(ModelEvents().text("On it.").done());
    chat->submit(QStringLiteral("and now?"));
    ASSERT_TRUE(waitUntil([&] { settle(); return chat->liveTurn()->streamDone(); }));
    // Still one toast, so the second text was not passed to the finished run.
    EXPECT_EQ(toasts.count(), 1);
}

TEST_F(LoopRuns, ARemoteSteerForAnotherThreadReachesItsLoopRun) {
    startLoopRun();
    openThread(QStringLiteral("chat_5"));
    const Json answer = runTask(AgentRemoteControl::handle("steer", "chat_run_lp_1", "skip the intro"));
    EXPECT_EQ(answer["handled"], true);
    EXPECT_FALSE(answer.contains("reason"));
    // The steer went straight to the loop agent and must not wait in the open chat as well, or it
    // would be used twice.
    EXPECT_TRUE(chat->pendingSteers().isEmpty());
    // A thread without a loop run is still refused as before.
    EXPECT_EQ(runTask(AgentRemoteControl::handle("steer", "chat_run_lp_2", "x"))["reason"], "different-conversation");
}

TEST_F(LoopRuns, StoppingALoopRunsThreadStopsItsRunHere) {
    // Registers a run without starting the loop agent, so TearDown has no loop turn to wait for
    // and only ends the claim.
    const auto run = LoopRunner::instance().beginRun(QStringLiteral("lp_1"), QStringLiteral("claim_1"));
    openThread(QStringLiteral("chat_run_lp_1"));
    // Keeps the chat's own turn streaming, so there is an active task to stop.
    product.modelRoute().stream(ModelEvents().text("Working").stream().hold());
    chat->submit(QStringLiteral("go on"));
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    runTask(chat->stopActiveAgentTask());
    // One stop in the chat must reach the run that owns the thread: it is marked and its token
    // cancelled, while stopFiled stays false.
    EXPECT_TRUE(run->stopRequested);
    EXPECT_TRUE(run->cancelToken->isCancelled());
    EXPECT_FALSE(run->stopFiled);
}
