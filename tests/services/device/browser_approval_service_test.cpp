/*
 * Raises approval cards through BrowserApprovalService in a signed-in test cloud, then checks the
 * stored document, the push request and what the listener hears. A raise writes the card under
 * users/ada/browser_approvals and, if nobody attends it and there is something to say, posts to
 * the agent-ping route. The first answer is stored and later ones are turned away. The service is
 * a singleton shared by the tests, so each card has a request id of its own. Listeners are checked
 * only after settle has let pending work run.
 */
#include <gtest/gtest.h>
#include "registered.h"
#include "services/device/dispatcher/agents_seen.h"

#include "run_task.h"
#include "signed_in_cloud.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/card_question_words.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

// Gives the same agent as the active and the primary one, so the expected id and name do not
// depend on which of the two the service asks for.
class FixedAgents final : public AgentsSeen {
public:
    explicit FixedAgents(AgentSeen active) : _active(std::move(active)) {}
    std::optional<AgentSeen> active() const override { return _active; }
    std::optional<QString> primaryId() const override { return _active.id; }

private:
    AgentSeen _active;
};

// The requests layer's words for a delete.
class DeleteWords final : public CardQuestionWords {
public:
    // Only the target goes into the question, which makes the expected push title exact.
    QString question(const QString &, const QString &target, const QString &) const override { return "Delete " + target + "?"; }
    std::pair<QString, QString> answers(const QString &, const QString &, const QString &) const override {
        return {"Delete", "Keep it"};
    }
};

class ApprovalCardsTest : public qh::test::SignedInCloudTest {
protected:
    BrowserApprovalService &cards = BrowserApprovalService::instance();
    const QString pingRoute = "/api/v1/notifications/agent-ping";

    // The cards are stored under the signed-in user, so signing in comes before any raise. The
    // route replies that the push was delivered, so a false reach.delivered in a test means that
    // no push went out.
    ApprovalCardsTest() {
        signIn("ada");
        server.on("POST", pingRoute).replyJson(200, Json{{"delivered", true}});
    }

    // Raises a card and runs the coroutine to its end, so the caller gets the finished
    // ApprovalReach. The id is passed twice, in the places where the restart test below gives
    // req_9 and run_9. The thread stays unset unless a test names one.
    ApprovalReach raise(const QString &id, bool attended, const QString &detail, CloudMap card,
                        std::function<void(bool, bool)> onAnswer = {}, std::optional<QString> thread = {}) {
        BrowserApprovalService::RaiseOptions o;
        o.conversationId = std::move(thread);
        o.card = std::move(card);
        o.onAnswer = std::move(onAnswer);
        o.requester = Json{{"kind", "phone"}};
        return runTask(cards.raise("Post it", id, attended, detail, [](bool) {}, id, std::nullopt, o));
    }
};

} // namespace

TEST_F(ApprovalCardsTest, AnUnattendedCardIsPushedWithTheAgentAndTheReason) {
    const test::Registered<AgentsSeen> agents(std::make_shared<FixedAgents>(AgentSeen{"agent-1", "Nova"}));
    // Stays empty until the listener is called, which tells "not heard yet" apart from an answer
    // of no.
    std::optional<std::pair<bool, bool>> answered;
    const ApprovalReach reach =
        raise("req_1", false, "the detail", CloudMap{{"what", "Post a photo"}, {"reason", " It posts publicly. "}},
              [&](bool approved, bool always) { answered = std::pair(approved, always); });
    EXPECT_TRUE(reach.written);
    EXPECT_TRUE(reach.delivered);
    const auto doc = admin.read("users/ada/browser_approvals/req_1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("agentId").toString(), "agent-1");
    EXPECT_EQ(doc->value("agentName").toString(), "Nova");
    EXPECT_TRUE(doc->value("url").isNull());
    EXPECT_EQ(doc->value("raisedBy").toString(), DevicePresence::instance().id());
    EXPECT_TRUE(doc->value("requester").isMap());
    const auto pushes = server.requestsTo("POST", pingRoute);
    ASSERT_EQ(pushes.size(), 1);
    const Json body = Json::parse(pushes[0].body.toStdString());
    // The title is the card's "what", not the action "Post it", and the body joins the agent's
    // name with the trimmed reason. The detail text appears in neither.
    EXPECT_EQ(body["title"], "Post a photo");
    EXPECT_EQ(body["body"], "Nova · It posts publicly.");
    EXPECT_EQ(body["agentId"], "agent-1");
    EXPECT_EQ(body["device_approval_id"], "req_1");
    // Without a thread the key is absent, not empty.
    EXPECT_FALSE(body.contains("conversationId"));

    // Always is only remembered for an approval; the first answer is the one acted on.
    EXPECT_TRUE(runTask(BrowserApprovalService::decide("req_1", true, true)));
    // The listener is called from pending work, not by decide itself, so the check on answered has
    // to wait for this.
    settle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, std::pair(true, true));
    EXPECT_FALSE(runTask(BrowserApprovalService::decide("req_1", false)));
    EXPECT_EQ(admin.read("users/ada/browser_approvals/req_1")->value("status").toString(), "approved");
    EXPECT_EQ(admin.read("users/ada/browser_approvals/req_1")->value("decidedOn").toString(), DevicePresence::instance().id())
        << "the computer whose answer was taken, so the others' cards say it came from elsewhere";
}

// The push's two buttons are the card's own answers to the same ask, not a generic pair.
TEST_F(ApprovalCardsTest, APushSaysWhatTheCardsButtonsSay) {
    const test::Registered<CardQuestionWords> words(std::make_shared<DeleteWords>());
    // The card has both a "what" and a target; the title expected below is the registered question
    // about the target, not "Delete a file".
    raise("req_words", false, "d", CloudMap{{"what", "Delete a file"}, {"target", "~/Downloads/notes.txt"}});
    const auto pushes = server.requestsTo("POST", pingRoute);
    ASSERT_EQ(pushes.size(), 1);
    const Json body = Json::parse(pushes[0].body.toStdString());
    EXPECT_EQ(body["title"], "Delete ~/Downloads/notes.txt?");
    // The order matters: the approving answer comes first, as in the pair that answers returns.
    EXPECT_EQ(body["options"], Json::array({"Delete", "Keep it"}));
}

// The application was killed while a card waited; after the next start its answer finds no
// run to carry it out: the card is closed as stopped instead of recording a yes nobody acts on.
TEST_F(ApprovalCardsTest, AnAnswerAfterARestartSaysTheRunEndedInsteadOfRecordingIt) {
    std::optional<bool> heard;
    {
        // A second service stands in for the earlier start. Its listener goes with it at the end
        // of the block, while the document stays in the cloud, still marked as raised by this
        // computer. That leaves the shared service with a card from here and no run waiting for
        // it.
        BrowserApprovalService before;  // the service of the run that asked
        BrowserApprovalService::RaiseOptions o;
        o.onAnswer = [&](bool approved, bool) { heard = approved; };
        ASSERT_TRUE(runTask(before.raise("Delete", "req_9", true, "d", [](bool) {}, "run_9", std::nullopt, o)).written);
    }
    // This goes through answer, which reports whether a run is still there, and not through the
    // static decide, which gives just true or false.
    EXPECT_EQ(runTask(cards.answer("req_9", true)), BrowserApprovalService::Answer::runEnded);
    settle();
    const auto doc = admin.read("users/ada/browser_approvals/req_9");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("status").toString(), "expired");
    EXPECT_EQ(doc->value("closedReason").toString(), "stopped");
    // Still empty: the listener of the ended run was called neither with a yes nor with a no.
    EXPECT_FALSE(heard);

    // A card another computer raised is answered as ever: its run may still wait there.
    admin.set("users/ada/browser_approvals/req_10",
              CloudMap{{"status", "pending_approval"}, {"raisedBy", "another-computer"}, {"action", "Delete"}});
    // The card names another computer in raisedBy, so having no run here does not close it and the
    // refusal is stored.
    EXPECT_EQ(runTask(cards.answer("req_10", false)), BrowserApprovalService::Answer::stored);
    EXPECT_EQ(admin.read("users/ada/browser_approvals/req_10")->value("status").toString(), "denied");
}

// The push may be opened on another computer, which finds the card through its thread.
TEST_F(ApprovalCardsTest, APushOfACardInAThreadNamesTheThread) {
    // The blanks around the thread id must be gone both in the push and in the stored card;
    // otherwise a lookup by chat_77 would miss it.
    raise("req_5", false, "the detail", CloudMap{{"what", "Post a photo"}}, {}, QStringLiteral(" chat_77 "));
    const auto pushes = server.requestsTo("POST", pingRoute);
    ASSERT_EQ(pushes.size(), 1);
    const Json body = Json::parse(pushes[0].body.toStdString());
    EXPECT_EQ(body["conversationId"], "chat_77");
    EXPECT_EQ(body["device_approval_id"], "req_5");
    EXPECT_EQ(admin.read("users/ada/browser_approvals/req_5")->value("conversationId").toString(), "chat_77");
}

TEST_F(ApprovalCardsTest, APushWithNothingToSayIsNotSent) {
    // A detail of blanks and an empty card leave no text for a push. The card itself is still
    // written, so it can be answered on screen.
    const ApprovalReach reach = raise("req_2", false, "  ", CloudMap{});
    EXPECT_TRUE(reach.written);
    EXPECT_FALSE(reach.delivered);
    EXPECT_TRUE(server.requestsTo("POST", pingRoute).isEmpty());
}

TEST_F(ApprovalCardsTest, ClosingAnAnsweredCardLeavesItsAnswer) {
    raise("req_3", true, "d", CloudMap{});
    EXPECT_TRUE(runTask(BrowserApprovalService::decide("req_3", false)));
    // The wrapper gives runTask a result to return. The lambda is kept in a named variable because
    // a coroutine lambda reads its captures from the closure object, which must still exist
    // whenever the coroutine resumes.
    auto close = [this]() -> QCoro::Task<bool> {
        co_await cards._close("req_3");
        co_return true;
    };
    runTask(close());
    const auto doc = admin.read("users/ada/browser_approvals/req_3");
    // Closing acts on a card that is still open. This one was already denied, so neither its
    // status nor an expiredAt is written, and a refusal leaves no "always" behind.
    EXPECT_EQ(doc->value("status").toString(), "denied");
    EXPECT_FALSE(doc->contains("expiredAt"));
    EXPECT_FALSE(doc->contains("always"));

    // With nobody signed in there is no user to store under: an answer is not taken and a new card
    // is reported as not written, without either call throwing.
    signOut();
    EXPECT_FALSE(runTask(BrowserApprovalService::decide("req_3", true)));
    EXPECT_FALSE(raise("req_4", true, "d", CloudMap{}).written);
}
