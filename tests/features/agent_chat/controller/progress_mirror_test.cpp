/*
 * Feeds hand-made stream events into a SearchAgentController and checks when, and in which shape,
 * the running turn is copied into the streamingProgress field of the stored thread. The fixture
 * signs in, saves a thread and makes it current; its helpers push events through
 * _handleStreamEvent and read the document back from the store. Tests move time with advance(),
 * since the writes hang on timers, and count them with progressWrites().
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

class ProgressMirror : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;
    const QString id = QStringLiteral("chat_8300000000001");

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        AgentChatConversation t;
        t.id = id;
        t.userId = QStringLiteral("u1");
        t.createdAt = t.updatedAt = platform::now();
        AgentChatMessage q = AgentChatConversation::createMessage("go", id, std::nullopt, "user");
        t.messages = {q};
        ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
        chat->setCurrentConversation(t);
    }

    void status(const QString &text) {
        auto s = std::make_shared<StatusEvent>();
        s->status = text;
        chat->_handleStreamEvent(s);
    }
    void chunk(const QString &text) {
        auto c = std::make_shared<ChunkEvent>();
        c->text = text;
        chat->_handleStreamEvent(c);
    }
    void tool(const QString &name) {
        auto t = std::make_shared<ToolCallEvent>();
        t->toolName = name;
        t->status = QStringLiteral("running");
        // A blank id must not reach the store: the mirrored tool_call is expected to have no
        // execution_id key.
        t->executionId = QStringLiteral("  ");
        chat->_handleStreamEvent(t);
    }
    Json mirrored() {
        const auto snap = runTask(ThreadEdits::conversationRef(id, "u1").get());
        return ThreadDocuments::toJson(snap.data().value(QStringLiteral("streamingProgress")));
    }
    QStringList types() {
        QStringList out;
        // Kept in a local because the loop's range is a reference into this value; before C++23 a
        // temporary from mirrored() would be destroyed before the first step.
        const Json progress = mirrored();
        for (const Json &e : progress["events"]) out << QString::fromStdString(e["type"].get<std::string>());
        return out;
    }
};

TEST_F(ProgressMirror, ManyEventsMakeOneWriteFiveSecondsAfterTheFirst) {
    for (int i = 0; i < 10; ++i) {
        tool(QStringLiteral("tool%1").arg(i));
        advance(std::chrono::milliseconds(100));
    }
    // The wait counts from the first event, and later ones do not push it back. The ten tools
    // arrive at 0 to 900 ms and the loop ends at 1,000 ms, so this step reaches 4,900 ms with no
    // write and the next one 5,000 ms with one.
    advance(std::chrono::milliseconds(3'900));
    EXPECT_EQ(chat->progressWrites(), 0);
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(chat->progressWrites(), 1);
    EXPECT_EQ(mirrored()["events"].size(), 10u);
    EXPECT_TRUE(mirrored().contains("updated_at"));

    // A status line shows, but is no event of the list: marked, nothing new is written.
    status("reading");
    advance(std::chrono::seconds(5));
    EXPECT_EQ(chat->progressWrites(), 1);
    // Marked again with nothing new: the timer fires and writes nothing.
    chat->markStreamingProgressDirty(id);
    advance(std::chrono::seconds(5));
    EXPECT_EQ(chat->progressWrites(), 1);
}

TEST_F(ProgressMirror, OnlyShownEventsAreMirroredInTheirProgressForm) {
    chunk("Looking");
    advance(C::ChunkFlushDelay);
    auto reasoning = std::make_shared<ReasoningChunkEvent>();
    reasoning->text = QStringLiteral("hmm");
    chat->_handleStreamEvent(reasoning);
    tool("bash");
    advance(C::ChunkFlushDelay);
    chat->_handleStreamEvent(std::make_shared<ErrorEvent>(QStringLiteral("x"), false));
    chat->markStreamingProgressDirty(id);
    advance(C::ProgressInterval);
    // The text segment cut at the tool, the live reasoning step, the tool; never the error.
    EXPECT_EQ(types(), (QStringList{"chunk", "tool_call", "thinking_step"}));
    const Json events = mirrored()["events"];
    EXPECT_EQ(events[0]["delta"], "Looking");
    EXPECT_FALSE(events[1].contains("execution_id"));
    // The list is not in order of arrival: the reasoning came before the tool, yet its still open
    // step stands last.
    EXPECT_EQ(events[2]["step"]["step_id"], "mind_live");
    EXPECT_EQ(mirrored()["transcript"], "Looking");
}

TEST_F(ProgressMirror, AHeavyTurnIsWrittenEveryEightSeconds) {
    chunk(QString(25'000, QLatin1Char('x')));
    advance(C::ChunkFlushDelay);
    tool("a");
    advance(C::ProgressInterval);
    ASSERT_EQ(chat->progressWrites(), 1);
    // The first write still came after the light interval. This second one must wait for the heavy
    // interval, so the time is moved in two steps that add up to HeavyProgressInterval.
    tool("b");
    advance(C::ProgressInterval);
    EXPECT_EQ(chat->progressWrites(), 1);
    advance(C::HeavyProgressInterval - C::ProgressInterval);
    EXPECT_EQ(chat->progressWrites(), 2);

    // A new turn starts light again.
    chat->clearCurrentResponse();
    tool("c");
    // One light interval is enough here; had the turn still counted as heavy, the count would stay
    // at 2.
    advance(C::ProgressInterval);
    EXPECT_EQ(chat->progressWrites(), 3);
}

// The thread document takes at most 1 MiB: a reply of megabytes is mirrored with its first
// part, instead of a write that the store refuses at every flush.
TEST_F(ProgressMirror, AVeryLongReplyIsMirroredWithItsFirstPart) {
    // The text counts twice in the document: 800,000 bytes as transcript and 300,000 again as the
    // segment cut at the tool make 1,100,000, more than the 1,048,576 of 1 MiB. ASCII letters keep
    // characters and UTF-8 bytes equal.
    const QString words = QString(800'000, QLatin1Char('w'));
    chunk(words.left(300'000));
    advance(C::ChunkFlushDelay);
    tool("look");
    chunk(words.mid(300'000));
    advance(C::ChunkFlushDelay);
    chat->markStreamingProgressDirty(id);
    advance(C::HeavyProgressInterval);
    ASSERT_EQ(chat->progressWrites(), 1);
    const Json progress = mirrored();
    EXPECT_EQ(progress["transcript"].get<std::string>(), words.left(C::kLongReplyChars).toStdString());
    EXPECT_EQ(types(), (QStringList{"chunk", "tool_call"}));
}

TEST_F(ProgressMirror, LeavingTheScreenWritesAtOnce) {
    tool("working");
    chat->didChangeAppLifecycleState(AppLifecycleSource::State::Hidden);
    // The clock is not moved, so the write cannot come from the interval timer.
    settle();
    EXPECT_EQ(chat->progressWrites(), 1);
    // Either flag alone permits clearing; it is refused when both are false.
    EXPECT_TRUE(qh::turn_rules::mayClearProgress(true, false));
    EXPECT_TRUE(qh::turn_rules::mayClearProgress(false, true));
    EXPECT_FALSE(qh::turn_rules::mayClearProgress(false, false));
}

} // namespace
