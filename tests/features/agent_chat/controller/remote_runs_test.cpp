#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/run_rules.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "product_server_stand_in.h"
#include "services/agent/runs/agent_remote_control.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/turn_stopped.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;
namespace cloud = platform::cloud;

namespace {

// Builds a run row with just the fields the rules read. Without startedMs the row has no start
// time at all, which is a case of its own when rows are compared.
AgentRunInfo row(const QString &id, const QString &thread, const QString &surface = QStringLiteral("desktop"),
                 const QString &writer = QString(), std::optional<qint64> startedMs = std::nullopt) {
    AgentRunInfo r;
    r.id = id;
    r.conversationId = thread;
    r.surface = surface;
    r.writer = writer;
    if (startedMs) r.startedAt = platform::Timestamp::fromMillis(*startedMs);
    return r;
}

TEST(RemoteRunRules, StopsNameTheRightThreadAndRun) {
    // A server id wins and is trimmed; without one the target is the trimmed local id behind
    // c_legacy_, so " chat_1 " gives c_legacy_chat_1.
    EXPECT_EQ(qh::run_rules::stopTargetId("chat_1", " c_srv "), "c_srv");
    EXPECT_EQ(qh::run_rules::stopTargetId(" chat_1 ", ""), "c_legacy_chat_1");
    EXPECT_EQ(qh::run_rules::runIdForStop({}), std::nullopt);
    // A run qualifies for a stop by id if its surface is server and its writer is not app. Row a
    // fails on the writer here and on the surface in the next check; with no server row there is
    // no id.
    EXPECT_EQ(qh::run_rules::runIdForStop({row("a", "t", "server", "app"), row("b", "t", "server")}), "b");
    EXPECT_EQ(qh::run_rules::runIdForStop({row("a", "t", "desktop"), row("b", "t", "server")}), "b");
    EXPECT_EQ(qh::run_rules::runIdForStop({row("a", "t", "desktop"), row("b", "t", "mobile")}), std::nullopt);

    // No value means the command is accepted. The last case shows that two empty ids do not count
    // as the same thread, even with a live turn.
    EXPECT_EQ(qh::run_rules::remoteControlRefusal("c_x", true, "c_x"), std::nullopt);
    EXPECT_EQ(qh::run_rules::remoteControlRefusal("c_x", false, "c_x"), "no-live-turn");
    EXPECT_EQ(qh::run_rules::remoteControlRefusal("c_x", true, "c_y"), "different-conversation");
    EXPECT_EQ(qh::run_rules::remoteControlRefusal("", true, ""), "different-conversation");
}

TEST(RemoteRunRules, TheBannerShowsOnlyRunsThatStillWorkOnTheThread) {
    // The rows name the thread in both forms, chat_1 and c_legacy_chat_1, and both must match the
    // one asked for. Of the two matches the later start wins, 5,000 over 1,000.
    const QList<AgentRunInfo> rows{row("old", "chat_1", "server", {}, 1'000), row("new", "c_legacy_chat_1", "server", {}, 5'000),
                                   row("other", "chat_2")};
    auto banner = qh::run_rules::bannerRunFor(rows, "c_legacy_chat_1", {});
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->row.id, "new");
    EXPECT_FALSE(banner->stopping);
    // Runs that started before this computer's own turn of the thread ended are that turn's.
    EXPECT_FALSE(qh::run_rules::bannerRunFor(rows, "c_legacy_chat_1", {}, platform::Timestamp::fromMillis(6'000)));
    // Ids in the third argument are passed over, so the next match takes the banner.
    EXPECT_EQ(qh::run_rules::bannerRunFor(rows, "c_legacy_chat_1", {"new"})->row.id, "old");

    // This row has no start time and the other one started at 9,000, yet the banner must still say
    // that the thread is stopping.
    AgentRunInfo stopping = row("s", "chat_1");
    stopping.phase = QStringLiteral("stopping");
    EXPECT_TRUE(qh::run_rules::bannerRunFor({row("a", "chat_1", "server", {}, 9'000), stopping}, "chat_1", {})->stopping);

    // A run that last beat before the thread's open question is not working on it.
    AgentRunInfo quiet = row("q", "chat_1");
    // The last beat at 1,000 lies before the question at 2,000, so the row is left out although it
    // has not ended.
    quiet.lastSeen = platform::Timestamp::fromMillis(1'000);
    EXPECT_FALSE(qh::run_rules::bannerRunFor({quiet}, "chat_1", {}, std::nullopt, platform::Timestamp::fromMillis(2'000)));

    AgentChatMessage asking = AgentChatConversation::createMessage("Which?", "chat_1", std::nullopt, "assistant");
    asking.timestamp = platform::Timestamp::fromMillis(2'000);
    // A gate without a status is still open, and the time of its message is when the waiting
    // began. Once the status is approved, nothing is waited for.
    asking.streamingEvents = QList<Json>{Json{{"type", "flow_gate"}, {"gate", Json::object()}}};
    EXPECT_EQ(qh::run_rules::waitingSinceOf({asking}), platform::Timestamp::fromMillis(2'000));
    asking.streamingEvents = QList<Json>{Json{{"type", "flow_gate"}, {"gate", Json{{"status", "approved"}}}}};
    EXPECT_EQ(qh::run_rules::waitingSinceOf({asking}), std::nullopt);
}

TEST(RemoteRunRules, WhatHeldMessagesDoWhenAWatchedRunEnds) {
    const AgentChatMessage reply = AgentChatConversation::createMessage("Done.", "t", std::nullopt, "assistant");
    const AgentChatMessage stopped = AgentChatConversation::createMessage("Half\n\n_Stopped._", "t", std::nullopt, "assistant");
    const AgentChatMessage asked = AgentChatConversation::createMessage("go", "t", std::nullopt, "user");
    // The last message decides: a finished reply sends what is held, one that ends in the stop
    // mark gives it back to the composer, and a question without a reply waits. The flag turns
    // that waiting into giving back.
    EXPECT_EQ(qh::run_rules::afterRemoteTurnEnded({asked, reply}, false), qh::run_rules::RemoteEndAction::SendHeld);
    EXPECT_EQ(qh::run_rules::afterRemoteTurnEnded({asked, stopped}, false), qh::run_rules::RemoteEndAction::ToComposer);
    EXPECT_EQ(qh::run_rules::afterRemoteTurnEnded({asked}, false), qh::run_rules::RemoteEndAction::Wait);
    EXPECT_EQ(qh::run_rules::afterRemoteTurnEnded({asked}, true), qh::run_rules::RemoteEndAction::ToComposer);

    // One held message for another thread is enough to block the sending, and an empty list has
    // nothing to send.
    EXPECT_TRUE(qh::run_rules::sendHeldAfterRemoteEnd({HeldMessage{"a", {}, "c_1", false}}, "c_1"));
    EXPECT_FALSE(qh::run_rules::sendHeldAfterRemoteEnd({HeldMessage{"a", {}, "c_1", false}, HeldMessage{"b", {}, "c_2", false}}, "c_1"));
    EXPECT_FALSE(qh::run_rules::sendHeldAfterRemoteEnd({}, "c_1"));
}

class RemoteRuns : public test::SignedInCloudTest {
protected:
    // Takes the base class's server, which exists by now because bases are constructed before
    // members.
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        server.on("POST", "/api/ai-agent/tasks/stop").replyJson(200, Json{{"stopped", 0}});
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
    }
    // Lets go of a held reply also when a failed ASSERT ended the test early.
    void TearDown() override { server.release(); }

    // Leaves a turn streaming: the model sends one piece of text and then holds the connection, so
    // the turn stays live until something stops it. A failed ASSERT leaves this helper but not the
    // calling test.
    void startHeldTurn() {
        product.modelRoute().stream(ModelEvents().text("Working").stream().hold());
        chat->submit(QStringLiteral("long job"));
        ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
        settle();
    }
    // Reads the store anew at each call. No value means the controller has no run id; a document
    // not written yet still gives a snapshot, so callers also ask exists().
    std::optional<cloud::DocumentSnapshot> runDoc() {
        if (!chat->deskRunId()) return std::nullopt;
        return runTask(AgentRunStatus::collection("u1").doc(*chat->deskRunId()).get());
    }
};

TEST_F(RemoteRuns, TheLocalTurnPublishesItsRunAndStopsWhenItsDocumentAsksTo) {
    startHeldTurn();
    ASSERT_TRUE(chat->deskRunId());
    ASSERT_TRUE(waitUntil([&] { return runDoc() && runDoc()->exists(); }));
    EXPECT_EQ(runDoc()->data().value(QStringLiteral("conversationId")).toString(),
              "c_legacy_" + chat->currentConversationId());

    // Another device asks for a stop through the document.
    runTask(AgentRunStatus::collection("u1").doc(*chat->deskRunId()).set(
        cloud::CloudMap{{"phase", QStringLiteral("stopping")}}, cloud::SetOptions{true}));
    ASSERT_TRUE(waitUntil([&] { settle(); return !chat->liveTurn()->isLoading(); }));
    // The stop arrived through the document, so the turn ends here with the usual mark and no
    // cancel request goes to the server.
    EXPECT_TRUE(chat->liveTurn()->streamingText().endsWith("_Stopped._"));
    EXPECT_EQ(chat->liveTurn()->stopLineState(), "");
    EXPECT_TRUE(server.requestsTo("POST", "/api/agent/cancel").isEmpty());
}

TEST_F(RemoteRuns, RemoteControlFramesSteerOrStopOnlyTheirOwnThread) {
    startHeldTurn();
    const QString here = "c_legacy_" + chat->currentConversationId();
    // A refusal also names the thread that is open here, in its c_legacy_ form.
    const Json other = runTask(AgentRemoteControl::handle("stop", "chat_999", ""));
    EXPECT_EQ(other["handled"], false);
    EXPECT_EQ(other["reason"], "different-conversation");
    EXPECT_EQ(other["here"], here.toStdString());

    const Json empty = runTask(AgentRemoteControl::handle("steer", here, "  "));
    EXPECT_EQ(empty["reason"], "empty-message");
    // The text is queued for the running turn instead of starting another one.
    const Json steer = runTask(AgentRemoteControl::handle("steer", here, "also check logs"));
    EXPECT_EQ(steer["handled"], true);
    EXPECT_EQ(chat->pendingSteers(), QStringList{"also check logs"});
    EXPECT_EQ(runTask(AgentRemoteControl::handle("dance", here, ""))["reason"], "unknown-action");

    const Json stop = runTask(AgentRemoteControl::handle("stop", here, ""));
    EXPECT_EQ(stop["handled"], true);
    EXPECT_EQ(stop["stopped"], "turn");
    // No polling is needed: the turn has ended by the time the stop command returns. The second
    // stop names the right thread and is refused just for lack of a live turn.
    EXPECT_FALSE(chat->liveTurn()->isLoading());
    const Json again = runTask(AgentRemoteControl::handle("stop", here, ""));
    EXPECT_EQ(again["reason"], "no-live-turn");
}

TEST_F(RemoteRuns, ARunElsewhereShowsABannerUntilItEnds) {
    AgentChatConversation thread;
    thread.id = QStringLiteral("c_srv_thread");
    thread.userId = QStringLiteral("u1");
    chat->setCurrentConversation(thread);
    chat->_watchRunStatus();
    // Plays the other device. Both times come from the test clock, so the run looks freshly
    // started and alive.
    runTask(AgentRunStatus::collection("u1").doc("run_srv").set(
        cloud::CloudMap{{"conversationId", QStringLiteral("c_srv_thread")}, {"surface", QStringLiteral("server")},
                        {"title", QStringLiteral("web_search")}, {"state", QStringLiteral("running")},
                        {"startedAt", clock->now()}, {"heartbeatAt", clock->now()}},
        cloud::SetOptions{true}));
    ASSERT_TRUE(waitUntil([&] { settle(); return chat->remoteTurnLive(); }));
    EXPECT_EQ(chat->remoteTurnSurface(), "server");
    EXPECT_EQ(chat->remoteTurnCount(), 1);
    EXPECT_NE(chat->remoteTurnTitle(), "web_search");  // shown in words
    EXPECT_TRUE(chat->canStopTurn());
    // Kept from before the stop to show that the label differs from the stopping word until the
    // phase changes.
    const QString stopWord = chat->stopButtonLabel();
    EXPECT_NE(stopWord, TurnStopped::stoppingWord());

    // Another device asked that run to stop: the button here says so too.
    runTask(AgentRunStatus::collection("u1").doc("run_srv").set(cloud::CloudMap{{"phase", QStringLiteral("stopping")}},
                                                                 cloud::SetOptions{true}));
    ASSERT_TRUE(waitUntil([&] { settle(); return chat->remoteTurnStopping(); }));
    EXPECT_EQ(chat->stopButtonLabel(), TurnStopped::stoppingWord());

    // Removing the document is what ends the run for watchers; no final state is written first.
    runTask(AgentRunStatus::collection("u1").doc("run_srv").remove());
    ASSERT_TRUE(waitUntil([&] { settle(); return !chat->remoteTurnLive(); }));
    EXPECT_EQ(chat->remoteTurnCount(), 0);
}

TEST_F(RemoteRuns, AThreadWithOnlyARunElsewhereOpensEmptyToWatchIt) {
    AgentRunsWatcher::instance().start("u1");
    runTask(AgentRunStatus::collection("u1").doc("run_new").set(
        cloud::CloudMap{{"conversationId", QStringLiteral("c_srv_new")}, {"surface", QStringLiteral("server")},
                        {"state", QStringLiteral("running")}, {"startedAt", clock->now()}, {"heartbeatAt", clock->now()}},
        cloud::SetOptions{true}));
    // The row must have arrived before the thread is loaded: no conversation was saved under this
    // id, so the run is the one sign that it exists.
    ASSERT_TRUE(waitUntil([&] { settle(); return !AgentRunsWatcher::instance().runs().isEmpty(); }));
    runTask(chat->loadConversation(QStringLiteral("c_srv_new")));
    ASSERT_TRUE(chat->currentConversation());
    EXPECT_EQ(chat->currentConversationId(), "c_srv_new");
    EXPECT_TRUE(chat->currentConversation()->messages.isEmpty());
    // Unlike the test before, this one does not call _watchRunStatus(); loading the thread has to
    // start the watch.
    EXPECT_TRUE(waitUntil([&] { settle(); return chat->remoteTurnLive(); }));
}

} // namespace
