/*
 * Hands stream events one by one to a SearchAgentController and checks what its live turn then
 * holds: the text on screen, the ordered event list, the finished response and the state kept
 * beside them. No network takes part, and time moves only when a test advances the manual clock,
 * so the 80 millisecond text buffer can be checked to the millisecond. Most tests compare the
 * event list through shape(), which turns it into short strings whose order is the display order.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/time/clock.h"
#include "services/ai/events/chunk_event.h"
#include "platform/registry/navigator.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/steers_undelivered_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "temp_home.h"

using namespace qh;

namespace {

class StreamHandling : public ::testing::Test {
protected:
    // Declared before the controller so that manual time is in place when the controller is built
    // and lasts until after it is destroyed.
    platform::ScopedManualClock clock;
    SearchAgentController chat;
    // Counts change signals, not characters, which shows whether several chunks were published
    // together.
    int textChanges = 0;

    StreamHandling() {
        QObject::connect(chat.liveTurn(), &LiveTurn::streamingTextChanged, [this] { ++textChanges; });
    }

    // Calls the handler directly, so the event has been handled when feed returns; only text
    // waiting in the buffer still needs the clock.
    void feed(AnswerEngineEventPtr e) { chat._handleStreamEvent(std::move(e)); }
    static AnswerEngineEventPtr chunk(const QString &text) {
        auto c = std::make_shared<ChunkEvent>();
        c->text = text;
        return c;
    }
    static AnswerEngineEventPtr reasoning(const QString &text) {
        auto r = std::make_shared<ReasoningChunkEvent>();
        r->text = text;
        return r;
    }
    static AnswerEngineEventPtr step(const QString &tool, const QString &id, const QString &status,
                                     const QString &summary = QStringLiteral("s")) {
        auto s = std::make_shared<ThinkingStepEvent>();
        s->step.tool = tool;
        s->step.stepId = id;
        s->step.status = status;
        s->step.summary = summary;
        // Every step gets an image so that a test can check that settling a step keeps the fields
        // it does not change.
        s->step.image = QStringLiteral("shot.png");
        return s;
    }
    static AnswerEngineEventPtr tool(const QString &name) {
        auto t = std::make_shared<ToolCallEvent>();
        t->toolName = name;
        t->status = QStringLiteral("running");
        return t;
    }
    // Lists the events already cut into the turn. Text still streaming after the last cut is not
    // among them; it is read through streamingText(). Types without a case of their own appear
    // under their class name.
    QStringList shape() const {
        QStringList out;
        for (const auto &e : chat.liveTurn()->streamingEvents()) {
            if (auto c = e->as<ChunkEvent>()) out << "text:" + c->text;
            else if (auto s = e->as<ThinkingStepEvent>()) out << "step:" + s->step.tool + "/" + s->step.status;
            else if (auto t = e->as<ToolCallEvent>()) out << "tool:" + t->toolName;
            else out << e->className();
        }
        return out;
    }
};

TEST_F(StreamHandling, ChunksReachTheScreenTogetherEvery80Milliseconds) {
    feed(chunk("Hel"));
    clock->advance(std::chrono::milliseconds(10));
    feed(chunk("lo"));
    EXPECT_EQ(chat.liveTurn()->streamingText(), "");
    EXPECT_TRUE(chat.liveTurn()->isStreaming());
    // The window runs from the first chunk: 10 + 69 is 79 ms, so nothing shows yet, and one more
    // millisecond releases both chunks. Had the second chunk restarted the timer, the text would
    // have come at 90 ms.
    clock->advance(std::chrono::milliseconds(69));
    EXPECT_EQ(chat.liveTurn()->streamingText(), "");
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(chat.liveTurn()->streamingText(), "Hello");
    EXPECT_EQ(chat.liveTurn()->responseText(), "Hello");
    // Both chunks arrive in a single change, so the view is updated once.
    EXPECT_EQ(textChanges, 1);
}

TEST_F(StreamHandling, ToolCallsCutTheAnswerIntoSegmentsInDisplayOrder) {
    feed(chunk("Looking. "));
    clock->advance(std::chrono::milliseconds(80));
    // Not yet on screen when the tool call arrives. The call closes only the text already shown,
    // so these words land after it and form the next segment, which the read step then closes.
    feed(chunk("buffered"));
    feed(tool("bash"));
    clock->advance(std::chrono::milliseconds(80));
    feed(step("read", "s2", "running"));
    EXPECT_EQ(shape(), (QStringList{"text:Looking. ", "tool:bash", "text:buffered", "step:read/running"}));
}

TEST_F(StreamHandling, UsageStepsReplaceInPlaceAndCutNoText) {
    feed(step("usage", "model_usage", "completed", "1 credit"));
    feed(chunk("answer"));
    clock->advance(std::chrono::milliseconds(80));
    feed(step("usage", "model_usage", "completed", "2 credits"));
    // Both steps carry the id "model_usage", so the second takes the first one's place. A size of
    // 1 also shows that no "text:answer" segment was cut, although text was on screen when the
    // second step came.
    ASSERT_EQ(chat.liveTurn()->streamingEvents().size(), 1);
    EXPECT_EQ(chat.liveTurn()->streamingEvents()[0]->as<ThinkingStepEvent>()->step.summary, "2 credits");
}

TEST_F(StreamHandling, ReasoningLivesInOneStepUntilARealReasoningStepReplacesIt) {
    feed(reasoning("first "));
    feed(reasoning("second"));
    clock->advance(std::chrono::milliseconds(80));
    ASSERT_EQ(chat.liveTurn()->streamingEvents().size(), 1);
    // A bare pointer to an event held by the turn. It is read before the next feed, which replaces
    // that event.
    const auto *live = chat.liveTurn()->streamingEvents()[0]->as<ThinkingStepEvent>();
    EXPECT_EQ(live->step.stepId, SearchAgentController::LiveReasoningStepId);
    EXPECT_EQ(live->step.details, "first second");
    EXPECT_EQ(live->step.summary, "Thinking");
    // This step has a different id, yet it takes over the live step's place: the list still has
    // one entry, not two.
    feed(step("reasoning", "r1", "completed"));
    EXPECT_EQ(shape(), (QStringList{"step:reasoning/completed"}));
}

TEST_F(StreamHandling, AFinalAnswerReplacesTheStreamedTextAndDiscardsBufferedChunks) {
    feed(chunk("draft"));
    clock->advance(std::chrono::milliseconds(80));
    // Still in the buffer when the full response arrives. The clock then moves 200 ms, well past
    // the 80 ms window, so a flush that was still pending would show up as extra text after the
    // final answer.
    feed(chunk(" more"));
    auto full = std::make_shared<FullResponseEvent>();
    full->text = QStringLiteral("The final answer");
    // The brake is what makes offersContinue() true. The credit refusal travels on the same event
    // and is kept separately.
    full->brake = Json{{"reason", "rounds"}, {"count", 12}};
    full->insufficientCredits = Json{{"error", "insufficient_credits"}, {"message", "Need 3 credits"}};
    feed(full);
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(chat.liveTurn()->streamingText(), "The final answer");
    EXPECT_EQ(chat.liveTurn()->responseText(), "The final answer");
    EXPECT_TRUE(chat.offersContinue());
    ASSERT_TRUE(chat.creditRefusal());
    EXPECT_EQ(chat.creditRefusal()->message, "Need 3 credits");
}

TEST_F(StreamHandling, DoneSettlesStepsAndBuildsTheResponse) {
    feed(step("read", "s1", "running"));
    feed(step("edit", "s2", "failed"));
    auto image = std::make_shared<MediaGeneratedEvent>(std::nullopt, QStringLiteral("image"), QStringLiteral("https://i/a.png"));
    feed(image);
    feed(std::make_shared<MediaGeneratedEvent>(std::nullopt, QStringLiteral("image"), QString()));  // no media: ignored
    feed(std::make_shared<DoneEvent>());
    // Done completes only the step that was still running; the failed one keeps its status. The
    // image without a URL left no entry, and the Done event takes a place in the list itself.
    EXPECT_EQ(shape(), (QStringList{"step:read/completed", "step:edit/failed", "MediaGeneratedEvent", "DoneEvent"}));
    // The settled step keeps what it showed.
    EXPECT_EQ(chat.liveTurn()->streamingEvents()[0]->as<ThinkingStepEvent>()->step.image, "shot.png");
    EXPECT_TRUE(chat.liveTurn()->streamDone());
    EXPECT_FALSE(chat.liveTurn()->isStreaming());
    // A response is built even though no text was streamed, and it collects the image from the
    // events with its default title.
    ASSERT_TRUE(chat.liveTurn()->currentResponse());
    ASSERT_EQ(chat.liveTurn()->currentResponse()->images.size(), 1);
    EXPECT_EQ(chat.liveTurn()->currentResponse()->images[0].title, "Generated Image");
}

// A screen reader hears the reply once it is whole, not token by token, and hears a failure.
TEST_F(StreamHandling, TheReplyIsSpokenOnceWhenItEndsAndAFailureWhenItComes) {
    QStringList said;
    // The announcer belongs to the Navigator singleton and outlives this test. With the controller
    // as context object, the connection ends when the fixture is destroyed.
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, &chat,
                     [&](const QString &words) { said << words; });
    feed(chunk("The old notes are **gone**. "));
    clock->advance(std::chrono::milliseconds(80));
    feed(chunk("They are in the Trash."));
    clock->advance(std::chrono::milliseconds(80));
    // Lets queued work run first, so an empty list means that nothing was said and not that an
    // announcement is still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
    feed(std::make_shared<DoneEvent>());
    QCoreApplication::processEvents();
    // The two chunks are spoken as one sentence run, without the Markdown asterisks.
    EXPECT_EQ(said, QStringList{"The old notes are gone. They are in the Trash."});

    // A failure is spoken as the failure, never as a finished half reply.
    said.clear();
    feed(chunk("Half"));
    clock->advance(std::chrono::milliseconds(80));
    feed(std::make_shared<ErrorEvent>(QStringLiteral("boom"), true));
    QCoreApplication::processEvents();
    ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
    // The spoken words are exactly the error message the controller exposes.
    EXPECT_EQ(said[0], chat.errorMessage());
    EXPECT_FALSE(said[0].contains("Half"));
}

TEST_F(StreamHandling, TheTranscriptRowsChangeOnlyWhereTheTurnChanged) {
    auto *model = chat.liveTurn()->eventsModel();
    int inserted = 0, changed = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    feed(step("read", "s1", "running"));
    feed(tool("bash"));
    EXPECT_EQ(model->count(), 2);
    // Each feed appends its own row and signals it separately; a model reset would leave this
    // count at zero.
    EXPECT_EQ(inserted, 2);
    feed(std::make_shared<DoneEvent>());  // settles the step: one row changes, one is added
    EXPECT_EQ(model->count(), 3);
    EXPECT_EQ(changed, 1);
    const QVariantMap first = model->get(0);
    EXPECT_EQ(first.value("kind"), "ThinkingStepEvent");
    EXPECT_EQ(first.value("status"), "completed");
    EXPECT_EQ(model->get(1).value("text"), "bash");
}

TEST_F(StreamHandling, DraftsAndUndeliveredSteersAreKeptOnce) {
    auto draft = std::make_shared<PostDraftEvent>();
    draft->draftId = QStringLiteral("d1");
    feed(draft);
    auto withDraft = std::make_shared<ToolCallEvent>();
    withDraft->toolName = QStringLiteral("post");
    withDraft->status = QStringLiteral("completed");
    withDraft->postDraft = draft;
    feed(withDraft);
    // The same draft reaches the turn three times: alone, inside the tool call and alone again.
    // Its draft id identifies it, so only the first arrival adds a draft event, while the tool
    // call still gets its own.
    feed(draft);
    EXPECT_EQ(shape(), (QStringList{"PostDraftEvent", "tool:post"}));

    auto undelivered = std::make_shared<SteersUndeliveredEvent>();
    // Trimming makes the first two equal and the empty one is dropped, so one steer remains.
    // Feeding the event a second time adds nothing either.
    undelivered->messages = QStringList{" again ", "again", ""};
    feed(undelivered);
    feed(undelivered);
    EXPECT_EQ(chat.pendingSteers(), QStringList{"again"});
    // A new object, because the previous one was handed over as a shared pointer and changing it
    // could alter an event already fed.
    undelivered = std::make_shared<SteersUndeliveredEvent>();
    undelivered->messages = QStringList{"kept back"};
    // With this reason the messages are not put back among the pending steers.
    undelivered->reason = QStringLiteral("stopped");
    feed(undelivered);
    EXPECT_EQ(chat.pendingSteers(), QStringList{"again"});
}

TEST_F(StreamHandling, AnApprovalCardOnAStepBringsItsGateOnceAndTheThreadKnowsItIsDrawn) {
    // The same approval reaches the turn by three routes: on a step, on a tool call and as a gate
    // event, which spells the id approvalId. The id "ap1" ties them together, so one gate appears,
    // right after the step that first brought the card.
    const Json card{{"approval_id", "ap1"}, {"question", "Send?"}, {"buttons", Json::array({{{"label", "Send"}}})}};
    feed(ThinkingStepEvent::fromJson(Json{{"step", {{"tool", "post"}, {"needs_approval", card}}}}));
    feed(ToolCallEvent::fromJson(Json{{"tool_name", "post"}, {"status", "pending"}, {"needs_approval", card}}));
    feed(FlowGateEvent::fromJson(Json{{"status", "pending"}, {"approvalId", "ap1"}}));
    EXPECT_EQ(shape(), (QStringList{"step:post/completed", "FlowGateEvent", "tool:post"}));
    EXPECT_EQ(chat.approvalCardsDrawn(), QSet<QString>{"ap1"});
}

} // namespace
