/*
 * Checks the ways a question can be sent again: after a failure, after an interruption, from a
 * media prompt, after a brake, by editing, and with another model. The RetryPlan tests call the
 * turn_rules functions on message lists, where the retry plan splits a thread into kept messages
 * and attachments to resend. The Retry fixture opens a thread with a question and an empty reply,
 * so a resend must replace that tail and not add to it. Requests to the inference path are counted
 * to prove that a turn did or did not start.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "services/ai/events/full_response_event.h"
#include "product_server_stand_in.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;

namespace {

ChatMediaAttachment attachment(const QString &url) {
    ChatMediaAttachment a;
    a.type = QStringLiteral("image");
    a.url = url;
    return a;
}

// Leaves mediaAttachments unset, not set to an empty list, when no attachments are given.
AgentChatMessage said(const QString &role, const QString &text, QList<ChatMediaAttachment> attachments = {}) {
    AgentChatMessage m = AgentChatConversation::createMessage(text, "chat_1", std::nullopt, role);
    if (!attachments.isEmpty()) m.mediaAttachments = attachments;
    return m;
}

// Flattens messages to role:content so that lists compare in one line; an empty reply shows as
// "assistant:".
QStringList contents(const QList<AgentChatMessage> &list) {
    QStringList out;
    for (const auto &m : list) out << m.role + ":" + m.content;
    return out;
}

TEST(RetryPlan, TheFailedTailIsTakenBackWithItsAttachments) {
    // An empty reply and the repeated question both go.
    auto plan = qh::turn_rules::planRetry({said("user", "a"), said("assistant", "x"), said("user", " hi ", {attachment("u1")}),
                              said("assistant", "")},
                             "hi", {attachment("fallback")});
    // The question is matched trimmed, " hi " against "hi". Its own picture u1 goes along, and the
    // fallback is ignored because the dropped question had one.
    EXPECT_EQ(contents(plan.kept), (QStringList{"user:a", "assistant:x"}));
    ASSERT_EQ(plan.attachments.size(), 1);
    EXPECT_EQ(plan.attachments[0].url, "u1");
    EXPECT_EQ(contents(qh::turn_rules::droppedByRetry({said("user", "a"), said("assistant", "x"), said("user", "hi"), said("assistant", "")},
                                         plan.kept)),
              (QStringList{"user:hi", "assistant:"}));

    // A real reply after another question stays; the fallback attachments are used.
    plan = qh::turn_rules::planRetry({said("user", "other"), said("assistant", "answer")}, "hi", {attachment(" "), attachment("f")});
    // Nothing in the tail belongs to "hi", so both messages stay. From the fallback list the
    // attachment with a blank url is dropped, which leaves one of two.
    EXPECT_EQ(contents(plan.kept), (QStringList{"user:other", "assistant:answer"}));
    ASSERT_EQ(plan.attachments.size(), 1);
    EXPECT_EQ(plan.attachments[0].url, "f");
}

TEST(RetryPlan, AMessageIsInterruptedOnlyAfterNinetySeconds) {
    const platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    AgentChatMessage q = said("user", "still there?");
    // The limit is inclusive and exact to the microsecond: an age of 89,999,999 is too young,
    // 90,000,000 is enough.
    q.timestamp = platform::Timestamp::fromMicros(now.micros() - 89'999'999);
    EXPECT_FALSE(qh::turn_rules::unansweredTailOf({q}, false, false, now));
    q.timestamp = platform::Timestamp::fromMicros(now.micros() - 90'000'000);
    EXPECT_TRUE(qh::turn_rules::unansweredTailOf({q}, false, false, now));
    // A blank reply after it does not count as an answer.
    EXPECT_TRUE(qh::turn_rules::unansweredTailOf({q, said("assistant", " ")}, false, false, now));
    EXPECT_FALSE(qh::turn_rules::unansweredTailOf({q, said("assistant", "yes")}, false, false, now));
    // Each of the two flags rules the offer out by itself, although the message is old enough.
    EXPECT_FALSE(qh::turn_rules::unansweredTailOf({q}, true, false, now));
    EXPECT_FALSE(qh::turn_rules::unansweredTailOf({q}, false, true, now));
    // Has the user role and the right age, but its author metadata marks it as written by the
    // system, so it is not offered.
    AgentChatMessage system = q;
    system.metadata = Json{{"author", "system: loop"}};
    EXPECT_FALSE(qh::turn_rules::unansweredTailOf({system}, false, false, now));
}

class Retry : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> chat;
    AgentChatConversation thread;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        thread.id = QStringLiteral("chat_8500000000001");
        thread.title = QStringLiteral("Photos");
        thread.userId = QStringLiteral("u1");
        thread.agentId = QStringLiteral("coach");
        thread.surface = QStringLiteral("desk");
        thread.createdAt = thread.updatedAt = platform::now();
        AgentChatMessage ask = AgentChatConversation::createMessage("sort these", thread.id, std::nullopt, "user",
                                                                    QList<ChatMediaAttachment>{attachment("https://i/1.png")});
        AgentChatMessage empty = AgentChatConversation::createMessage("", thread.id, std::nullopt, "assistant");
        // Keeps the two ids apart even if both messages were created at the same instant.
        empty.id += "1";
        thread.messages = {ask, empty};
        chat->setCurrentConversation(thread);
    }
    void TearDown() override { server.release(); }
};

TEST_F(Retry, TryAgainSendsTheQuestionOnceAndKeepsTheThreadsAgent) {
    // Reports the failure directly, without a failing request, so the retry below is the first
    // call to the model.
    chat->_handleSubmitFailure("sort these", {}, "HTTP 503", false, false);
    EXPECT_EQ(chat->lastFailedQuery(), "sort these");
    // The first picture is also the one in the thread's question, the second is new. That tells
    // apart what the retry resends from what it must leave in the composer.
    chat->composer()->setPendingImageAttachments({attachment("https://i/1.png"), attachment("https://i/2.png")});
    product.modelReply(ModelEvents().text("Sorted.").done());

    runTask(chat->retryLastTurn());
    const AgentChatConversation &now = *chat->currentConversation();
    // Two messages, not four: the old question and its empty reply were taken out before the
    // question was sent again.
    EXPECT_EQ(contents(now.messages), (QStringList{"user:sort these", "assistant:Sorted."}));
    ASSERT_TRUE(now.messages[0].mediaAttachments);
    EXPECT_EQ(now.messages[0].mediaAttachments->first().url, "https://i/1.png");
    EXPECT_EQ(now.agentId, "coach");
    EXPECT_EQ(now.surface, "desk");
    EXPECT_EQ(chat->lastFailedQuery(), "");
    EXPECT_TRUE(chat->errorMessage().isEmpty());
    // The resent attachment left the composer; the other stays.
    ASSERT_EQ(chat->composer()->pendingImageAttachments().size(), 1);
    EXPECT_EQ(chat->composer()->pendingImageAttachments()[0].url, "https://i/2.png");
}

TEST_F(Retry, OnlyOneResendRunsAtATime) {
    chat->_handleSubmitFailure("sort these", {}, "HTTP 503", false, false);
    product.modelRoute()
        .stream(ModelEvents().text("Working").stream().hold())
        .stream(ModelEvents().text("More").done().stream());
    // Not awaited: the task runs up to its first suspension, so the in-flight mark is already set
    // on the next line.
    auto first = chat->retryLastTurn();
    EXPECT_TRUE(chat->resendInFlight());
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    // Gives the second retry a failed question of its own, so that the resend in flight is what
    // holds it back and not the lack of something to send.
    chat->_handleSubmitFailure("again", {}, "HTTP 503", false, false);
    runTask(chat->retryLastTurn());  // ignored: the first is still being submitted
    // The first task cannot finish while the stream is held, so the release must come before
    // waiting for it.
    server.release();
    runTask(std::move(first));
    EXPECT_FALSE(chat->resendInFlight());
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 1);
}

TEST_F(Retry, AnInterruptedMessageSentAgainIsNotOfferedAgain) {
    AgentChatConversation stale = thread;
    // The empty reply is left out and the question is 120 seconds old, past the limit of 90, so it
    // counts as interrupted.
    stale.messages = {thread.messages[0]};
    stale.messages[0].timestamp = platform::Timestamp::fromMicros(platform::now().micros() - 120'000'000);
    chat->setCurrentConversation(stale);
    ASSERT_TRUE(chat->unansweredMessage());
    EXPECT_EQ(chat->unansweredMessage()->id, stale.messages[0].id);
    product.modelReply(ModelEvents().text("Sorted.").done());
    runTask(chat->retryUnansweredMessage());
    EXPECT_EQ(contents(chat->currentConversation()->messages), (QStringList{"user:sort these", "assistant:Sorted."}));
    // The thread comes back as the store still had it (another device, a save that did not land).
    chat->setCurrentConversation(stale);
    // The copy is the same as the one that was offered above, with the same id and age, so the
    // refusal must come from what the controller remembers.
    EXPECT_FALSE(chat->unansweredMessage());
}

TEST_F(Retry, AMediaPromptIsSentTrimmedWithTheLastQuestionsPictures) {
    product.modelReply(ModelEvents().text("Here is the fox.").done());
    // A blank prompt starts no turn, which the empty request list confirms.
    runTask(chat->resendMediaPrompt("   "));
    EXPECT_TRUE(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).isEmpty());
    runTask(chat->resendMediaPrompt("  a red fox  "));
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 1);
    const QList<AgentChatMessage> &messages = chat->currentConversation()->messages;
    ASSERT_GE(messages.size(), 2);
    // Counted from the end, as the new question and its reply are the last two messages. Its
    // picture comes from the thread's earlier question, since the call passes none.
    const AgentChatMessage &asked = messages[messages.size() - 2];
    EXPECT_EQ(asked.role + ":" + asked.content, "user:a red fox");
    ASSERT_TRUE(asked.mediaAttachments);
    ASSERT_EQ(asked.mediaAttachments->size(), 1);
    EXPECT_EQ(asked.mediaAttachments->first().url, "https://i/1.png");
    EXPECT_EQ(messages.last().content, "Here is the fox.");
}

TEST_F(Retry, GoingOnAfterABrakeSaysContinueOnlyWhileNoTurnRuns) {
    // Hands the controller a full response with a brake, as if the model had been halted after
    // some rounds, and makes sure that going on is offered.
    const auto brake = [&] {
        auto braked = std::make_shared<FullResponseEvent>();
        braked->text = QStringLiteral("Halfway.");
        braked->brake = Json{{"reason", "rounds"}, {"count", 12}};
        chat->_handleStreamEvent(braked);
        ASSERT_TRUE(chat->offersContinue());
    };
    const auto inferences = [&] { return server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(); };
    product.modelRoute()
        .stream(ModelEvents().text("Working").stream().hold())
        .stream(ModelEvents().text("All done.").done().stream());
    auto live = chat->submitQuery("look again");
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    // The offer is up while the first turn still streams, so the count staying at 1 shows that the
    // running turn blocks it.
    brake();
    runTask(chat->continueAfterBrake());
    EXPECT_EQ(inferences(), 1) << "nothing goes on while a turn runs";
    server.release();
    runTask(std::move(live));

    // Braked again now that no turn runs. Going on clears the brake and sends the word "continue"
    // as a user message, which takes the count from 1 to 2.
    brake();
    runTask(chat->continueAfterBrake());
    EXPECT_FALSE(chat->turnBrake());
    EXPECT_EQ(inferences(), 2);
    const QList<AgentChatMessage> &messages = chat->currentConversation()->messages;
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages[messages.size() - 2].content, "continue");
    EXPECT_EQ(messages.last().content, "All done.");
}

TEST_F(Retry, EditingAMessageRewindsTheThreadThere) {
    product.modelReply(ModelEvents().text("Sorted by date.").done());
    // The thread has two messages, so index 5 is out of range and the call must change nothing.
    chat->editAndResendMessage(5, "nothing");
    EXPECT_EQ(chat->currentConversation()->messages.size(), 2);
    chat->editAndResendMessage(0, "  sort them by date ");
    // The call returns before the reply is in. The size alone would prove nothing, as the thread
    // had two messages before the edit too, so the reply's text is checked as well.
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading() && chat->currentConversation()->messages.size() == 2 &&
                                       chat->currentConversation()->messages[1].content == "Sorted by date."; }));
    EXPECT_EQ(chat->currentConversation()->messages[0].content, "sort them by date");
    EXPECT_EQ(chat->currentConversation()->agentId, "coach");
}

TEST_F(Retry, AnotherModelAfterARefusalIsUsedForOneTurn) {
    product.modelReply(ModelEvents().text("Done cheaply.").done());
    // A blank model name is refused without a request; the single call counted below belongs to
    // the second try, whose name is sent trimmed.
    EXPECT_FALSE(runTask(chat->useModelForThis("  ")));
    EXPECT_TRUE(runTask(chat->useModelForThis(" small-model ")));
    const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(parseJson(calls[0].body)["model"], "small-model");
    EXPECT_EQ(chat->currentConversation()->messages.last().content, "Done cheaply.");
}

} // namespace
