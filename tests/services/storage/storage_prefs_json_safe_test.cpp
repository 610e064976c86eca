/*
 * Checks the conversion of cloud values, JSON and QVariants into plain JSON. Each kind of input
 * has its own way into `toJsonSafeValue`, which descends into lists and maps and counts the depth,
 * while `toJsonSafeMap` starts from a whole map. Most results are compared as dumped text, so that
 * 3 and 3.0 differ and the order of keys counts.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QSet>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/storage/storage_prefs.h"

using qh::Json;
using qh::StoragePrefs;
using qh::platform::Timestamp;
using qh::platform::cloud::CloudArray;
using qh::platform::cloud::CloudMap;
using qh::platform::cloud::CloudValue;
using qh::platform::cloud::GeoPoint;

namespace {

// depth levels of nested lists around a leaf.
CloudValue nestedCloud(int levels, CloudValue leaf) {
    CloudValue v = std::move(leaf);
    // Each round wraps the value in a list of one element, so two levels around 7 give [[7]].
    for (int i = 0; i < levels; ++i) v = CloudValue(CloudArray{v});
    return v;
}

} // namespace

TEST(StoragePrefsJsonSafe, CloudValues) {
    struct Case { const char *name; CloudValue in; const char *out; };
    // Timestamps are cut to milliseconds and not rounded: 1 s and 999,999,999 ns give 1999. The
    // sentinel becomes a string that itself holds JSON text.
    const Case cases[] = {
        {"null", CloudValue(), "null"},
        {"text", CloudValue("h\u00e9"), R"("h\u00e9")"},
        {"int stays int", CloudValue(3), "3"},
        {"double stays double", CloudValue(3.0), "3.0"},
        {"bool", CloudValue(true), "true"},
        {"timestamp to millis", CloudValue(Timestamp::fromSecondsNanos(1, 999'999'999)), "1999"},
        {"timestamp before 1970", CloudValue(Timestamp::fromMillis(-1500)), "-1500"},
        {"reference to path", CloudValue::reference("users/u1/avatars/a"), R"("users/u1/avatars/a")"},
        {"geo point", CloudValue(GeoPoint{52.5, -13.25}), R"({"latitude":52.5,"longitude":-13.25})"},
        {"map keeps its order and converts inside",
         CloudValue(CloudMap{{"z", CloudValue(Timestamp::fromMillis(5))}, {"a", CloudValue(CloudArray{CloudValue::reference("c/d"), CloudValue()})}}),
         R"({"z":5,"a":["c/d",null]})"},
        {"sentinel as text", CloudValue::serverTimestamp(), R"("{\"__sentinel\":\"serverTimestamp\"}")"},
    };
    for (const Case &c : cases) EXPECT_EQ(StoragePrefs::toJsonSafeValue(c.in).dump(), Json::parse(c.out).dump()) << c.name;

    const Json safe = StoragePrefs::toJsonSafeMap(CloudMap{{"createdAt", CloudValue(Timestamp::fromMillis(1714599007123))}});
    EXPECT_EQ(safe.dump(), R"({"createdAt":1714599007123})");
}

TEST(StoragePrefsJsonSafe, DepthLimitCutsBelowLevelForty) {
    // The list standing at depth 40 is kept; its elements (depth 41) become null.
    const Json at40 = StoragePrefs::toJsonSafeValue(nestedCloud(41, CloudValue(7)));
    // Walks from the outermost list at depth 0 down 40 steps to the list at depth 40. The 7 would
    // stand at depth 41.
    const Json *p = &at40;
    for (int depth = 0; depth < 40; ++depth) {
        ASSERT_TRUE(p->is_array() && p->size() == 1) << depth;
        p = &(*p)[0];
    }
    EXPECT_EQ(p->dump(), "[null]");
    // One level less and the leaf survives.
    const Json shallow = StoragePrefs::toJsonSafeValue(nestedCloud(40, CloudValue(7)));
    p = &shallow;
    while (p->is_array()) p = &(*p)[0];
    EXPECT_EQ(*p, 7);
    // A start depth beyond the limit turns even a plain number into null.
    EXPECT_TRUE(StoragePrefs::toJsonSafeValue(CloudValue(1), 41).is_null());

    Json deepJson = 7;
    // JSON input obeys the same limit: 41 lists put the 7 at depth 41, so the digit is missing
    // from the dump.
    for (int i = 0; i < 41; ++i) deepJson = Json::array({deepJson});
    EXPECT_EQ(StoragePrefs::toJsonSafeValue(deepJson).dump().find('7'), std::string::npos);
}

TEST(StoragePrefsJsonSafe, VariantValues) {
    QMap<int, QString> intKeys{{1, "a"}, {20, "b"}};
    const QSet<QString> set{"x", "y", "z"};
    // 23:30:07 at two hours ahead of UTC is written as 21:30:07 with a Z.
    QVariantMap nested{{"when", QDateTime(QDate(2024, 5, 1), QTime(23, 30, 7), Qt::OffsetFromUTC, 2 * 3600)},
                       {"list", QVariantList{1, 2.5, QVariant()}},
                       {"cloud", QVariant::fromValue(CloudValue(GeoPoint{1, 2}))}};

    EXPECT_EQ(StoragePrefs::toJsonSafeValue(QVariant::fromValue(intKeys)).dump(), R"({"1":"a","20":"b"})");
    // A QSet has no fixed order, so only the size and the type of the elements are checked.
    const Json fromSet = StoragePrefs::toJsonSafeValue(QVariant::fromValue(set));
    ASSERT_TRUE(fromSet.is_array());
    EXPECT_EQ(fromSet.size(), 3u);
    for (const Json &e : fromSet) EXPECT_TRUE(e.is_string());
    // QVariantMap sorts by key, so "cloud" comes first although "when" was written first.
    EXPECT_EQ(StoragePrefs::toJsonSafeMap(nested).dump(),
              R"({"cloud":{"latitude":1.0,"longitude":2.0},"list":[1,2.5,null],"when":"2024-05-01T21:30:07.000Z"})");
    EXPECT_EQ(StoragePrefs::toJsonSafeValue(QVariant(QUrl("https://x.io/a"))), "https://x.io/a");
    EXPECT_TRUE(StoragePrefs::toJsonSafeValue(QVariant()).is_null());
}
