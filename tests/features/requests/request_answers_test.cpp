/*
 * Checks how RequestAnswers::send turns a pressed button into a call on one of two channels,
 * respond or answerRun, and into a bool that says whether the answer was taken. The fixture
 * registers channels that record their arguments and return what respondTakes and runResult hold
 * at that moment. The request's source, kind and event id decide which channel is called, if one
 * is.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include "features/requests/request_answers.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;

namespace {

// The answer switch over recording channels.
class RequestAnswersTest : public ::testing::Test {
protected:
    struct Sent {
        QString eventId;
        EventAnswer answer;
    };
    QList<Sent> responds;
    QList<QStringList> runs;
    bool respondTakes = true;
    Json runResult = Json{{"success", true}};

    void SetUp() override {
        RequestAnswers::Channels c;
        c.respond = [this](QString id, EventAnswer a) -> QCoro::Task<bool> {
            responds.append(Sent{id, a});
            co_return respondTakes;
        };
        c.answerRun = [this](QString loop, QString text, QString question) -> QCoro::Task<Json> {
            runs.append({loop, text, question});
            co_return runResult;
        };
        // The closures are coroutines that reach the fixture through their captures, so they must
        // outlive a running answer; the shared Channels object holds them. emplace also destroys
        // an earlier registration before it makes the new one.
        channels.emplace(std::make_shared<RequestAnswers::Channels>(c));
    }
    std::optional<test::Registered<RequestAnswers::Channels>> channels;
    // An empty needs gives a request without an event id, which the tests use to close the respond
    // path.
    static RequestModel request(RequestSource source, RequestKind kind, QString needs = QStringLiteral("ev1")) {
        RequestModel r;
        r.source = source;
        r.kind = kind;
        r.needsEventId = needs;
        r.sourceId = QStringLiteral("lp_1");
        r.questionId = QStringLiteral("q1");
        return r;
    }
    bool send(const RequestModel &r, RequestButton b, std::optional<QString> words = std::nullopt) {
        return runTask(RequestAnswers::send(r, b, words));
    }
};

TEST_F(RequestAnswersTest, EventDecisions) {
    const RequestModel approval = request(RequestSource::event, RequestKind::approval);
    // Only the plain yes and no values map to a decision of their own; a rating or an unknown x
    // becomes submitted.
    const std::pair<const char *, const char *> cases[] = {
        {"once", "approve"}, {"run", "approve"}, {"approve", "approve"}, {"no", "reject"},
        {"reject", "reject"}, {"always", "submitted"}, {"rating:4", "submitted"}, {"x", "submitted"},
    };
    for (const auto &[value, decision] : cases) EXPECT_EQ(RequestAnswers::eventDecision(approval, value), decision) << value;
    EXPECT_EQ(RequestAnswers::eventDecision(request(RequestSource::event, RequestKind::question), "once"), "submitted");
}

TEST_F(RequestAnswersTest, EventAnswersCarryTheResponseMapAndTheWords) {
    EXPECT_TRUE(send(request(RequestSource::event, RequestKind::question), {"rating:4", "4"}, QStringLiteral("edited")));
    // The part after the colon must be a number to be sent as a rating: 4 gives rating 4, while
    // four falls back to the raw value.
    EXPECT_TRUE(send(request(RequestSource::event, RequestKind::question), {"rating:four", "4"}));
    ASSERT_EQ(responds.size(), 2);
    EXPECT_EQ(responds[0].eventId, "ev1");
    EXPECT_EQ(responds[0].answer.decision, "submitted");
    EXPECT_EQ(*responds[0].answer.widgetResponse, (Json{{"rating", 4}}));
    EXPECT_EQ(responds[0].answer.editedText, "edited");
    EXPECT_EQ(*responds[1].answer.widgetResponse, (Json{{"value", "rating:four"}}));

    // A refusal still counts as a call, which makes three, while the empty id stops before the
    // channel.
    respondTakes = false;
    EXPECT_FALSE(send(request(RequestSource::event, RequestKind::approval), {"once", "Do it"}));
    EXPECT_FALSE(send(request(RequestSource::event, RequestKind::approval, ""), {"once", "Do it"}));
    EXPECT_EQ(responds.size(), 3);  // no call without an event id
}

TEST_F(RequestAnswersTest, RunsAnswerByEventOrByTheButtonsWords) {
    // The event id takes this run through respond, and the edited words are dropped on the way.
    EXPECT_TRUE(send(request(RequestSource::run, RequestKind::approval), {"once", "Do it"}, QStringLiteral("ignored")));
    ASSERT_EQ(responds.size(), 1);
    EXPECT_FALSE(responds[0].answer.editedText.has_value());
    EXPECT_EQ(responds[0].answer.decision, "approve");

    EXPECT_TRUE(send(request(RequestSource::run, RequestKind::question, ""), {"b", "Blue please"}));
    EXPECT_EQ(runs, (QList<QStringList>{{"lp_1", "Blue please", "q1"}}));
    // success alone is not enough once resumed is present: false there means not taken, while its
    // absence above was accepted.
    runResult = Json{{"success", true}, {"resumed", false}};
    EXPECT_FALSE(send(request(RequestSource::run, RequestKind::question, ""), {"b", "Blue"}));
    runResult = Json{{"success", false}};
    EXPECT_FALSE(send(request(RequestSource::run, RequestKind::question, ""), {"b", "Blue"}));
    // A review without an event id makes no run call, so the count stays at the three questions.
    EXPECT_FALSE(send(request(RequestSource::run, RequestKind::review, ""), {"b", "Blue"}));
    EXPECT_EQ(runs.size(), 3);
}

TEST_F(RequestAnswersTest, GatesSendOnceOrNoByRole) {
    EXPECT_TRUE(send(request(RequestSource::gate, RequestKind::question), {"Blue", "Blue", RequestButtonRole::primary}));
    EXPECT_TRUE(send(request(RequestSource::gate, RequestKind::question), {"Red", "Red", RequestButtonRole::option}));
    EXPECT_FALSE(send(request(RequestSource::gate, RequestKind::question, ""), {"Blue", "Blue"}));
    ASSERT_EQ(responds.size(), 2);
    // The role decides and the button's own value is not sent: primary becomes approve with once,
    // option becomes reject with no.
    EXPECT_EQ(responds[0].answer.decision, "approve");
    EXPECT_EQ(*responds[0].answer.widgetResponse, (Json{{"value", "once"}}));
    EXPECT_EQ(responds[1].answer.decision, "reject");
    EXPECT_EQ(*responds[1].answer.widgetResponse, (Json{{"value", "no"}}));
    EXPECT_FALSE(send(request(RequestSource::other, RequestKind::approval), {"once", "Yes"}));
}

TEST_F(RequestAnswersTest, AFailingChannelIsNotTaken) {
    RequestAnswers::Channels c;
    c.respond = [](QString, EventAnswer) -> QCoro::Task<bool> {
        // The co_return after the throw makes the lambda a coroutine, so the exception surfaces
        // when the task is awaited, not at the call.
        throw std::runtime_error("boom");
        co_return true;
    };
    channels.emplace(std::make_shared<RequestAnswers::Channels>(c));
    EXPECT_FALSE(send(request(RequestSource::event, RequestKind::approval), {"once", "Yes"}));
    // Default channels leave respond unset, which must also end in false.
    channels.emplace(std::make_shared<RequestAnswers::Channels>());
    EXPECT_FALSE(send(request(RequestSource::event, RequestKind::approval), {"once", "Yes"}));
}

} // namespace
