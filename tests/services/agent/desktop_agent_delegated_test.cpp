/*
 * Runs a desktop turn whose model call hangs, with sub-agents started around it, and cancels the
 * turn to see which of them stop. A sub-agent is reached in two ways: its id is recorded on the
 * turn, or it belongs to the turn's thread and started no earlier than the turn. Four hanging
 * tasks cover both ways and the two cases that must be left running.
 */
#include "sub_agents_fixture.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/delegation/sub_agent_registry.h"
#include "services/agent/delegation/sub_agent_task.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

namespace {

using S = DesktopAgentService;

// The stream is taken by value so that it lives in the coroutine, and the flag is shared because
// nobody awaits this reader.
QCoro::Task<> readToEnd(QCoro::AsyncGenerator<S::EventPtr> stream, std::shared_ptr<bool> ended) {
    auto it = co_await stream.begin();
    while (it != stream.end()) co_await ++it;
    *ended = true;
}

class DesktopTurnDelegated : public test::SubAgentTest {
protected:
    SubAgentRegistry &registry = SubAgentRegistry::instance();

    std::shared_ptr<SubAgentTask> startTask(const QString &brief, const QString &thread) {
        SubAgentRegistry::StartOptions options;
        options.brief = brief;
        options.conversationId = thread;
        options.tools = tools;
        return registry.start(options);
    }
    void TearDown() override {
        // The registry is shared by the whole process, so tasks that are still running are stopped
        // here before the hanging calls are let go.
        for (const auto &task : registry.list(true)) registry.stop(task->taskId);
        tools->releaseAll();
    }
};

// A stopped turn stops the sub-agents it started and those started for its thread since it
// began; earlier work of the thread and other threads' work go on.
TEST_F(DesktopTurnDelegated, AStopReachesOnlyTheTurnsOwnSubAgents) {
    const auto before = startTask("hang before", "c_legacy_chat_5");
    const auto recorded = startTask("hang recorded", "chat_7");
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 2; }));
    // Puts the turn's start after both tasks above, so "hang before" counts as earlier work.
    clock->advance(1s);

    auto service = S::create();
    bool holding = false;
    service->loop().setModelCall([&](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        auto released = std::make_shared<platform::ResultSlot<void>>();
        // The model call ends only on cancel, which keeps the turn open. `sub` must stay in scope
        // during the wait, or the cancel might not be heard.
        auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
        holding = true;
        co_await released->wait();
        co_return InferenceResult();
    });
    auto token = platform::CancellationToken::create();
    auto ended = std::make_shared<bool>(false);
    S::SubmitOptions options;
    // Padded on purpose: the turn still matches tasks started for "chat_5".
    options.context = RunContext().withConversationId(" chat_5 ");
    readToEnd(service->submit(token, "go", options), ended);
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    // Waiting for the model call first makes sure that there is a current turn. This task is on
    // another thread and older than the turn, so its recorded id is the one thing that links it.
    service->currentTurn()->taskIds.insert(recorded->taskId);

    // Its id is not put on the turn by hand; thread and start time are enough for the stop to find
    // it.
    const auto during = startTask("hang during", "chat_5");
    const auto elsewhere = startTask("hang elsewhere", "chat_6");
    ASSERT_TRUE(waitUntil([&] { return tools->hanging.size() == 4; }));

    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return *ended; }));
    EXPECT_EQ(before->state, SubAgentState::running);
    EXPECT_EQ(recorded->state, SubAgentState::stopped);
    EXPECT_EQ(during->state, SubAgentState::stopped);
    EXPECT_EQ(elsewhere->state, SubAgentState::running);
}

} // namespace
