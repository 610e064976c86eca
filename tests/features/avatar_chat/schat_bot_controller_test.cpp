/*
 * Checks how chat messages are saved in order, how stored records name their sender, and how
 * callbacks and preferences are handled. The fixture signs in a fake user and replaces the storage
 * write with a slow coroutine that logs its start and end, so the log shows whether writes
 * overlap. Saving tasks begin to run when they are created, so the order of the calls fixes the
 * order of the queue, whichever task is waited for first. The remaining tests need no signed-in
 * user.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>
#include "fake_signed_in_user.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "platform/async/sleep_for.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;
using namespace std::chrono_literals;

namespace {

// The time is a plain label here, such as "t1"; together with the role it decides whether two
// messages count as the same.
chat_model::Message message(const QString &content, const QString &time, const QString &role = "user") {
    chat_model::Message m;
    m.content = content;
    m.role = role;
    m.time = time;
    return m;
}

struct LegacyStorage : ::testing::Test {
    test::FakeSignedInUser user;
    SchatBotController controller;
    QStringList log;
    // Contents whose write is to throw; a test fills this before it saves.
    QStringList failing;

    void SetUp() override {
        user.signIn("u1");
        controller.conversationId = "c1";
        controller.storageWrite = [this](QString conversationId, Json map, QString uid) -> QCoro::Task<> {
            const QString content = QString::fromStdString(map["content"].get<std::string>());
            log << "start " + content + " " + conversationId + " " + uid;
            // The pause keeps a write open long enough for further calls to arrive while it is
            // still running.
            co_await platform::sleepFor(30ms);
            log << "end " + content;
            // Thrown after the end is logged, so a failed write leaves the same two lines as a
            // good one.
            if (failing.contains(content)) throw std::runtime_error("disk full");
        };
    }
};

TEST_F(LegacyStorage, QuickMessagesAreWrittenOneAfterTheOtherInOrder) {
    // This call runs up to the pause inside the first write before it returns, so the next two
    // find a write in progress.
    auto first = controller.updateChatHistory(message("a", "t1"));
    auto second = controller.updateChatHistory(message("b", "t2"));
    auto third = controller.updateChatHistory(message("c", "t3"));
    // The later calls only queue; the first call writes them all.
    runTask(std::move(second));
    runTask(std::move(third));
    // The second and third calls are finished although their messages are not written yet:
    // completion of such a call does not mean the message is stored.
    EXPECT_EQ(log, QStringList({"start a c1 u1"}));
    runTask(std::move(first));
    EXPECT_EQ(log, QStringList({"start a c1 u1", "end a", "start b c1 u1", "end b", "start c c1 u1", "end c"}));
}

// The error must stay inside the queue: b is still written after a has failed, and neither task
// passes the exception on.
TEST_F(LegacyStorage, AFailedWriteDoesNotStopTheQueueOrHoldTheKey) {
    failing << "a";
    auto first = controller.updateChatHistory(message("a", "t1"));
    auto second = controller.updateChatHistory(message("b", "t2"));
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(log, QStringList({"start a c1 u1", "end a", "start b c1 u1", "end b"}));
    // The key is free again: the next message is written by its own call.
    log.clear();
    runTask(controller.updateChatHistory(message("c", "t3")));
    EXPECT_EQ(log, QStringList({"start c c1 u1", "end c"}));
}

TEST_F(LegacyStorage, TheSameRoleAndTimeIsStoredOnceAndNobodySignedInStoresNothing) {
    // Both messages are from the user at t1, so the second is dropped even though its text
    // differs, and "a again" never reaches the log. The assistant's message at t1 has another role
    // and is written.
    auto first = controller._saveMessageToStorage(message("a", "t1"));
    auto again = controller._saveMessageToStorage(message("a again", "t1"));
    runTask(std::move(again));
    runTask(std::move(first));
    runTask(controller._saveMessageToStorage(message("a", "t1", "assistant")));
    EXPECT_EQ(log, QStringList({"start a c1 u1", "end a", "start a c1 u1", "end a"}));

    log.clear();
    // Without a user id there is nobody to store the message for, so the write function is not
    // even called.
    user.signOut();
    runTask(controller.updateChatHistory(message("x", "t9")));
    EXPECT_TRUE(log.isEmpty());
}

TEST(SchatBotControllerLegacy, StoredMapsSendersByRole) {
    // A display name can be missing or be an empty string, and both become "You" for the user. The
    // role decides first: the assistant is not called Ada although that name is passed in, and a
    // system message gets a null sender id.
    struct Case { const char *role; std::optional<QString> displayName; Json senderId; std::string senderName; };
    const Case cases[] = {
        {"user", QString("Ada"), "u1", "Ada"},
        {"user", std::nullopt, "u1", "You"},
        {"user", QString(), "u1", "You"},
        {"assistant", QString("Ada"), "assistant", "Assistant"},
        {"system", std::nullopt, nullptr, "Assistant"},
    };
    for (const Case &c : cases) {
        const Json map = SchatBotController::storedMessageMap(message("hi", "t1", c.role), "c1", "u1", c.displayName);
        EXPECT_EQ(map["sender_id"], c.senderId) << c.role;
        EXPECT_EQ(map["sender_display_name"], c.senderName) << c.role;
        EXPECT_EQ(map["conversationId"], "c1");
        EXPECT_EQ(map["time"], "t1");
    }
}

TEST(SchatBotControllerLegacy, CallbacksRunInOrderPastAFailureAndAreForgotten) {
    SchatBotController controller;
    QStringList ran;
    // The middle callback throws to show that the one after it still runs.
    controller.postResponseCallbacks = {[&] { ran << "one"; }, [&] { throw std::runtime_error("boom"); }, [&] { ran << "three"; }};
    controller._runPostResponseCallbacks();
    EXPECT_EQ(ran, QStringList({"one", "three"}));
    // The list is emptied even after a failure, so a second run would not repeat the callbacks.
    EXPECT_TRUE(controller.postResponseCallbacks.isEmpty());

    const auto a = controller.addUserMessage("hello");
    // The same text twice is two messages: both are appended, and they are told apart by id.
    const auto b = controller.addUserMessage("hello");
    ASSERT_EQ(controller.messages.size(), 2);
    EXPECT_EQ(controller.messages.last().content, "hello");
    EXPECT_EQ(a.role, "user");
    EXPECT_NE(a.id, b.id);
}

// Bad input gives an empty list instead of an error. In the third row the pair is "First?" with
// "yes": the second question key is ignored, and the number 3 is skipped because it is not text.
TEST(SchatBotControllerLegacy, PrefsBecomeQuestionAnswerPairs) {
    struct Case {
        const char *name;
        const char *user;
        QList<Json> expected;
    };
    const Case cases[] = {
        {"no prefs key", R"({"name": "Ada"})", {}},
        {"prefs not a list", R"({"prefs": {"question": "Q"}})", {}},
        {"first question key wins, texts only",
         R"({"prefs": [{"question_a": "First?", "question_b": "Second?", "selected": "yes", "selected_n": 3}]})",
         {Json{{"First?", "yes"}}}},
        {"an empty question text is left out", R"({"prefs": [{"question": "", "selected": "yes"}, "not a map"]})", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(SchatBotController::formatPrefs(Json::parse(c.user)), c.expected) << c.name;
}

} // namespace
