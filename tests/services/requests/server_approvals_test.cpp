/*
 * Turns the different signs of an approval into gate JSON and brings a gate up to date from its
 * record. The first test merges records into a pending gate; the second builds a gate from a
 * record and reads it through RequestFrom, as a request with a state and an answer. The last
 * covers tool results, job questions and cards. The current time is passed in, so expiry gives the
 * same result on each run.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/request_from.h"
#include "services/requests/server_approvals.h"

using namespace qh;

namespace {

class ServerApprovalsTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
    // Converted to UTC before printing, so the text names the same instant as now in whatever time
    // zone the test runs.
    std::string iso(int secs) const { return now.addSecs(secs).toUTC().toString(Qt::ISODate).toStdString(); }
    // The order of the options matters: an approval selects the first, Yes, and a denial the
    // second, No.
    Json pendingGate() const {
        return ServerApprovals::gate("ap1", "Send it?", "", QString("ev1"), {"Yes", "No"}, now, std::nullopt, std::nullopt);
    }
};

TEST_F(ServerApprovalsTest, RecordStatusesDecideTheGate) {
    struct Case {
        Json record;
        const char *status;
        const char *selected;
    };
    // A gate status of approved means answered, not agreed: a denied record gives approved with No
    // selected. Expiry includes the moment itself, so iso(0) is already resolved while iso(60) is
    // still pending. A withdrawn record closed as stopped counts as stopped, and an unknown status
    // leaves the gate pending.
    const Case cases[] = {
        {{{"status", "approved"}}, "approved", "Yes"},
        {{{"status", "used"}}, "approved", "Yes"},
        {{{"status", "denied"}}, "approved", "No"},
        {{{"status", "stopped"}}, "stopped", ""},
        {{{"status", "withdrawn"}, {"closed_reason", "stopped"}}, "stopped", ""},
        {{{"status", "expired"}}, "resolved", ""},
        {{{"status", "answered_elsewhere"}}, "resolved", ""},
        {{{"status", "pending"}, {"expiresAt", iso(0)}}, "resolved", ""},
        {{{"status", "pending"}, {"expiresAt", iso(60)}}, "pending", ""},
        {{{"status", "odd"}}, "pending", ""},
    };
    for (const Case &c : cases) {
        const Json merged = ServerApprovals::merge(pendingGate(), c.record, now);
        EXPECT_EQ(merged["status"], c.status) << c.record.dump();
        EXPECT_EQ(merged["selected_option"], c.selected) << c.record.dump();
    }
    EXPECT_EQ(ServerApprovals::merge(pendingGate(), std::nullopt, now), pendingGate());
}

TEST_F(ServerApprovalsTest, ARecordBecomesAnAnswerableGate) {
    // The padded id and labels come out trimmed, and the blank option is dropped, which leaves
    // Delete and Keep.
    const Json record{{"id", " ap2 "}, {"question", "Delete the draft?"}, {"reason", "It is old."}, {"eventId", "ev9"},
                      {"options", {" Delete ", "", "Keep"}}, {"status", "pending"}, {"createdAt", iso(-60)}};
    const Json gate = ServerApprovals::fromRecord(record, now);
    EXPECT_EQ(gate["approvalId"], "ap2");
    EXPECT_EQ(gate["options"], Json::array({"Delete", "Keep"}));
    const RequestModel r = RequestFrom::gate(gate, std::nullopt, now);
    EXPECT_EQ(r.kind, RequestKind::approval);
    EXPECT_EQ(r.state, RequestState::waiting);
    EXPECT_EQ(r.title, "Delete the draft?");
    EXPECT_EQ(r.reason, "It is old.");
    EXPECT_EQ(r.needsEventId, "ev9");
    EXPECT_EQ(r.source, RequestSource::gate);
    EXPECT_EQ(r.askedAt, now.addSecs(-60));

    // The denial is read as an answer: the second option, Keep, becomes the answer text.
    Json denied = record;
    denied["status"] = "denied";
    const RequestModel answered = RequestFrom::gate(ServerApprovals::fromRecord(denied, now), std::nullopt, now);
    EXPECT_EQ(answered.state, RequestState::answered);
    EXPECT_EQ(answered.answer, "Keep");
    // Without a question, the title falls back to a general one.
    EXPECT_EQ(ServerApprovals::fromRecord(Json{{"id", "x"}}, now)["title"], "Allow this step?");
}

TEST_F(ServerApprovalsTest, OtherSignsOfAnApproval) {
    // The question is taken from the quotes after OK: and the brief from the brackets that follow.
    // A blank event id becomes null instead of an empty string.
    const Json fromResult = ServerApprovals::fromToolResult(
        Json{{"approval_id", " ap3 "}, {"error", "Waiting. OK: \"Post the clip?\" (It goes public.) The question is open."},
             {"event_id", " "}},
        now);
    EXPECT_EQ(fromResult["title"], "Post the clip?");
    EXPECT_EQ(fromResult["brief"], "It goes public.");
    EXPECT_TRUE(fromResult["event_id"].is_null());
    EXPECT_EQ(ServerApprovals::fromToolResult(Json{{"approval_id", "a"}, {"error", "OK: \"Go?\""}}, now)["brief"], "");

    // A question already denied gives no gate, and neither does a blank approval id, since an
    // answer would have nothing to refer to.
    EXPECT_FALSE(ServerApprovals::fromJobQuestion(Json{{"approval_id", "a"}, {"reason", " denied "}}, now));
    EXPECT_FALSE(ServerApprovals::fromJobQuestion(Json{{"approval_id", " "}}, now));
    EXPECT_EQ((*ServerApprovals::fromJobQuestion(Json{{"approval_id", "a"}}, now))["title"], "Allow this step?");

    // Three labels don't fit a yes-or-no gate, so the options are left empty. Blank labels are
    // dropped before counting, so the card below still has two.
    const Json three{{"approval_id", "c"}, {"buttons", {{{"label", "A"}}, {{"label", "B"}}, {{"label", "C"}}}}};
    EXPECT_EQ((*ServerApprovals::fromCard(&three, now))["options"], Json::array());
    const Json two{{"approval_id", "c"}, {"buttons", {{{"label", "Yes"}}, {{"label", " "}}, {{"label", "No"}}}}};
    EXPECT_EQ((*ServerApprovals::fromCard(&two, now))["options"], Json::array({"Yes", "No"}));
    EXPECT_FALSE(ServerApprovals::fromCard(nullptr, now));
}

} // namespace
