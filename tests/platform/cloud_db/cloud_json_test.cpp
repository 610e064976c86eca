/*
 * Pins down how database values turn into JSON, in the tagged form, which marks kinds JSON lacks
 * with "__" keys, and in the plain form meant for reading. One map holding a value of each kind
 * goes through both, so the two expectations can be compared field by field. The rest covers
 * rounding of times and cutting by depth.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

using namespace qh::platform::cloud;
using qh::Json;
using qh::platform::Timestamp;

namespace {

// One stored value of every kind, the timestamp 1.5 ms past a whole second.
CloudMap everyKind() {
    CloudMap m;
    m.insert("null", CloudValue());
    m.insert("flag", true);
    m.insert("int", 7);
    m.insert("real", 2.5);
    m.insert("text", "x");
    m.insert("time", Timestamp::fromMicros(1'700'000'000'001'500));
    m.insert("ref", CloudValue::reference("users/u1"));
    m.insert("geo", GeoPoint{1.5, -2.0});
    m.insert("bytes", QByteArray("hi"));
    m.insert("inc", CloudValue::increment(std::int64_t(2)));
    m.insert("list", CloudArray{1, CloudArray{2}});
    return m;
}

} // namespace

TEST(CloudJson, TaggedFormReadsBackEveryKind) {
    EXPECT_EQ(toJson(everyKind()), Json::parse(R"({
        "null": null, "flag": true, "int": 7, "real": 2.5, "text": "x",
        "time": {"__timestamp": 1700000000001500}, "ref": {"__ref": "users/u1"}, "geo": {"__geo": [1.5, -2.0]},
        "bytes": {"__bytes": "aGk="}, "inc": {"__sentinel": "increment", "operand": 2}, "list": [1, [2]]})"));
    // The value's own toJson is this form.
    EXPECT_EQ(CloudValue(everyKind()).toJson(), toJson(everyKind()));
}

TEST(CloudJson, PlainFormWithMillis) {
    // The timestamp's last 1,500 microseconds come out as 1 ms. Bytes and the increment have no
    // plain counterpart, so their tagged JSON is given as text: a string, not an object.
    const Json out = toJson(everyKind(), CloudJsonForm{.timestamp = epochMillis, .plain = true});
    EXPECT_EQ(out["time"], Json(1'700'000'000'001));
    EXPECT_TRUE(out["time"].is_number_integer());
    EXPECT_EQ(out["ref"], Json("users/u1"));
    EXPECT_EQ(out["geo"], Json::parse(R"({"latitude": 1.5, "longitude": -2.0})"));
    EXPECT_EQ(out["bytes"], Json(R"({"__bytes":"aGk="})"));
    EXPECT_EQ(out["inc"], Json(R"({"__sentinel":"increment","operand":2})"));
    EXPECT_EQ(out["int"], Json(7));
    EXPECT_TRUE(out["real"].is_number_float());
}

TEST(CloudJson, MillisRoundTowardsThePastBeforeTheEpoch) {
    // Rounds down, not towards zero: -1.5 ms becomes -2, where plain integer division would give
    // -1.
    EXPECT_EQ(epochMillis(Timestamp::fromMicros(-1'500)), Json(-2));
    EXPECT_EQ(epochMillis(Timestamp::fromMicros(2'999)), Json(2));
}

// maxDepth 1: the map's own fields stay, what nests inside them is cut to null.
TEST(CloudJson, ValuesBelowTheDepthLimitBecomeNull) {
    // The outermost value is at depth 0 and its items at depth 1. With limit 1 the inner array
    // stays, but its items, at depth 2, become null; with -1 even the outermost value is cut.
    const CloudValue nested(CloudArray{1, CloudArray{2, CloudArray{3}}});
    EXPECT_EQ(toJson(nested, CloudJsonForm{.maxDepth = 1}), Json::parse("[1, [null, null]]"));
    EXPECT_EQ(toJson(nested, CloudJsonForm{.maxDepth = 0}), Json::parse("[null, null]"));
    EXPECT_EQ(toJson(nested, CloudJsonForm{.maxDepth = -1}), Json());
    CloudMap m;
    m.insert("a", CloudArray{1});
    EXPECT_EQ(toJson(m, CloudJsonForm{.maxDepth = 1}), Json::parse(R"({"a": [null]})"));
}
