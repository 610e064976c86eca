/*
 * Checks that a point with a NaN, infinite or out-of-range coordinate fails with InvalidArgument,
 * both when written and when used as a query filter, and that the limits themselves can be stored.
 * Latitude runs from -90 to 90 and longitude from -180 to 180, both ends included.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "cloud_db_fixture.h"

namespace qh::test {
namespace {

class CloudGeoPoints : public CloudDbTest {};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_P(CloudGeoPoints, NaNAndOutOfRangeCoordinatesAreRefused) {
    // The values a millionth of a degree past a limit, 90.000001 and -180.000001, catch a check
    // that rounds or allows a tolerance.
    const GeoPoint refused[] = {{kNaN, 0},    {0, kNaN},  {kInf, 0},   {0, -kInf},
                                {90.000001, 0}, {-91, 0}, {0, 180.5}, {0, -180.000001}};
    for (const GeoPoint &g : refused) {
        const std::string name = CloudValue(g).debugString().toStdString();
        EXPECT_EQ(codeOf(db->doc("g/1").set({{"g", g}})), codes::InvalidArgument) << name;
        EXPECT_EQ(codeOf(db->collection("g").where(FieldPath("g"), "==", g).get()), codes::InvalidArgument) << name;
    }

    // Wherever the point sits in the write.
    const GeoPoint bad{100, 0};
    // Held as functions so that no write starts before the seed below exists; the two updates need
    // a document to act on.
    const std::function<QCoro::Task<>()> placements[] = {
        [&] { return db->doc("g/1").set({{"m", CloudMap{{"g", bad}}}}); },
        [&] { return db->doc("g/1").set({{"a", CloudArray{1, bad}}}); },
        [&] { return db->doc("g/1").set({{"m", CloudMap{{"g", bad}}}}, SetOptions{true}); },
        [&] { return db->doc("g/seed").update({{"p.q", bad}}); },
        [&] { return db->doc("g/seed").update({{"u", CloudValue::arrayUnion({bad})}}); },
    };
    admin->set("g/seed", {{"v", 0}});
    for (size_t i = 0; i < std::size(placements); ++i) EXPECT_EQ(codeOf(placements[i]()), codes::InvalidArgument) << i;
    EXPECT_EQ(codeOf(db->collection("g").add({{"g", bad}})), codes::InvalidArgument);
    EXPECT_EQ(admin->dump("g").size(), 1u) << "nothing but the seed was written";
}

TEST_P(CloudGeoPoints, TheWholeRangeIsKept) {
    const CloudMap doc{{"ne", GeoPoint{90, 180}}, {"sw", GeoPoint{-90, -180}}, {"zero", GeoPoint{-0.0, 0}},
                       {"near", GeoPoint{52.520008, 13.404954}}};
    run(db->doc("g/ok").set(doc));
    // Reading through a reopened database makes the comparison cover the stored form, not just
    // values held in memory.
    reopen();
    EXPECT_EQ(run(db->doc("g/ok").get()).data(), doc);
}

} // namespace
QH_CLOUD_BACKENDS(CloudGeoPoints);

} // namespace qh::test
