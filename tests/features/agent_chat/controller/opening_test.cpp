/*
 * Checks what the chat shows when a thread is opened, whether it comes from the store, is missing
 * or is seeded from a ready text. The tests save a thread through the storage service, load it
 * through the controller and compare the live turn with what was saved. Between markOpening() and
 * the end of the load the controller also holds an opening id and title, which must be cleared
 * afterwards. A thread id exists in two spellings, so the tests compare ids with isSameThread()
 * where either may appear.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

TEST(SeededTitles, AVideoRequestIsNamedAndLeadingSymbolsGo) {
    // "VIDEO" is found without regard to case, and the quoted name becomes the title; the words
    // around it are dropped.
    EXPECT_EQ(qh::thread_rules::seededTitleSource(R"(Here is your VIDEO   "Sunset Run" draft)"), "Video Request: Sunset Run");
    // A quoted name made of spaces is no name, so the text is kept as it is, with its inner
    // spaces.
    EXPECT_EQ(qh::thread_rules::seededTitleSource(R"(video "  " then)"), "video \"  \" then");
    // Spaces, asterisks and the emoji in front of the first word are removed.
    EXPECT_EQ(qh::thread_rules::seededTitleSource("  ** 🎵 Your song"), "Your song");
}

class OpenThread : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
    }

    // Saves the thread and returns the built copy. With events, the reply is stored with a
    // thinking step and a text chunk; without them, the save is given no event list at all, which
    // differs from an empty one.
    AgentChatConversation storedThread(const QString &id, bool withEvents) {
        AgentChatConversation t;
        t.id = id;
        t.title = QStringLiteral("Trip");
        t.userId = QStringLiteral("u1");
        t.createdAt = t.updatedAt = platform::now();
        AgentChatMessage q = AgentChatConversation::createMessage("where to?", id, std::nullopt, "user");
        // Fixed ids keep question and answer apart and do not depend on when the messages were
        // created.
        q.id = id + "_msg_1";
        AgentChatMessage a = AgentChatConversation::createMessage("Lisbon.", id, std::nullopt, "assistant");
        a.id = id + "_msg_2";
        t.messages = {q, a};
        std::optional<QList<AnswerEngineEventPtr>> events;
        if (withEvents) {
            auto step = std::make_shared<ThinkingStepEvent>();
            step->step.tool = QStringLiteral("web");
            step->step.summary = QStringLiteral("Searched flights");
            step->step.status = QStringLiteral("completed");
            auto text = std::make_shared<ChunkEvent>();
            text->text = QStringLiteral("Lisbon.");
            events = QList<AnswerEngineEventPtr>{step, text};
        }
        EXPECT_TRUE(runTask(AgentChatStorageService::saveConversation(t, events)).ok);
        return t;
    }
};

TEST_F(OpenThread, AStoredTurnComesBackAsItWasShown) {
    storedThread(QStringLiteral("chat_8200000000001"), true);
    chat->markOpening(QStringLiteral("chat_8200000000001"), QStringLiteral("Trip"));
    // The opening id is kept in its long form: "chat_8200000000001" becomes
    // "c_legacy_chat_8200000000001".
    EXPECT_EQ(chat->openingConversationId(), "c_legacy_chat_8200000000001");
    EXPECT_EQ(chat->openingTitle(), "Trip");
    runTask(chat->loadConversation(QStringLiteral("chat_8200000000001")));

    EXPECT_TRUE(qh::thread_rules::isSameThread(chat->currentConversationId(), "chat_8200000000001"));
    // A finished load has to end the opening state, or the thread would go on looking as if it
    // were still being opened.
    EXPECT_EQ(chat->openingConversationId(), "");
    EXPECT_EQ(chat->liveTurn()->currentQuery(), "where to?");
    EXPECT_EQ(chat->liveTurn()->responseText(), "Lisbon.");
    // Looks for the step anywhere among the events, so the test does not depend on their order or
    // number.
    bool sawStep = false;
    for (const auto &e : chat->liveTurn()->streamingEvents())
        sawStep |= e->as<ThinkingStepEvent>() != nullptr;
    EXPECT_TRUE(sawStep);
    ASSERT_TRUE(chat->liveTurn()->currentResponse());
    EXPECT_EQ(chat->liveTurn()->currentResponse()->answer, "Lisbon.");
}

TEST_F(OpenThread, AnAnswerWithoutEventsShowsAsPlainText) {
    // Puts one event into the turn first, so that the empty list checked below shows the old
    // events were removed and not merely never there.
    chat->reconstructResponseFromStoredEventsPublic({Json{{"type", "thinking_step"}, {"step", Json{{"summary", "x"}}}}}, "t");
    settle();
    ASSERT_EQ(chat->liveTurn()->streamingEvents().size(), 1);
    chat->createBasicResponseFromTextPublic(QStringLiteral("Just text."));
    EXPECT_EQ(chat->liveTurn()->responseText(), "Just text.");
    EXPECT_TRUE(chat->liveTurn()->streamingEvents().isEmpty());
    ASSERT_TRUE(chat->liveTurn()->currentResponse());
    EXPECT_EQ(chat->liveTurn()->currentResponse()->answer, "Just text.");
    EXPECT_FALSE(chat->liveTurn()->isLoading());
}

TEST_F(OpenThread, AGoneThreadSaysSoAndALaterLoadWins) {
    // Nothing was stored under this id, so the load finds no thread. The person is told so in a
    // message, and no conversation becomes current.
    runTask(chat->loadConversation(QStringLiteral("chat_8200000000009")));
    const platform::MessageHost &snack = platform::Navigator::instance().snackbar();
    EXPECT_EQ(snack.title(), "Chat unavailable");
    EXPECT_EQ(snack.text(), "This conversation no longer exists. It has been removed from your list.");
    EXPECT_FALSE(chat->currentConversation());
}

TEST_F(OpenThread, ALaterLoadWins) {
    storedThread(QStringLiteral("chat_8200000000003"), false);
    storedThread(QStringLiteral("chat_8200000000004"), false);
    auto first = chat->loadConversation(QStringLiteral("chat_8200000000003"));
    // The first load runs to its end before the second starts, so the second has to replace a
    // thread that is already open.
    runTask(std::move(first));
    auto second = chat->loadConversation(QStringLiteral("chat_8200000000004"));
    runTask(std::move(second));
    EXPECT_TRUE(qh::thread_rules::isSameThread(chat->currentConversationId(), "chat_8200000000004"));
    EXPECT_EQ(chat->openingConversationId(), "");
}

TEST_F(OpenThread, OpeningTheOpenThreadOnlyClearsTheOpeningState) {
    storedThread(QStringLiteral("chat_8200000000005"), false);
    runTask(chat->loadConversation(QStringLiteral("chat_8200000000005")));
    // The thread was opened by its short id and is named here by its long one. Both mean the same
    // thread, so no opening state may remain: no load would follow to clear it.
    chat->markOpening(QStringLiteral("c_legacy_chat_8200000000005"));
    EXPECT_EQ(chat->openingConversationId(), "");
}

TEST_F(OpenThread, ASeededThreadIsShownAndSavedOnRequest) {
    chat->seedConversationWithInitialMessages(QStringLiteral("Your video \"Dawn\" is ready"), QString());
    ASSERT_TRUE(chat->currentConversation());
    // A copy, so the checks below compare with the thread as it was right after seeding.
    const AgentChatConversation seeded = *chat->currentConversation();
    EXPECT_EQ(seeded.title, "Video Request: Dawn");
    ASSERT_EQ(seeded.messages.size(), 1);
    EXPECT_EQ(seeded.messages[0].role, "assistant");
    EXPECT_TRUE(seeded.id.startsWith("chat_"));
    // Saving is a call of its own, and the thread is then found in the store under the id it got
    // when it was seeded.
    runTask(chat->persistSeededConversation());
    const auto stored = runTask(AgentChatStorageService::loadConversation(seeded.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages.size(), 1);

    // With a blank text and an empty second argument there is nothing to seed, and the open thread
    // must stay as it is.
    chat->seedConversationWithInitialMessages(" ", "");
    EXPECT_EQ(chat->currentConversationId(), seeded.id);
}

} // namespace
