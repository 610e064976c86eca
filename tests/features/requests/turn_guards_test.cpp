/*
 * Checks the words and choices shown when a turn is refused or stopped, when an approval waits in
 * another thread, and when an approval's time is printed. Inputs are built in memory and times are
 * passed in, so no cloud or real clock takes part. The contract words are installed before each
 * test because the expected sentences depend on them.
 */
#include <gtest/gtest.h>

#include "contract_words.h"
#include "features/requests/approvals_elsewhere.h"
#include "features/requests/turn_guards.h"
#include "platform/cloud/db/cloud_map.h"
#include "run_task.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class TurnGuardsTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    static CreditRefusal refusal(QString message, std::optional<CreditRefusal::Suggestion> s = std::nullopt) {
        CreditRefusal r;
        r.message = std::move(message);
        r.model = QStringLiteral("big-model");
        r.suggestion = std::move(s);
        return r;
    }
};

TEST_F(TurnGuardsTest, CreditRefusals) {
    const RequestModel plain = TurnGuards::creditRefusalRequest(refusal("Not enough credits."));
    // The request's id and the key are both built from the refused model, so two refusals of one
    // model share them.
    EXPECT_EQ(plain.id, "credits_big-model");
    EXPECT_EQ(plain.kind, RequestKind::problem);
    EXPECT_EQ(plain.source, RequestSource::other);
    EXPECT_EQ(plain.title, "Not enough credits.");
    EXPECT_TRUE(plain.buttons.isEmpty());
    EXPECT_EQ(TurnGuards::creditRefusalKey(refusal("x")), "credit_refusal_big-model");

    const RequestModel suggested =
        TurnGuards::creditRefusalRequest(refusal("Line one\nline two", CreditRefusal::Suggestion{std::nullopt, "", "small-model"}));
    // A message of two lines does not serve as a title: a general one takes its place and the
    // headline keeps the full text.
    EXPECT_EQ(suggested.title, "Could not finish");
    EXPECT_EQ(Requests::headline(suggested), "Line one\nline two");
    ASSERT_EQ(suggested.buttons.size(), 1);
    // The suggestion's label is empty, so the button falls back to the model's id.
    EXPECT_EQ(suggested.buttons[0], (RequestButton{"use_suggestion", "Use small-model for this", RequestButtonRole::primary}));

    QString used;
    // This lambda is a coroutine and reaches its capture through the lambda object, so it is kept
    // in a variable that outlives the tasks using it.
    auto use = [&used](QString model) -> QCoro::Task<bool> {
        used = model;
        co_return true;
    };
    const CreditRefusal withSuggestion = refusal("x", CreditRefusal::Suggestion{std::nullopt, "Small", "small-model"});
    EXPECT_TRUE(test::runTask(TurnGuards::answerCreditRefusal(withSuggestion, suggested.buttons[0], use)));
    // The callback receives the model id, not the label "Small".
    EXPECT_EQ(used, "small-model");
    EXPECT_FALSE(test::runTask(TurnGuards::answerCreditRefusal(withSuggestion, RequestButton{"other", "x"}, use)));
    // A matching button is not enough: without a suggestion there is no model to use.
    EXPECT_FALSE(test::runTask(TurnGuards::answerCreditRefusal(refusal("x"), suggested.buttons[0], use)));
}

TEST_F(TurnGuardsTest, BrakeLines) {
    EXPECT_EQ(TurnGuards::brakeLine(std::nullopt), "Stopped here so it would not run on.");
    // A count of zero reads like a missing count, so the line never says "after 0 rounds".
    EXPECT_EQ(TurnGuards::brakeLine(TurnBrake{"rounds", 0}), "Stopped here so it would not run on.");
    EXPECT_EQ(TurnGuards::brakeLine(TurnBrake{"rounds", std::nullopt}), "Stopped here so it would not run on.");
    EXPECT_EQ(TurnGuards::brakeLine(TurnBrake{"rounds", 12}), "Stopped after 12 rounds so it would not run on.");
}

TEST_F(TurnGuardsTest, ElsewhereNotices) {
    // The action's first letter is lowered to fit inside the sentence, the agent's name is
    // trimmed, and a missing name becomes "Companion".
    EXPECT_EQ(ApprovalsElsewhere::noticeText(Json{{"what", "Run a command"}}, 0), "Companion needs your OK to run a command");
    EXPECT_EQ(ApprovalsElsewhere::noticeText(Json{{"agentName", " Nova "}, {"what", "Delete old logs"}}, 2),
              "Nova needs your OK to delete old logs (and 2 more)");

    const QList<CloudMap> asks{CloudMap{{"id", "a"}, {"conversationId", " chat_2 "}}, CloudMap{{"id", "b"}},
                               CloudMap{{"id", "c"}, {"conversationId", "chat_3"}}};
    // The first ask decides, with its thread id trimmed. In the second list the first ask has no
    // thread, so there is none to view although a later ask names chat_3.
    EXPECT_EQ(ApprovalsElsewhere::viewThread(asks), "chat_2");
    const QList<CloudMap> loose{asks[1], asks[2], CloudMap{{"id", "d"}, {"conversationId", ""}}};
    EXPECT_FALSE(ApprovalsElsewhere::viewThread(loose));
    const auto dialog = ApprovalsElsewhere::dialogAsks(loose);
    // An empty thread id counts as none, so b and d stay and c is left out.
    ASSERT_EQ(dialog.size(), 2);
    EXPECT_EQ(dialog[1].value("id").toString(), "d");
}

TEST_F(TurnGuardsTest, ApprovalTimes) {
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
    // Each unit is rounded down and changes exactly at its limit: 3599 s is 59 minutes, 3600 s an
    // hour. From seven days on a date appears, with the year once it differs from now's. A time in
    // the future reads "Just now".
    const std::pair<qint64, const char *> cases[] = {
        {59, "Just now"}, {60, "1m ago"},  {3599, "59m ago"}, {3600, "1h ago"},
        {6 * 86400 + 23 * 3600, "6d ago"}, {7 * 86400, "Feb 26"}, {-30, "Just now"}, {400 * 86400, "Jan 29, 2025"},
    };
    for (const auto &[ago, text] : cases) EXPECT_EQ(ApprovalTimestamp::relative(now.addSecs(-ago), now), text) << ago;
    EXPECT_EQ(ApprovalTimestamp::relative(std::nullopt, now), "");
    // The locale is fixed so that the machine's own settings cannot change the expected text.
    EXPECT_EQ(ApprovalTimestamp::exact(QDateTime(QDate(2026, 3, 5), QTime(14, 5)), QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Mar 5, 2026 \u2022 2:05 PM"));
    EXPECT_EQ(ApprovalTimestamp::exact(std::nullopt), "");
}

} // namespace
