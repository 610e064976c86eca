/*
 * Follows approvals from the events of a turn to live records in the cloud. One test adds events
 * to a turn and checks where a gate is drawn; the others subscribe through sinks that note values,
 * errors and the end of a stream. Records are written through admin under the signed-in user, and
 * settle() has to run before the results are read, since deliveries come from the event loop. The
 * last test also moves time forward to see when a shared stream closes.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/ads_cards.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "json_fixtures.h"
#include "platform/json_fields.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::j;

namespace {

class ApprovalStreamsTest : public test::SignedInCloudTest {
protected:
    // The signed-in name matters: the tests write their records under users/ada.
    void SetUp() override {
        test::installContractWords();
        signIn("ada");
    }
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));

    // What a stream delivered, and whether it ended.
    template <typename T>
    struct Seen {
        std::vector<T> values;
        int errors = 0;
        bool done = false;
        // The callbacks keep a pointer to this Seen, so it must stay in place and outlive its
        // subscription. The tests declare it first, which destroys it last.
        StreamSink<T> sink() {
            StreamSink<T> s;
            s.data = [this](const T &v) { values.push_back(v); };
            s.error = [this](std::exception_ptr) { ++errors; };
            s.done = [this] { done = true; };
            return s;
        }
    };
    using RecordSeen = Seen<std::optional<Json>>;
    using ListSeen = Seen<QList<Json>>;
};

// Gives "-" both for an event that is no gate and for a gate without an id; the class name in
// shape() tells them apart.
QString approvalIdOf(const AnswerEngineEventPtr &e) {
    const auto *gate = e->as<FlowGateEvent>();
    return gate && gate->approvalId ? *gate->approvalId : QStringLiteral("-");
}

QStringList shape(const QList<AnswerEngineEventPtr> &events) {
    QStringList out;
    for (const auto &e : events) out << e->className() + QLatin1Char(':') + approvalIdOf(e);
    return out;
}

TEST_F(ApprovalStreamsTest, ATurnDrawsEachApprovalOnce) {
    const Json card = j(R"({"approval_id":"ap1","question":"Send?","buttons":[{"label":"Send"},{"label":"Stop"}]})");
    QList<AnswerEngineEventPtr> turn;
    // Five events give six entries. The step brings gate ap1 right after itself, the tool call
    // with the same card adds no second gate, and the bare ap1 gate is left out. A gate without an
    // id can't be matched to another, so it stays. The full response is followed by its own gate,
    // ap2.
    ServerApprovals::addTo(turn, ThinkingStepEvent::fromJson(Json{{"step", {{"title", "Checking"}, {"needs_approval", card}}}}), now);
    ServerApprovals::addTo(turn, ToolCallEvent::fromJson(Json{{"tool_name", "post"}, {"status", "pending"},
                                                              {"awaiting_approval", true}, {"needs_approval", card}}), now);
    ServerApprovals::addTo(turn, FlowGateEvent::fromJson(Json{{"status", "pending"}, {"approvalId", "ap1"}}), now);
    ServerApprovals::addTo(turn, FlowGateEvent::fromJson(Json{{"status", "pending"}, {"flow", "video"}}), now);
    ServerApprovals::addTo(turn, FullResponseEvent::fromJson(Json{{"text", "Done"}, {"needs_approval", {{"approval_id", "ap2"}}}}), now);
    EXPECT_EQ(shape(turn), (QStringList{"ThinkingStepEvent:-", "FlowGateEvent:ap1", "ToolCallEvent:-", "FlowGateEvent:-",
                                        "FullResponseEvent:-", "FlowGateEvent:ap2"}));
    // This gate was built from the card: the question became the title and the button labels the
    // options.
    const auto *gate = turn[1]->as<FlowGateEvent>();
    EXPECT_EQ(gate->title, "Send?");
    EXPECT_EQ(gate->options, (QStringList{"Send", "Stop"}));

    // A stored gate's id may sit inside gate, in either spelling, or at the top level, and is
    // trimmed. A blank id adds nothing, nor does an entry that is not a flow_gate, so x is missing
    // from the set.
    const QList<Json> stored{j(R"({"type":"flow_gate","gate":{"approval_id":" ap3 "}})"), j(R"({"type":"flow_gate","approvalId":"ap4"})"),
                             j(R"({"type":"flow_gate","gate":{"approvalId":"  "}})"), j(R"({"type":"tool_call","approvalId":"x"})")};
    EXPECT_EQ(ServerApprovals::drawnIn(turn, stored), (QSet<QString>{"ap1", "ap2", "ap3", "ap4"}));
}

TEST_F(ApprovalStreamsTest, WatchFollowsOneRecordAndDropsErrors) {
    RecordSeen seen;
    // The spaces around the id are trimmed, or the record written below would not reach this
    // watch. No record exists yet, and that is delivered as an empty value.
    platform::Subscription sub = ServerApprovals::watch(" ap1 ", seen.sink());
    settle();
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_FALSE(seen.values[0]);

    admin.set("users/ada/agent_approvals/ap1", CloudMap{{"status", "pending"}, {"question", "Post it?"}});
    settle();
    ASSERT_EQ(seen.values.size(), 2u);
    EXPECT_EQ(*seen.values[1], j(R"({"status":"pending","question":"Post it?"})"));

    // A broken listener shows up neither as an error nor as the end of the stream; the values seen
    // so far simply stand.
    admin.breakListeners("users/ada/agent_approvals/ap1", "unavailable");
    settle();
    EXPECT_EQ(seen.values.size(), 2u);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_FALSE(seen.done);
}

TEST_F(ApprovalStreamsTest, WatchWithoutAnApprovalDeliversOneNoneAndEnds) {
    // None of these can name one document: the first is blank, the second would add a path level,
    // and the third is not allowed as a document id.
    for (const QString id : {QString("  "), QString("a/b"), QString("..")}) {
        RecordSeen seen;
        platform::Subscription sub = ServerApprovals::watch(id, seen.sink());
        EXPECT_TRUE(seen.values.empty()) << "delivered from the event loop, not inside the call";
        settle();
        ASSERT_EQ(seen.values.size(), 1u);
        EXPECT_FALSE(seen.values[0]);
        EXPECT_TRUE(seen.done);
    }
    // Being signed out ends the same way as a bad id, with one value and then done.
    signOut();
    RecordSeen out;
    platform::Subscription sub = ServerApprovals::watch("ap1", out.sink());
    settle();
    EXPECT_EQ(out.values.size(), 1u);
    EXPECT_TRUE(out.done);
}

TEST_F(ApprovalStreamsTest, CardIdsAreFollowedInTheirEvents) {
    const QString sp = "sp_0123abcd", ads = "ads_89abcdef";
    // The same id is also stored as denied among the server approvals. The watch reports approved,
    // which shows that a card id is read from action_required_events. There the answer "run"
    // outweighs the status expired.
    admin.set("users/ada/agent_approvals/" + sp, CloudMap{{"status", "denied"}});
    admin.set("users/ada/action_required_events/" + sp,
              CloudMap{{"status", "expired"}, {"widgetResponse", CloudMap{{"selected", "run"}}}, {"title", " Keep posting? "}});
    admin.set("users/ada/action_required_events/" + ads, CloudMap{{"status", "declined"}});
    RecordSeen spSeen, adsSeen;
    platform::Subscription a = ServerApprovals::watch(sp, spSeen.sink());
    platform::Subscription b = ServerApprovals::watch(ads, adsSeen.sink());
    settle();
    ASSERT_EQ(spSeen.values.size(), 1u);
    EXPECT_EQ(*spSeen.values[0], j(R"({"id":"sp_0123abcd","eventId":"sp_0123abcd","status":"approved","question":"Keep posting?"})"));
    ASSERT_EQ(adsSeen.values.size(), 1u);
    EXPECT_EQ(json::text(*adsSeen.values[0], "status"), "denied");

    // A record of the merged gate follows the card as it settles.
    admin.set("users/ada/action_required_events/" + ads, CloudMap{{"status", "approved"}});
    settle();
    ASSERT_EQ(adsSeen.values.size(), 2u);
    const Json waiting = j(R"({"waiting_for_approval":true,"card_id":"ads_89abcdef"})");
    // The waiting tool result supplies the gate and the watched record its answer; approved
    // selects the option Create.
    const Json gate = *AdsCards::fromToolResult(&waiting, now);
    EXPECT_EQ(ServerApprovals::merge(gate, adsSeen.values[1], now)["selected_option"], "Create");

    // An id of the other kind is refused by each card kind's own watch.
    RecordSeen wrong;
    platform::Subscription c = StandingPermissionCards::watch(ads, wrong.sink());
    settle();
    EXPECT_EQ(wrong.values.size(), 1u);
    EXPECT_FALSE(wrong.values[0]);
    EXPECT_TRUE(wrong.done);
}

TEST_F(ApprovalStreamsTest, AThreadsRecordsAreOneSharedStream) {
    // The two conversation ids differ only by the c_legacy_ prefix and count as one thread, while
    // chat_2 is left out. a1 stores no id and gets its document name; a2 keeps its own id instead
    // of its document name.
    admin.set("users/ada/agent_approvals/a1", CloudMap{{"conversationId", "chat_1"}, {"status", "pending"}});
    admin.set("users/ada/agent_approvals/a2", CloudMap{{"status", "used"}, {"id", "own"}, {"conversationId", "c_legacy_chat_1"}});
    admin.set("users/ada/agent_approvals/a3", CloudMap{{"conversationId", "chat_2"}});
    ListSeen first;
    // Held in an optional so that reset() can drop the listener at a chosen moment.
    std::optional<platform::Subscription> one = ServerApprovals::ofThread("c_legacy_chat_1", first.sink());
    settle();
    ASSERT_EQ(first.values.size(), 1u);
    QStringList ids;
    for (const Json &r : first.values[0]) ids << json::text(r, "id");
    EXPECT_EQ(ids, (QStringList{"a1", "own"}));
    EXPECT_EQ(first.values[0][1], j(R"({"id":"own","status":"used","conversationId":"c_legacy_chat_1"})"));

    // The bare id listens to the same stream: no second query is opened.
    admin.failNext(test::CloudOp::Listen, "users/ada/agent_approvals", "unavailable");
    ListSeen second;
    std::optional<platform::Subscription> two = ServerApprovals::ofThread("chat_1", second.sink());
    settle();
    EXPECT_EQ(second.errors, 0);
    ASSERT_EQ(second.values.size(), 1u);
    EXPECT_EQ(second.values[0].size(), 2);

    // Kept 30 s after the last listener, then closed: the next listener opens a new query,
    // meets the armed failure, and gets the records after the back-off.
    one.reset();
    two.reset();
    // One second short of the limit: the third listener joins the stream that is still open and
    // leaves the armed failure untouched.
    advance(std::chrono::seconds(29));
    ListSeen third;
    std::optional<platform::Subscription> three = ServerApprovals::ofThread("chat_1", third.sink());
    settle();
    EXPECT_EQ(third.errors, 0);
    three.reset();
    advance(std::chrono::seconds(31));
    ListSeen fourth;
    platform::Subscription four = ServerApprovals::ofThread("chat_1", fourth.sink());
    settle();
    // The error does reach this listener, unlike in a watch of one record, yet the stream goes on
    // and delivers both records two seconds later.
    EXPECT_EQ(fourth.errors, 1);
    EXPECT_TRUE(fourth.values.empty());
    advance(std::chrono::seconds(2));
    ASSERT_EQ(fourth.values.size(), 1u);
    EXPECT_EQ(fourth.values[0].size(), 2);

    // Nothing is left once the spaces and the prefix are gone, so there is no thread to query: one
    // empty list, then the end.
    ListSeen blank;
    platform::Subscription none = ServerApprovals::ofThread(" c_legacy_ ", blank.sink());
    settle();
    ASSERT_EQ(blank.values.size(), 1u);
    EXPECT_TRUE(blank.values[0].isEmpty());
    EXPECT_TRUE(blank.done);
}

} // namespace
