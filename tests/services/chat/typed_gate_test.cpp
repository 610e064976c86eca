/*
 * Checks which question, if any, a typed reply would answer, and how the answer is written back
 * into the events. pendingTypedGate looks at the last message and its newest gate; withGateStatus
 * then returns a copy of a message with its gates marked. Both work on the flow_gate entries in
 * streamingEvents, which the two helpers build.
 */
#include <gtest/gtest.h>
#include "services/chat/typed_gate.h"

using namespace qh;

namespace {

Json gateEntry(const char *gateJson) {
    return Json{{"type", "flow_gate"}, {"gate", Json::parse(gateJson)}};
}

AgentChatMessage message(const char *role, QList<Json> events) {
    AgentChatMessage m;
    m.role = role;
    m.streamingEvents = events;
    return m;
}

// Starts with a selected option, so the tests can tell an overwritten answer from one that was
// kept.
const char *kQuestion = R"({"status":"pending","flow":"editor-review","activity_id":"act","selected_option":"old"})";

TEST(TypedGate, OnlyTheNewestGateOfTheLastAssistantMessage) {
    const Json question = gateEntry(kQuestion);
    const Json approval = gateEntry(R"({"status":"pending","flow":"editor-review","activity_id":"act","approvalId":"ap"})");
    const Json failed = gateEntry(R"({"status":"error","flow":"editor-review","activityId":"act2"})");
    const Json done = Json{{"type", "done"}};

    // The done event after the question does not hide it, since the search is for the newest gate
    // and not the newest event.
    auto found = pendingTypedGate({message("user", {}), message("assistant", {question, done})});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->messageIndex, 1);
    EXPECT_EQ(found->gate->activityId, "act");
    // A gate in error still takes a typed reply, and the id is read under activityId as well as
    // activity_id.
    EXPECT_EQ(pendingTypedGate({message("assistant", {question, failed})})->gate->activityId, "act2");

    // In the third row the newest gate has an approvalId, which rules it out, and the search does
    // not fall back to the older question. The next three fail on the status, the flow and the
    // missing activity id.
    const QList<QList<AgentChatMessage>> none = {
        {},
        {message("assistant", {question}), message("user", {})},
        {message("assistant", {question, approval})},
        {message("assistant", {gateEntry(R"({"status":"approved","flow":"editor-review","activity_id":"a"})")})},
        {message("assistant", {gateEntry(R"({"status":"pending","flow":"other","activity_id":"a"})")})},
        {message("assistant", {gateEntry(R"({"status":"pending","flow":"editor-review"})")})},
        {message("assistant", {done})},
    };
    for (qsizetype i = 0; i < none.size(); ++i) EXPECT_FALSE(pendingTypedGate(none[i])) << i;
}

TEST(TypedGate, WithGateStatusRewritesEveryGate) {
    // This gate keeps its status on the event itself, with no inner gate object, so the new status
    // and option must land there.
    const Json bare = Json{{"type", "flow_gate"}, {"status", "pending"}};
    const Json other = Json{{"type", "status"}, {"status", "x"}};
    const AgentChatMessage m = message("assistant", {gateEntry(kQuestion), other, bare, gateEntry(R"({"status":"pending"})")});

    const auto answered = withGateStatus(m, "approved", QStringLiteral("Tuesday"));
    const QList<Json> &e = *answered.streamingEvents;
    EXPECT_EQ(e[0]["gate"]["status"], "approved");
    EXPECT_EQ(e[0]["gate"]["selected_option"], "Tuesday");
    EXPECT_EQ(e[1], other);
    EXPECT_EQ(e[2].dump(), R"({"type":"flow_gate","status":"approved","selected_option":"Tuesday"})");
    EXPECT_EQ(e[3]["gate"]["selected_option"], "Tuesday");

    // Without an answer, an existing option stays as it was and none is added where there was
    // none.
    const auto resolved = withGateStatus(m, "resolved");
    EXPECT_EQ((*resolved.streamingEvents)[0]["gate"]["selected_option"], "old");
    EXPECT_FALSE((*resolved.streamingEvents)[3]["gate"].contains("selected_option"));
    EXPECT_EQ((*m.streamingEvents)[0]["gate"]["status"], "pending");  // the original is untouched
}

} // namespace
