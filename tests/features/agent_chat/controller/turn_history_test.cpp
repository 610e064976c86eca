#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/json_fields.h"
#include "services/chat/failed_reply.h"
#include "product_server_stand_in.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;

namespace {

class TurnHistory : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
    }
    QStringList sentMessages(int call) const {
        const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        QStringList out;
        const Json body = parseJson(calls.value(call).body);
        for (const Json &m : body["messages"])
            if (json::string(m, "role") != "system") out << json::string(m, "role") + ":" + json::string(m, "content");
        return out;
    }
    // The endpoint refuses the first turn with `reason` and answers the next.
    void refuseTheFirstTurn(const QString &reason) {
        product.modelRoute()
            .stream(ModelEvents().error(reason, Json{{"code", "auth"}, {"retryable", false}, {"message", "refused"}}).stream())
            .stream(ModelEvents().text("Hello.").done().stream());
    }
    // The next run of the application: a new controller opens the thread the last one left.
    void restartAndReopen(const QString &threadId) {
        chat->onClose();
        platform::Registry::instance().remove<SearchAgentController>();
        chat.reset();
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
        runTask(chat->loadConversation(threadId));
    }
    // The second request tells of the first reply as a failure with its reason, once.
    void expectTheSecondTurnToldOfTheFailure(const QString &reason) const {
        ASSERT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 2);
        const QStringList second = sentMessages(1);
        const QStringList told = second.filter("assistant:");
        ASSERT_EQ(told.size(), 1) << second.join('\n').toStdString();
        EXPECT_EQ(told[0], "assistant:[This reply failed with an error and was not given: " + reason + "]");
    }
};

TEST_F(TurnHistory, TheModelSeesEarlierTurnsAndTheNewMessageOnce) {
    product.modelRoute()
        .stream(ModelEvents().text("Paris.").done().stream())
        .stream(ModelEvents().text("About 2 million.").done().stream());
    runTask(chat->submitQuery(QStringLiteral("capital of France?")));
    advance(std::chrono::seconds(1));
    runTask(chat->submitQuery(QStringLiteral("population?")));

    ASSERT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 2);
    const QStringList second = sentMessages(1);
    ASSERT_GE(second.size(), 3);
    EXPECT_TRUE(second[0].startsWith("user:") && second[0].contains("capital of France?"));
    EXPECT_EQ(second[1], "assistant:Paris.");
    EXPECT_TRUE(second.last().contains("population?"));
    EXPECT_EQ(second.filter("population?").size(), 1);
}

// A failed turn's stored reply is the endpoint's error: the next turn's model hears of it as a
// failure, never as something it said.
TEST_F(TurnHistory, AFailedReplyReachesTheNextTurnAsAFailureNotAsAnAnswer) {
    const QString reason = QStringLiteral("The model endpoint at h refused the request (HTTP 401). Check the API key.");
    refuseTheFirstTurn(reason);
    runTask(chat->submitQuery(QStringLiteral("hi")));
    advance(std::chrono::seconds(1));
    runTask(chat->submitQuery(QStringLiteral("hi again")));

    expectTheSecondTurnToldOfTheFailure(reason);
}

// Reopened after a restart, the failed turn's card still offers to try again: it sends the
// failed message once more in its place, not a second copy after it.
TEST_F(TurnHistory, TryAgainAfterARestartResendsTheFailedMessageInItsPlace) {
    refuseTheFirstTurn(QStringLiteral("The model endpoint at h refused the request (HTTP 401). Check the API key."));
    runTask(chat->submitQuery(QStringLiteral("hi")));
    restartAndReopen(chat->currentConversationId());
    ASSERT_TRUE(chat->lastFailedQuery().isEmpty()) << "a new run of the app knows the failure only from the thread";
    advance(std::chrono::seconds(1));
    runTask(chat->retryLastTurn());

    ASSERT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 2);
    EXPECT_EQ(sentMessages(1), QStringList{QStringLiteral("user:hi")}) << sentMessages(1).join('\n').toStdString();
    ASSERT_TRUE(chat->currentConversation());
    const QList<AgentChatMessage> &messages = chat->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].content, "hi");
    EXPECT_EQ(messages[1].content, "Hello.");
}

// Reopened after a restart, a failed reply is still a failure: its stored events hold the
// error, and the next turn's model hears of it as one, not as the sentence the person was shown.
TEST_F(TurnHistory, AFailedReplyStaysAFailureAfterARestart) {
    const QString reason = QStringLiteral("The model endpoint at h refused the request (HTTP 401). Check the API key.");
    refuseTheFirstTurn(reason);
    runTask(chat->submitQuery(QStringLiteral("hi")));
    const QString threadId = chat->currentConversationId();
    ASSERT_FALSE(threadId.isEmpty());
    restartAndReopen(threadId);
    ASSERT_TRUE(chat->currentConversation());
    const QList<AgentChatMessage> &messages = chat->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(FailedReply::reasonOf(messages[1]), reason);

    advance(std::chrono::seconds(1));
    runTask(chat->submitQuery(QStringLiteral("hi again")));
    expectTheSecondTurnToldOfTheFailure(reason);
}

// A long thread written in one sitting keeps every message on screen as the store's pages of
// the newest messages come back after each save.
TEST_F(TurnHistory, ALongThreadKeepsItsFirstMessagesWhileItIsWritten) {
    test::FakeRoute &model = product.modelRoute();
    for (int i = 1; i <= 40; ++i) model.stream(ModelEvents().text(QStringLiteral("answer %1").arg(i)).done().stream());
    for (int i = 1; i <= 40; ++i) {
        runTask(chat->submitQuery(QStringLiteral("question %1").arg(i)));
        advance(std::chrono::seconds(1));
    }
    settle();
    QStringList shown;
    for (const AgentChatMessage &m : chat->currentConversation()->messages) shown << m.content;
    QStringList expected;
    for (int i = 1; i <= 40; ++i) expected << QStringLiteral("question %1").arg(i) << QStringLiteral("answer %1").arg(i);
    EXPECT_EQ(shown, expected);
}

TEST_F(TurnHistory, PostDraftsAreListedNewestFirstOnce) {
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_8600000000001");
    AgentChatMessage older = AgentChatConversation::createMessage("a", thread.id, std::nullopt, "assistant");
    older.streamingEvents = QList<Json>{Json{{"type", "post_draft"}, {"draft_id", " d1 "}},
                                        Json{{"type", "post_draft"}, {"block", Json{{"draftId", "d2"}}}}};
    AgentChatMessage newer = AgentChatConversation::createMessage("b", thread.id, std::nullopt, "assistant");
    newer.id += "n";
    newer.streamingEvents = QList<Json>{Json{{"type", "post_draft"}, {"data", Json{{"draft_id", "d3"}}}},
                                        Json{{"type", "post_draft"}, {"draftId", "d1"}}, Json{{"type", "status"}}};
    thread.messages = {older, newer};
    chat->setCurrentConversation(thread);
    EXPECT_EQ(chat->_postDraftIdsInConversation(), (QStringList{"d1", "d3", "d2"}));
}

} // namespace

