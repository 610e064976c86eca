/*
 * Checks how FlowGateEvent reads loosely shaped gate maps and writes them back in one fixed form.
 * fromJson accepts the gate wrapped in an event or bare, with snake case or camel case keys, and
 * leaves fields of the wrong shape unset. toJson writes the wrapped form, and its text is
 * compared, so key order is part of the contract.
 */
#include <gtest/gtest.h>
#include "platform/text/text_forms.h"
#include "services/ai/events/flow_gate_event.h"

using namespace qh;

namespace {

std::shared_ptr<const FlowGateEvent> gate(const char *json) { return FlowGateEvent::fromJson(Json::parse(json)); }

TEST(FlowGateEvent, WrappedAndBareMapsReadAlike) {
    auto wrapped = gate(R"({"type":"flow_gate","title":"ignored","gate":{"status":"pending","flow":"editor-review"}})");
    auto bare = gate(R"({"status":"pending","flow":"editor-review"})");
    EXPECT_EQ(wrapped->toJson(), bare->toJson());
    // Keys beside gate are not read: this title belongs to the wrapper.
    EXPECT_FALSE(wrapped->title);
    EXPECT_TRUE(wrapped->isPending());
}

TEST(FlowGateEvent, LenientFields) {
    auto g = gate(R"({"options":[" ","Yes",null,3],"question":"Which?","created_at":"2024-05-01T12:00:00Z",
                      "expiresAt":"soon","status":"","error":"","kind":"  question ","review":"x","video":[1],
                      "media":[{"u":1},"x"],"event_id":7})");
    // Blank and null options are dropped and the number 3 becomes text, so four entries leave two.
    EXPECT_EQ(g->options, QStringList({"Yes", "3"}));
    // There is no title, so the question takes its place.
    EXPECT_EQ(g->title, "Which?");
    EXPECT_EQ(g->askedAt, platform::text::parseIso(u"2024-05-01T12:00:00Z"));
    EXPECT_FALSE(g->expiresAt);
    // An empty status reads as cancelled, so a gate with no usable state is not taken for a
    // pending one.
    EXPECT_EQ(g->status, "cancelled");
    EXPECT_FALSE(g->error);
    EXPECT_EQ(g->kind, "question");
    EXPECT_FALSE(g->reviewFlow);
    EXPECT_FALSE(g->video);
    EXPECT_EQ(g->media.size(), 1);
    EXPECT_EQ(g->eventId, "7");
    EXPECT_EQ(gate(R"({"status":"pending"})")->status, "pending");
}

TEST(FlowGateEvent, CanAnswer) {
    // An answer needs something to address: a non-empty event id or activity id, either one being
    // enough.
    EXPECT_FALSE(gate(R"({})")->canAnswer());
    EXPECT_FALSE(gate(R"({"event_id":"","activity_id":""})")->canAnswer());
    EXPECT_TRUE(gate(R"({"activityId":"a"})")->canAnswer());
    EXPECT_TRUE(gate(R"({"eventId":"e"})")->canAnswer());
}

TEST(FlowGateEvent, MapFormOrderAndRoundTrip) {
    const char *full = R"({"type":"flow_gate","gate":{"status":"approved","flow":"editor-review","brief":"b",
        "event_id":"e","activity_id":"a","question_id":"q","editor":"primary","docId":"d","options":["x"],
        "selected_option":"x","error":"err","aspect":"9:16","research_notes":"n","approvalId":"ap","title":"t",
        "review":{"flow":"f","brief":"rb"},"askedAt":"2024-05-01T12:00:00.000Z","expiresAt":"2024-05-02T12:00:00.500Z",
        "answeredAt":"2024-05-01T13:00:00.000Z","kind":"question","video":{"v":1},"media":[{"m":1}],"preview":{"p":1}}})";
    // The input is parsed and dumped again only to even out its spacing. Each key must return
    // under the same spelling, in the same place, with times in UTC to the millisecond.
    EXPECT_EQ(gate(full)->toJson().dump(), Json::parse(full).dump());
    // These four keys are written even for an empty gate; the other fields appear only when set.
    EXPECT_EQ(gate(R"({})")->toJson().dump(),
              R"({"type":"flow_gate","gate":{"status":"cancelled","flow":"","brief":"","options":[]}})");
}

} // namespace
