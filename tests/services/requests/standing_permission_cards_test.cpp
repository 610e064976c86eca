/*
 * Covers the cards that ask for a standing permission: reading the stored answer, finding an offer
 * in a tool result, and listing a thread's cards as records. The results have the same shape as
 * server approvals, so ServerApprovals::merge and RequestFrom::gate can take them as they are. The
 * thread records depend on earlier calls, because a card that was pending before is reported
 * differently once it is answered.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/request_from.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "platform/registry/registry.h"

using namespace qh;

namespace {

const std::string kPermissionCard = "sp_0123abcd";

class StandingPermissionCardsTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
    // The padded title, the options as labelled maps and the thread inside widgetConfig are the
    // raw form that recordsOf has to tidy.
    static ActionRequiredItem item(const std::string &id, const char *status, const char *thread) {
        return ActionRequiredItem::fromJson(Json{
            {"eventId", id}, {"status", status}, {"title", " Post without asking? "}, {"body", "Saves time."},
            {"widgetConfig", {{"approval_kind", "standing_permission"}, {"conversationId", thread},
                              {"options", {{{"label", "Allow"}}, {{"label", "No"}}}}}}});
    }
};

TEST_F(StandingPermissionCardsTest, AnswersMapToApprovalStatuses) {
    // An answer outweighs the status: expired with "once" is approved, while expired with no
    // answer stays expired. The answer may be plain text or a map with selected or value, under
    // either spelling of the key. Case is ignored in the status, and a blank one counts as
    // pending.
    const std::tuple<Json, const char *> cases[] = {
        {{{"status", "approved"}}, "approved"},
        {{{"status", "Declined"}}, "denied"},
        {{{"status", " "}}, "pending"},
        {{{"status", "resolved"}, {"widgetResponse", "run"}}, "approved"},
        {{{"status", "resolved"}, {"widget_response", {{"selected", "no"}}}}, "denied"},
        {{{"status", "expired"}, {"widgetResponse", {{"value", "once"}}}}, "approved"},
        {{{"status", "expired"}}, "expired"},
    };
    for (const auto &[doc, status] : cases)
        EXPECT_EQ((*StandingPermissionCards::answerOf("sp_1", doc))["status"], status) << doc.dump();
    // Without a document there is no answer record, not even a pending one.
    EXPECT_FALSE(StandingPermissionCards::answerOf("sp_1", std::nullopt));

    const Json full = *StandingPermissionCards::answerOf(
        "sp_1", Json{{"status", "approved"}, {"title", " Keep? "}, {"body", "Why"}, {"resolvedAt", "2026-03-05T10:00:00Z"},
                     {"widgetConfig", {{"options", {{{"label", "Yes"}}, {{"label", "No"}}}}}}});
    // Compared as dumped text, so the order of the keys counts as well as their values.
    EXPECT_EQ(full.dump(), R"({"id":"sp_1","eventId":"sp_1","status":"approved","question":"Keep?","options":["Yes","No"],)"
                           R"("reason":"Why","answeredAt":"2026-03-05T10:00:00Z"})");
    // The record brings its gate up to date like a server approval.
    const Json gate = ServerApprovals::merge(ServerApprovals::gate("sp_1", "Keep?", "", QString("sp_1"), {"Yes", "No"}, now,
                                                                   std::nullopt, std::nullopt),
                                             full, now);
    EXPECT_EQ(gate["status"], "approved");
    EXPECT_EQ(gate["selected_option"], "Yes");
}

TEST_F(StandingPermissionCardsTest, OffersInToolResults) {
    // The card may lie under data, and its id is trimmed. With no event id given, the card's own
    // id serves as both ids. Three options are one too many, so the gate gets none.
    const Json nested{{"data", {{"permission_card", {{"id", " " + kPermissionCard + " "}, {"question", "Always post?"},
                                                      {"options", {"Yes", "No", "Maybe"}}, {"reason", " r "}}}}}};
    const auto gate = StandingPermissionCards::fromToolResult(&nested, now);
    ASSERT_TRUE(gate);
    EXPECT_EQ((*gate)["approvalId"], kPermissionCard);
    EXPECT_EQ((*gate)["event_id"], kPermissionCard);
    EXPECT_EQ((*gate)["options"], Json::array());
    EXPECT_EQ((*gate)["brief"], "r");
    const RequestModel r = RequestFrom::gate(*gate, std::nullopt, now);
    EXPECT_EQ(r.footnote, "");  // a standing permission shows no footnote
    // The id has the right prefix but XYZ after it, so the whole offer is refused.
    const Json wrongId{{"permission_card", {{"event_id", "sp_XYZ"}}}};
    EXPECT_FALSE(StandingPermissionCards::fromToolResult(&wrongId, now));
}

TEST_F(StandingPermissionCardsTest, ThreadRecordsRememberWhatWasPending) {
    // Two pending cards, but the second belongs to another thread, so one record comes back. The
    // stored thread carries the c_legacy_ prefix and the one asked for doesn't; they still match.
    const QList<ActionRequiredItem> first{item(kPermissionCard, "pending", "c_legacy_chat_1712345678901"),
                                          item("sp_ffffffff", "pending", "chat_other")};
    const auto records = StandingPermissionCards::recordsOf(first, "chat_1712345678901");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]["question"], "Post without asking?");
    EXPECT_EQ(records[0]["options"], Json::array({"Allow", "No"}));
    EXPECT_EQ(records[0]["gate"], "standing_permission");

    // The card was pending in the call above, so its approval now comes back as
    // answered_elsewhere. This call has to come second.
    const auto later = StandingPermissionCards::recordsOf({item(kPermissionCard, "approved", "c_legacy_chat_1712345678901")},
                                                          "chat_1712345678901");
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0]["status"], "answered_elsewhere");
    // A blank thread matches nothing, even with pending cards in the list.
    EXPECT_TRUE(StandingPermissionCards::recordsOf(first, " ").isEmpty());

    // App threads of any digit count match their stored conversation, either way round.
    for (const auto &[stored, thread] : {std::pair{"c_legacy_chat_42", "chat_42"}, {"chat_42", "c_legacy_chat_42"},
                                         {"chat_98765432101234", "chat_98765432101234"}}) {
        // The numbers here have 2 and 14 digits, against 13 in the thread above, so a match can't
        // depend on one length.
        const auto found = StandingPermissionCards::recordsOf({item("sp_abcdef0123", "pending", stored)}, thread);
        ASSERT_FALSE(found.isEmpty()) << stored << " / " << thread;
        EXPECT_EQ(found[0]["status"], "pending") << stored << " / " << thread;
    }

    platform::Registry::instance().removeScope(platform::Registry::PersonScope);  // the sign-out clean-up
    // With the person's scope gone, an empty list gives no records for the thread whose card was
    // pending earlier.
    EXPECT_TRUE(StandingPermissionCards::recordsOf({}, "chat_1712345678901").isEmpty());
}

} // namespace
