/*
 * Checks how a turn that is still running, or was cut off, is found again and finished. The first
 * cases test the bare decisions: when to take over progress, whether the store already holds a
 * turn, and whether it is ahead of the screen. The others run a real controller against a test
 * cloud, where three things work together: the marker in the preferences, the stored thread and
 * the progress mirrored in its document. Those tests sign in first, prepare a marker or thread,
 * and then wait for the listeners to react.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "product_server_stand_in.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;
namespace text = platform::text;

namespace {

// The id matters to the rules: one such as "m000000" states a place in the stored thread, while
// "a" or "local1" gives none.
AgentChatMessage message(const QString &id, const QString &role, const QString &content) {
    AgentChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.timestamp = platform::now();
    return m;
}

TEST(InFlightRules, ProgressIsTakenOverOnlyWhenOldAndNobodyElseRunsIt) {
    const platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    const auto ago = [&](int s) { return platform::Timestamp::fromMillis(now.millis() - s * 1000); };
    // The limit is inclusive: 59 seconds is too fresh, 60 is old enough. In the next cases each
    // flag blocks the takeover by itself even after 600 seconds, and so does a missing update
    // time.
    EXPECT_FALSE(qh::thread_rules::shouldRecoverProgress(false, false, false, now, ago(59)));
    EXPECT_TRUE(qh::thread_rules::shouldRecoverProgress(false, false, false, now, ago(60)));
    EXPECT_FALSE(qh::thread_rules::shouldRecoverProgress(true, false, false, now, ago(600)));
    EXPECT_FALSE(qh::thread_rules::shouldRecoverProgress(false, true, false, now, ago(600)));
    EXPECT_FALSE(qh::thread_rules::shouldRecoverProgress(false, false, true, now, ago(600)));
    EXPECT_FALSE(qh::thread_rules::shouldRecoverProgress(false, false, false, now, std::nullopt));
}

TEST(InFlightRules, TheStoreHoldsTheTurnWhenItsLastQuestionHasTheSameReply) {
    const QList<AgentChatMessage> local{message("a", "user", "hi "), message("b", "assistant", "Hello")};
    // Ids differ on the two sides, so question and reply are matched by text with outer spaces
    // ignored.
    EXPECT_TRUE(qh::thread_rules::serverHoldsCurrentTurn(local, {message("m000000", "user", "hi"), message("m000001", "assistant", " Hello ")}));
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(local, {message("m000000", "user", "hi"), message("m000001", "assistant", "Other")}));
    // The stored question alone is not enough; until its reply is stored too, the turn still has
    // to be saved.
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(local, {message("m000000", "user", "hi")}));
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(local, {message("m000000", "user", "bye"), message("m000001", "assistant", "Hello")}));
    // Both positioned, at different places: not the same turn.
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn({message("m000002", "user", "hi"), message("m000003", "assistant", "Hello")},
                                           {message("m000000", "user", "hi"), message("m000001", "assistant", "Hello")}));
    // The local list asked more often than the store knows.
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(
        {message("a", "user", "hi"), message("b", "assistant", "x"), message("c", "user", "hi"), message("d", "assistant", "Hello")},
        {message("m000000", "user", "hi"), message("m000001", "assistant", "Hello")}));
}

// Another computer's message and reply came in after this turn's prompt: the store holding
// that reply does not hold this turn, whose own reply is still to be saved.
TEST(InFlightRules, AnotherComputersTurnAfterThePromptIsNotThisTurn) {
    // Builds a reply that names the id of the prompt it answers, which ties the two together even
    // when other messages stand between them.
    const auto replyTo = [](const char *id, const char *text, const char *prompt) {
        AgentChatMessage m = message(id, "assistant", text);
        m.metadata = Json{{"replyToClientId", prompt}};
        return m;
    };
    const QList<AgentChatMessage> local{message("p", "user", "roses"), replyTo("r", "Noted the roses.", "p"),
                                        message("m000003", "user", "tulips"), replyTo("m000004", "Noted the tulips.", "q")};
    const QList<AgentChatMessage> storedWithout{message("m000002", "user", "roses"), message("m000003", "user", "tulips"),
                                                replyTo("m000004", "Noted the tulips.", "q")};
    // The store has the "roses" prompt under another id and no reply naming "p", so this turn is
    // not held, although the thread ends in a complete turn.
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(local, storedWithout, "p"));
    // Without a prompt id the last question is "tulips", and its reply is the same on both sides,
    // so the answer turns to true.
    EXPECT_TRUE(qh::thread_rules::serverHoldsCurrentTurn(local, storedWithout)) << "read by the last message alone, as before";
    QList<AgentChatMessage> storedWith = storedWithout;
    // Inserted between the two questions, so the reply to "p" is not the last message and has to
    // be found by the prompt it names.
    storedWith.insert(1, replyTo("m000005", "Noted the roses.", "p"));
    EXPECT_TRUE(qh::thread_rules::serverHoldsCurrentTurn(local, storedWith, "p"));
    // A reply of only whitespace doesn't count as stored, even though it names the right prompt.
    storedWith[1].content = QStringLiteral(" ");
    EXPECT_FALSE(qh::thread_rules::serverHoldsCurrentTurn(local, storedWith, "p")) << "a stored step without its words";
}

TEST(InFlightRules, TheStoreIsAheadWhenItHoldsMoreThanTheScreen) {
    AgentChatConversation open, stored;
    open.id = stored.id = QStringLiteral("c_x");
    EXPECT_FALSE(qh::thread_rules::serverHasNewerMessages(open, stored));
    stored.messages = {message("m000000", "user", "a")};
    EXPECT_TRUE(qh::thread_rules::serverHasNewerMessages(open, stored));
    open.messages = {message("m000000", "user", "a")};
    EXPECT_FALSE(qh::thread_rules::serverHasNewerMessages(open, stored));
    stored.messages.append(message("m000001", "assistant", "b"));
    EXPECT_TRUE(qh::thread_rules::serverHasNewerMessages(open, stored));
    // Both lists now hold the same two texts, the open one under local ids, but the stored count
    // says three, so the store must be taken as ahead.
    open.messages = {message("local1", "user", "a"), message("local2", "assistant", "b")};
    stored.messageCount = 3;
    EXPECT_TRUE(qh::thread_rules::serverHasNewerMessages(open, stored));
}

// Creating the controller is left to start() instead of SetUp, because some tests must write a
// marker before the controller looks for one.
class InFlight : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;

    // Call it after signIn and after any marker is written: the resume tests expect the listeners
    // to be there as soon as this returns.
    void start() {
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
        settle();
    }
    // Lets listeners and the reads they start run, then asks again, for a bounded time.
    bool eventually(const std::function<bool()> &pred) {
        // Up to 200 rounds with a wait of 5 ms each, so a condition that never holds costs about a
        // second plus the settling, then gives false.
        for (int i = 0; i < 200; ++i) {
            settle();
            if (pred()) return true;
            // The predicate is never true, which turns this into a plain 5 ms pause.
            test::waitUntil([] { return false; }, std::chrono::milliseconds(5));
        }
        return false;
    }
    static QString minutesAgo(int m) {
        // The cast comes before the multiplication because 36 minutes in microseconds,
        // 2,160,000,000, no longer fits in a 32-bit int.
        return text::isoLocal(platform::Timestamp::fromMicros(platform::now().micros() - qint64(m) * 60'000'000));
    }
    // Saves a complete thread for "u1", the user these tests sign in, so a second call with the
    // same id must pass the earlier messages again along with the new one.
    AgentChatConversation saveThread(const QString &id, QList<AgentChatMessage> messages) {
        AgentChatConversation t;
        t.id = id;
        t.title = QStringLiteral("T");
        t.userId = QStringLiteral("u1");
        t.createdAt = t.updatedAt = platform::now();
        t.messages = std::move(messages);
        EXPECT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
        return t;
    }
};

TEST_F(InFlight, ResumingWatchesRecentTurnsAndDropsOldOnes) {
    signIn(QStringLiteral("u1"));
    // The marker is an object keyed by thread id. At 29 minutes a turn is still watched and at 31
    // it is not, so the age limit lies between the two.
    const Json marker{{"chat_1", Json{{"conversationId", "chat_1"}, {"query", "q"}, {"startedAt", minutesAgo(29).toStdString()}}},
                      {"chat_2", Json{{"conversationId", "chat_2"}, {"query", "q"}, {"startedAt", minutesAgo(31).toStdString()}}}};
    platform::prefs::Prefs::instance().setString(qh::thread_rules::inFlightPrefsKey("u1"), QString::fromStdString(marker.dump()));
    start();
    EXPECT_TRUE(chat->hasInFlightListener("chat_1"));
    EXPECT_FALSE(chat->hasInFlightListener("chat_2"));
    // The old entry must also leave the preferences, or each later start would have to judge it
    // again.
    const Json left = qh::thread_rules::readInFlightMarker("u1");
    EXPECT_TRUE(left.contains("chat_1"));
    EXPECT_FALSE(left.contains("chat_2"));
}

TEST_F(InFlight, TheOlderSingleTurnMarkerIsStillResumed) {
    signIn(QStringLiteral("u1"));
    // In this shape the single turn's fields stand at the top level, with no thread id as key.
    const Json marker{{"conversationId", "chat_7"}, {"startedAt", minutesAgo(1).toStdString()}};
    platform::prefs::Prefs::instance().setString(qh::thread_rules::inFlightPrefsKey("u1"), QString::fromStdString(marker.dump()));
    start();
    EXPECT_TRUE(chat->hasInFlightListener("chat_7"));
}

TEST_F(InFlight, AnAnswerLandingElsewhereShowsInTheOpenThread) {
    signIn(QStringLiteral("u1"));
    start();
    const QString id = QStringLiteral("chat_8100000000001");
    saveThread(id, {message(id + "_msg_1", "user", "summarise my week")});
    runTask(chat->loadConversation(id));
    // Opening the thread is enough to get a listener; the marker is written only afterwards.
    ASSERT_TRUE(chat->hasInFlightListener(id));
    // Gives the later check something to clear, since without this entry an empty marker would
    // prove nothing.
    runTask(chat->_saveInFlightMarker(id, "summarise my week"));

    // Another computer finishes the turn and saves the thread.
    advance(std::chrono::seconds(5));
    saveThread(id, {message(id + "_msg_1", "user", "summarise my week"), message(id + "_msg_2", "assistant", "A calm week.")});
    // The reply reaches the chat through its listener, as the test never reloads the thread after
    // the second save.
    ASSERT_TRUE(eventually([&] { return chat->currentConversation()->messages.size() == 2; }));
    EXPECT_EQ(chat->liveTurn()->responseText(), "A calm week.");
    EXPECT_TRUE(chat->liveTurn()->streamDone());
    EXPECT_TRUE(eventually([&] { return qh::thread_rules::readInFlightMarker("u1").empty(); }));
    // The open thread keeps its listener for later turns.
    EXPECT_TRUE(chat->hasInFlightListener(id));
}

TEST_F(InFlight, MirroredProgressIsShownAndAStaleTurnIsSavedWhenTheStoreHasNoAnswer) {
    signIn(QStringLiteral("u1"));
    start();
    const QString id = QStringLiteral("chat_8100000000002");
    saveThread(id, {message(id + "_msg_1", "user", "plan a trip")});
    runTask(chat->loadConversation(id));

    // The update time lies 61 seconds back, just over the 60 at which shouldRecoverProgress allows
    // a takeover. The only event is a status, so the words on screen have to come from the
    // transcript.
    const Json progress{{"events", Json::array({Json{{"type", "status"}, {"status", "Searching"}}})},
                        {"transcript", "Day one: Porto"},
                        {"updated_at", text::isoLocal(platform::Timestamp::fromMicros(platform::now().micros() - 61'000'000)).toStdString()}};
    runTask(ThreadEdits::setStreamingProgress(id, progress, "u1"));
    ASSERT_TRUE(eventually([&] { return chat->liveTurn()->responseText() == "Day one: Porto"; }));

    // Taken over: the partial turn is saved and the mirror cleared.
    ASSERT_TRUE(eventually([&] {
        // Reads from the store rather than the chat: two messages there mean the partial reply was
        // really saved next to the question.
        const auto stored = runTask(AgentChatStorageService::loadConversation(id));
        return stored && stored->messages.size() == 2;
    }));
    // The field must be gone from the document, or the finished turn would still look like one in
    // progress.
    EXPECT_TRUE(eventually([&] {
        return !runTask(ThreadEdits::conversationRef(id, "u1").get()).data().find(QStringLiteral("streamingProgress"));
    }));
}

// A progress write that lands after the turn it mirrors has ended here holds only the head of a
// long reply: the whole reply on the screen stays.
TEST_F(InFlight, ALateProgressWriteDoesNotCutTheReplyOnTheScreen) {
    signIn(QStringLiteral("u1"));
    start();
    const QString id = QStringLiteral("chat_8100000000003");
    const QString head = QString(SearchAgentController::kLongReplyChars, u'a');
    // The mirrored text is exactly the first kLongReplyChars characters of this reply, so the two
    // differ only in the tail.
    const QString whole = head + QStringLiteral(" and the rest of a long reply.");
    saveThread(id, {message(id + "_msg_1", "user", "plan a trip"), message(id + "_msg_2", "assistant", whole)});
    runTask(chat->loadConversation(id));
    // The whole reply has to be on screen before the late write, otherwise the test couldn't tell
    // a cut reply from one not yet shown.
    ASSERT_TRUE(eventually([&] { return chat->liveTurn()->responseText() == whole; }));

    const Json progress{{"events", Json::array({Json{{"type", "text"}, {"text", head.toStdString()}}})},
                        {"transcript", head.toStdString()},
                        {"updated_at", text::isoLocal(platform::now()).toStdString()}};
    runTask(ThreadEdits::setStreamingProgress(id, progress, "u1"));
    // Nothing is supposed to change, so there is no condition to wait for; 20 rounds give a wrong
    // update time to appear.
    for (int i = 0; i < 20; ++i) settle();
    EXPECT_EQ(chat->liveTurn()->responseText().size(), whole.size());
}

} // namespace

namespace {

// Adds nothing to the fixture and only gives the restart test a suite name of its own.
class Restart : public InFlight {};

// The application quits during a turn; the next start finds the turn in its marker, and
// opening the thread shows what the turn had mirrored and saves it as the reply.
TEST_F(Restart, ATurnInterruptedByAQuitIsRecoveredWhenItsThreadOpens) {
    signIn(QStringLiteral("u1"));
    test::ProductServerStandIn product{server};
    // hold() keeps the answer open after its text, so the turn is still running when the first
    // controller closes.
    product.modelRoute().stream(test::ModelEvents().reasoning("Weighing the days").text("First half of the plan").stream().hold());
    QString threadId;
    {
        // This controller stays out of the registry, so the test itself calls onInit and onClose,
        // and the scope ends its life before the next start.
        auto first = std::make_shared<SearchAgentController>();
        first->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        first->onInit();
        first->submit(QStringLiteral("plan my week"));
        // The words cross a real socket: wait until they are on screen, so the progress write
        // that lands next holds them.
        ASSERT_TRUE(waitUntil([&] {
            // Time moves only while the words are missing; each step lets text that has arrived be
            // flushed to the screen.
            if (first->liveTurn()->streamingText() != "First half of the plan") advance(C::ChunkFlushDelay);
            return first->liveTurn()->streamingText() == "First half of the plan";
        }));
        // Counted before the clock moves, so the wait below is for a new write and not for one
        // made earlier in the turn.
        const int before = first->progressWrites();
        advance(C::ProgressInterval);  // one progress write lands
        ASSERT_TRUE(waitUntil([&] { return first->progressWrites() > before; }));
        // The controller chose this id itself, so it has to be read before closing.
        threadId = first->currentConversationId();
        first->onClose();
    }
    server.release();
    // Ninety seconds make the mirrored progress old enough to take over, yet leave the marker well
    // below the age at which it is dropped.
    advance(std::chrono::seconds(90));
    ASSERT_TRUE(qh::thread_rules::readInFlightMarker("u1").contains(threadId.toStdString()));

    start();  // the next run of the application
    EXPECT_TRUE(chat->hasInFlightListener(threadId));
    runTask(chat->loadConversation(threadId));
    ASSERT_TRUE(eventually([&] { return chat->liveTurn()->responseText() == "First half of the plan"; }));
    ASSERT_TRUE(eventually([&] {
        const auto stored = runTask(AgentChatStorageService::loadConversation(threadId));
        // The size is tested first, so messages[1] is read only when a reply exists.
        return stored && stored->messages.size() == 2 && stored->messages[1].content == "First half of the plan";
    }));
}

} // namespace
