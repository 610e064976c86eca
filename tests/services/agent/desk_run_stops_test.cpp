/*
 * Checks how a stop request from another device finds a run on this computer and what it answers.
 * Fake turns are registered as live handles; a frame names a thread, a run id and a scope, and the
 * answer says whether something was stopped or gives a reason. The list of recently stopped ids
 * tells a repeated request from one for an unknown run. The remote control handler, which speaks
 * for the chat, is tested next to it because a stop frame also asks the chat.
 */
#include <gtest/gtest.h>
#include "platform/registry/registry.h"
#include <memory>
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/runs/desk_run_stops.h"

using namespace qh;

namespace {

// A live turn whose stop does what a desktop turn's stop does: notes the id as stopped.
struct FakeTurn {
    QStringList stops;
    bool stepRunning = false;
    int stepStops = 0;

    // The callbacks hold a plain pointer to this FakeTurn, so they may be called only while it is
    // alive. `callerRunId` says whether the run id came from the caller, which decides if a stop
    // with a different id may still reach the run.
    DeskRunStops::Handle handle(const QString &runId, const QString &thread, bool callerRunId) {
        auto h = std::make_shared<DeskRunHandle>();
        h->runId = runId;
        h->conversationId = thread;
        h->hasCallerRunId = callerRunId;
        h->stopTurn = [this, runId](const QString &reason) {
            stops << reason;
            // This note is what lets a second frame for the same run be answered with
            // "already-stopped".
            DeskRunStops::noteStopped(runId);
        };
        h->stopRunningStep = [this] {
            // False means there was no step to stop; the frame then answers "no-step-running".
            if (!stepRunning) return false;
            stepRunning = false;
            ++stepStops;
            return true;
        };
        return h;
    }
};

struct DeskRunStopsTest : ::testing::Test {
    void SetUp() override { platform::Registry::instance().clear(); }
    void TearDown() override {
        platform::Registry::instance().clear();
        // A handler is cleared by its owner, which is why the tests pass `this` when they set one.
        AgentRemoteControl::clearHandler(this);
    }
    Json frame(const QString &thread, const QString &run, const QString &scope = QStringLiteral("turn")) {
        return test::runTask(DeskRunStops::stopFromFrame(thread, run, scope));
    }
};

TEST_F(DeskRunStopsTest, StopFrameStopsTheRunOnceThenSaysAlreadyStopped) {
    FakeTurn turn;
    DeskRunStops::registerRun(turn.handle("run-1", "t1", true));
    // The id is trimmed before the lookup, and the answer carries the trimmed form.
    Json first = frame("t1", "  run-1 ");
    EXPECT_EQ(first["handled"], true);
    EXPECT_EQ(first["stopped"], "turn");
    EXPECT_EQ(first["run_id"], "run-1");
    EXPECT_EQ(turn.stops, QStringList{"remote"});

    // The test has not unregistered the run, yet its stop callback is not called again.
    Json second = frame("t1", "run-1");
    EXPECT_EQ(second["handled"], false);
    EXPECT_EQ(second["reason"], "already-stopped");
    EXPECT_EQ(turn.stops.size(), 1);
}

TEST_F(DeskRunStopsTest, ToolScopeStopsOnlyTheStep) {
    FakeTurn turn;
    DeskRunStops::registerRun(turn.handle("run-1", "t1", true));
    // With no step running, a tool stop does not widen into a stop of the turn.
    Json idle = frame("t1", "run-1", "tool");
    EXPECT_EQ(idle["handled"], false);
    EXPECT_EQ(idle["stopped"], "");
    EXPECT_EQ(idle["reason"], "no-step-running");

    turn.stepRunning = true;
    Json stepped = frame("t1", "run-1", "tool");
    EXPECT_EQ(stepped["handled"], true);
    EXPECT_EQ(stepped["stopped"], "tool");
    EXPECT_FALSE(stepped.contains("reason"));
    EXPECT_TRUE(turn.stops.isEmpty());
    EXPECT_TRUE(DeskRunStops::isLive("run-1"));
}

TEST_F(DeskRunStopsTest, UnknownRunIdFallsBackOnlyToRunsWithoutACallerId) {
    FakeTurn loopTurn, chatTurn;
    // A run whose id was not given by the caller can be reached through its thread, since the
    // sender may not know that id. The frame's "loop" matches "c_legacy_loop", so the prefix makes
    // no difference.
    DeskRunStops::registerRun(loopTurn.handle("made-by-submit", "c_legacy_loop", false));
    DeskRunStops::registerRun(chatTurn.handle("chat-run", "chat", true));

    EXPECT_EQ(frame("loop", "other-id")["handled"], true);
    EXPECT_EQ(loopTurn.stops, QStringList{"remote"});

    // This run has a caller's id, so a frame with a different id must not stop it, even on the
    // same thread.
    Json chat = frame("chat", "other-id");
    EXPECT_EQ(chat["handled"], false);
    EXPECT_EQ(chat["reason"], "not-running");
    EXPECT_TRUE(chatTurn.stops.isEmpty());
}

TEST_F(DeskRunStopsTest, ASlowChatNeverHoldsTheStopPast1500ms) {
    platform::ScopedManualClock clock;
    FakeTurn turn;
    DeskRunStops::registerRun(turn.handle("run-1", "t1", true));
    bool chatAsked = false;
    // The chat never answers.
    auto never = std::make_shared<platform::ResultSlot<Json>>();
    AgentRemoteControl::setHandler(
        [&chatAsked, never](QString action, QString thread, QString, QString) -> QCoro::Task<Json> {
            chatAsked = action == "stop" && thread == "t1";
            co_return co_await never->take();
        },
        this);

    std::optional<Json> answer;
    // The lambda has a name because the coroutine uses its captures after it has been suspended,
    // so the lambda must outlive the wait.
    auto run = [&]() -> QCoro::Task<> { answer = co_await DeskRunStops::stopFromFrame("t1", "run-1", "turn"); };
    auto task = run();
    // The task runs at once up to its first real wait, so the chat has been asked and the turn
    // stopped before the clock moves.
    EXPECT_TRUE(chatAsked);
    EXPECT_EQ(turn.stops, QStringList{"remote"}) << "stopped before waiting for the chat";
    clock->advance(std::chrono::milliseconds(1499));
    EXPECT_FALSE(answer);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ((*answer)["handled"], true);
}

TEST_F(DeskRunStopsTest, RecentStopsKeep64Ids) {
    // 65 ids go in and 64 are kept, so r0 is forgotten while r1 to r64 remain. A frame for r0 then
    // gets "not-running" instead of "already-stopped".
    for (int i = 0; i < 65; ++i) DeskRunStops::noteStopped(QStringLiteral("r%1").arg(i));
    EXPECT_FALSE(DeskRunStops::wasStopped("r0"));
    EXPECT_TRUE(DeskRunStops::wasStopped(" r1 "));
    EXPECT_TRUE(DeskRunStops::wasStopped("r64"));
    EXPECT_EQ(frame("t", "r0")["reason"], "not-running");
}

TEST_F(DeskRunStopsTest, ALaterTurnWithTheSameIdSurvivesTheEarlierUnregister) {
    FakeTurn a, b;
    auto first = a.handle("run-1", "t1", true);
    auto second = b.handle("run-1", "t1", true);
    DeskRunStops::registerRun(first);
    DeskRunStops::registerRun(second);
    // Removal goes by the handle and not just the id. Otherwise the late clean-up of the first
    // turn would take the second off the list, and it could no longer be stopped.
    DeskRunStops::unregisterRun(first);
    EXPECT_EQ(DeskRunStops::live("run-1"), second);
    EXPECT_TRUE(DeskRunStops::stop("run-1", "you"));
    EXPECT_EQ(b.stops, QStringList{"you"});
    EXPECT_TRUE(a.stops.isEmpty());
}

TEST_F(DeskRunStopsTest, RemoteControlAnswersForTheChat) {
    Json none = test::runTask(AgentRemoteControl::handle("steer", "t1", "hi"));
    EXPECT_EQ(none["reason"], "no-agent-on-this-machine");

    AgentRemoteControl::setHandler(
        [](QString action, QString, QString, QString) -> QCoro::Task<Json> {
            if (action == "boom") throw std::runtime_error("bad frame");
            co_return Json{{"handled", false}, {"reason", "different-conversation"}, {"here", "t2"}};
        },
        this);
    // The handler's own fields are passed on and the device name is added to them.
    Json refused = test::runTask(AgentRemoteControl::handle("steer", "t1", "hi"));
    EXPECT_EQ(refused["reason"], "different-conversation");
    EXPECT_EQ(refused["here"], "t2");
    EXPECT_EQ(refused["device"], AgentRemoteControl::deviceName().toStdString());
    // An exception in the handler becomes an answer with its text as the reason; it does not reach
    // the caller.
    EXPECT_EQ(test::runTask(AgentRemoteControl::handle("boom", "t1", ""))["reason"], "error: bad frame");

    // Another controller's clear leaves this one's handler in place.
    int other = 0;
    AgentRemoteControl::clearHandler(&other);
    EXPECT_TRUE(AgentRemoteControl::hasHandler());
}

} // namespace
