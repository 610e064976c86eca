/*
 * Checks how a running turn is stopped: by the person, by another device, or by opening a new
 * chat. The first tests call the text and card rules directly. The others start from a turn held
 * after its first words, then stop or leave it and wait for both the turn and its server calls to
 * end. They compare the live turn, the stored thread, the composer and the number of cancel
 * requests, because a stop must seal the reply once and give queued messages back.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "product_server_stand_in.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::FakeStream;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;

namespace {

// Steps with the same id are successive states of one step, which is how the tests below show a
// step finishing.
AnswerEngineEventPtr stepOf(const QString &tool, const QString &id, const QString &status) {
    auto s = std::make_shared<ThinkingStepEvent>();
    s->step.tool = tool;
    s->step.stepId = id;
    s->step.status = status;
    return s;
}

// The id and brief are fixed, so a test can change the status and see whether the rest of the card
// survives.
AnswerEngineEventPtr gateOf(const QString &status) {
    auto g = std::make_shared<FlowGateEvent>();
    g->status = status;
    g->approvalId = QStringLiteral("a1");
    g->brief = QStringLiteral("Go on?");
    return g;
}

TEST(StopSeal, TheReplyEndsWithOneStopMarker) {
    const QString stopped = TurnStopped::marker();
    EXPECT_EQ(stopped, "_Stopped._");
    // White space alone counts as no text, so the marker stands by itself with no blank line
    // before it.
    EXPECT_EQ(qh::turn_rules::stoppedReplyText("", std::nullopt, "  "), stopped);
    // The partial text in the third argument wins over the shown text. Trailing white space is cut
    // before the marker is added: "partial \n" becomes "partial", a blank line, then the marker.
    EXPECT_EQ(qh::turn_rules::stoppedReplyText("shown", std::nullopt, "partial \n"), "partial\n\n" + stopped);
    EXPECT_EQ(qh::turn_rules::stoppedReplyText("shown  ", std::nullopt, ""), "shown\n\n" + stopped);
    // Text that already ends with the marker comes back unchanged, so sealing twice does not add a
    // second one.
    EXPECT_EQ(qh::turn_rules::stoppedReplyText("", std::nullopt, "done\n\n_Stopped._"), "done\n\n_Stopped._");
    const QString picture = qh::turn_rules::stoppedReplyText("", QStringLiteral("picture"), "");
    EXPECT_EQ(picture, TurnStopped::marker(QStringLiteral("picture")));
    EXPECT_TRUE(picture.contains("picture"));
    EXPECT_TRUE(picture.startsWith('_') && picture.endsWith('_'));
}

TEST(StopSeal, WaitingCardsCloseAndTheThingStillBeingMadeIsNamed) {
    const C::EventList noCards{stepOf("read", "s1", "completed"), gateOf("answered")};
    // An answered gate is not waiting, so the list comes back with the same events.
    EXPECT_EQ(qh::turn_rules::closeHeldCardsAsStopped(noCards), noCards);

    const C::EventList withCards{gateOf("pending"), stepOf("read", "s1", "running"), gateOf("loading")};
    const C::EventList closed = qh::turn_rules::closeHeldCardsAsStopped(withCards);
    ASSERT_EQ(closed.size(), 3);
    EXPECT_EQ(closed[0]->as<FlowGateEvent>()->status, "stopped");
    EXPECT_EQ(closed[0]->as<FlowGateEvent>()->brief, "Go on?");
    // Compares pointers: the running step passes through as the same object, and only the waiting
    // cards around it become stopped.
    EXPECT_EQ(closed[1], withCards[1]);
    EXPECT_EQ(closed[2]->as<FlowGateEvent>()->status, "stopped");

    // The latest state of each step counts: a finished music step is no longer arriving.
    EXPECT_EQ(qh::turn_rules::stillArrivingIn({stepOf("music_generation", "m", "running"), stepOf("music_generation", "m", "completed"),
                                  stepOf("read", "r", "running"), stepOf("story_redraw_picture", "p", "running")}),
              "picture");
    EXPECT_EQ(qh::turn_rules::stillArrivingIn({stepOf("read", "r", "running")}), std::nullopt);
}

TEST(StopSeal, TheStopLineWords) {
    EXPECT_EQ(LiveTurn::stopLineFor("stopping"), TurnStopped::stoppingWord());
    EXPECT_EQ(LiveTurn::stopLineFor("unreached"), TurnStopped::stopFailedWord());
    EXPECT_EQ(LiveTurn::stopLineFor(""), "");
}

class StopTurn : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // Both stop routes need an answer before the turn starts, as a stop calls them.
        server.on("POST", "/api/agent/cancel").replyJson(200, Json{{"cancelled", true}});
        server.on("POST", "/api/ai-agent/tasks/stop").replyJson(200, Json{{"stopped", 0}});
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        // SetUp runs after construction, so the virtual reply() picks a derived fixture's stream.
        product.modelRoute().stream(reply());
        chat->submit(QStringLiteral("write it all"));
        EXPECT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
        // Streamed text waits for a flush delay before it is shown. Passing it here means a stop
        // finds "Half an answer" in the live turn.
        advance(C::ChunkFlushDelay);
    }
    void TearDown() override { server.release(); }
    // The turn's stream, held after its first words.
    virtual FakeStream reply() const { return ModelEvents().text("Half an answer").stream().hold(); }

    int posts(const char *path) const { return static_cast<int>(server.requestsTo("POST", path).size()); }
};

TEST_F(StopTurn, ThePersonsStopSealsSavesAndTellsTheServer) {
    // The task is kept and not yet waited for, so the "stopping" line can be seen before the stop
    // completes.
    auto first = chat->stopActiveAgentTask();
    EXPECT_EQ(chat->liveTurn()->stopLineState(), "stopping");
    // A second press joins the running stop.
    auto second = chat->stopActiveAgentTask();
    runTask(std::move(first));
    runTask(std::move(second));
    // The turn can end before the server has been told, so the wait covers both.
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading() && posts("/api/ai-agent/tasks/stop") > 0; }));

    EXPECT_EQ(chat->liveTurn()->stopLineState(), "");
    EXPECT_TRUE(chat->liveTurn()->streamDone());
    EXPECT_FALSE(chat->liveTurn()->isStreaming());
    EXPECT_EQ(chat->liveTurn()->streamingText(), "Half an answer\n\n_Stopped._");
    const AgentChatConversation &thread = *chat->currentConversation();
    ASSERT_EQ(thread.messages.size(), 2);
    EXPECT_EQ(thread.messages[1].content, "Half an answer\n\n_Stopped._");
    const auto stored = runTask(AgentChatStorageService::loadConversation(thread.id));
    ASSERT_TRUE(stored && stored->messages.size() == 2);
    EXPECT_EQ(stored->messages[1].content, "Half an answer\n\n_Stopped._");
    // One request on each route after two presses shows that the second press started no stop of
    // its own.
    EXPECT_EQ(posts("/api/agent/cancel"), 1);
    EXPECT_EQ(posts("/api/ai-agent/tasks/stop"), 1);
    EXPECT_TRUE(qh::thread_rules::readInFlightMarker("u1").empty());
}

TEST_F(StopTurn, AStopFromAnotherDeviceShowsNoLineAndSkipsTheServerCancel) {
    runTask(chat->stopActiveAgentTask(/*fromRemote=*/true));
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading() && posts("/api/ai-agent/tasks/stop") > 0; }));
    EXPECT_EQ(chat->liveTurn()->stopLineState(), "");
    // The cancel route is skipped, but the wait above shows that the task stop is still sent.
    EXPECT_EQ(posts("/api/agent/cancel"), 0);
    EXPECT_TRUE(chat->liveTurn()->streamingText().endsWith("_Stopped._"));
}

TEST_F(StopTurn, ANewChatDuringATurnSavesTheStoppedTurnOnce) {
    // The id is taken first, because a new conversation leaves no current thread to ask.
    const QString thread = chat->currentConversationId();
    chat->startNewConversation();
    EXPECT_FALSE(chat->currentConversation());
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading() && !chat->activeRequestId(); }));
    settle();
    EXPECT_FALSE(chat->currentConversation()) << "the stopped turn's thread came back: " << chat->currentConversationId().toStdString();
    const auto stored = runTask(AgentChatStorageService::loadConversation(thread));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->messages.size(), 2);
    // Both the new chat and the ending turn could seal this reply, so the marker is counted and
    // not just looked for.
    EXPECT_EQ(stored->messages[1].content.count("_Stopped._"), 1);
}

// The whole reply arrives, and the person presses New chat while the turn is still saving it.
class LeaveFinishingTurn : public StopTurn {
protected:
    FakeStream reply() const override {
        ModelEvents events;
        events.text("Half an answer");
        // The hold sits between the two texts, so the turn pauses after the first. On release, the
        // rest and the done event arrive together.
        events.editStream().hold();
        events.text(", and the rest.").done();
        return events.stream();
    }
};

TEST_F(LeaveFinishingTurn, TheReplyIsKeptWholeAndTheNewChatStaysOpen) {
    const QString thread = chat->currentConversationId();
    server.release();
    // The stream is done but the turn is still loading: this is the gap in which the reply is
    // being saved, and the next line makes sure it was caught.
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->streamDone(); }));
    ASSERT_TRUE(chat->liveTurn()->isLoading()) << "the turn ended before the press";
    chat->startNewConversation();
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading() && !chat->activeRequestId(); }));
    settle();
    EXPECT_FALSE(chat->currentConversation()) << "the finished turn's thread came back";
    const auto stored = runTask(AgentChatStorageService::loadConversation(thread));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->messages.size(), 2);
    EXPECT_EQ(stored->messages[1].content, "Half an answer, and the rest.");
}

TEST_F(LeaveFinishingTurn, ATurnBegunInTheNewChatGoesOnWhileTheOldOneEnds) {
    server.release();
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->streamDone(); }));
    ASSERT_TRUE(chat->liveTurn()->isLoading()) << "the turn ended before the press";
    chat->startNewConversation();
    // Held open, so the new turn is still running when the old one finishes.
    product.modelRoute().stream(ModelEvents().text("Good").stream().hold());
    chat->submit(QStringLiteral("good morning"));
    // The old turn's ending must not clear or replace this id, which now belongs to the new turn.
    const std::optional<qint64> next = chat->activeRequestId();
    ASSERT_TRUE(next);
    settle();
    EXPECT_TRUE(chat->liveTurn()->isLoading());
    EXPECT_EQ(chat->activeRequestId(), next);
    ASSERT_TRUE(chat->currentConversation());
    // The one message is "good morning", as its own reply is still being streamed.
    EXPECT_EQ(chat->currentConversation()->messages.size(), 1) << "the old reply landed in the new chat";
}

TEST_F(StopTurn, AHeldMessageGoesBackIntoTheComposerAtAStop) {
    const QString stored = chat->currentConversationId();
    // The image is what makes this a held message, since plain text would be taken as a steer.
    runTask(chat->submitQuery(QStringLiteral("kept for later"), {[] {
                                  ChatMediaAttachment a;
                                  a.url = QStringLiteral("https://img.example/k.png");
                                  return a;
                              }()}));
    ASSERT_EQ(chat->heldMessages().size(), 1);
    EXPECT_EQ(chat->composer()->composerText(), "");
    chat->composer()->setComposerText(QStringLiteral("typed"));
    runTask(chat->stopActiveAgentTask());
    // Held without nextTurn: it goes back into the composer, before what was typed there.
    EXPECT_EQ(chat->composer()->composerText(), "kept for later\ntyped");
    EXPECT_EQ(chat->composer()->pendingImageAttachments().size(), 1);
    EXPECT_TRUE(chat->heldMessages().isEmpty());
    EXPECT_EQ(chat->currentConversationId(), stored);
}

TEST_F(StopTurn, ANewChatDuringATurnKeepsTheHeldWordsInTheComposer) {
    chat->composer()->setComposerText(QStringLiteral("draft"));
    runTask(chat->submitQuery(QStringLiteral("and this picture"), {[] {
                                  ChatMediaAttachment a;
                                  a.url = QStringLiteral("https://img.example/p.png");
                                  return a;
                              }()}));
    ASSERT_EQ(chat->heldMessages().size(), 1);
    // Typed after the message was held. Unlike a stop, which puts the held words before the typed
    // ones, a new chat drops this text.
    chat->composer()->setComposerText(QStringLiteral("half typed"));
    chat->startNewConversation();
    settle();
    // The held message comes back whole, its words with its picture; the unsent draft goes.
    EXPECT_EQ(chat->composer()->composerText(), "and this picture");
    EXPECT_EQ(chat->composer()->pendingImageAttachments().size(), 1);
    EXPECT_TRUE(chat->heldMessages().isEmpty());

    // Without anything queued, a new chat starts with an empty composer.
    chat->composer()->setComposerText(QStringLiteral("leftover"));
    chat->startNewConversation();
    EXPECT_EQ(chat->composer()->composerText(), "");
}

} // namespace
