/*
 * Checks how the server's JSON becomes a day or a place, and how those are put into words. The
 * builders at the top make replies that the tests pass through the fromJson readers; the derived
 * values, such as path, place numbers, gaps and texts, are then read from the result. Reading is
 * strict about some types and lenient about others, and the tests fix where that border lies.
 */
#include <gtest/gtest.h>

#include "features/map/places/map_day.h"
#include "features/map/places/map_place_detail.h"
#include "features/map/places/map_texts.h"

using namespace qh;

namespace {

Json place(const char *id, double lat, double lng, const char *label = "") {
    return {{"id", id}, {"label", label}, {"lat", lat}, {"lng", lng}, {"visits", 3}, {"total_min", 150}};
}

// The minutes are not worked out from start and end: they stay at 30 unless given, even for a stay
// of an hour.
Json stay(const Json &p, const char *start, const char *end, int minutes = 30) {
    return {{"kind", "stay"}, {"start", start}, {"end", end}, {"minutes", minutes}, {"place", p}};
}

// The duration is fixed at 12 minutes, so a test that depends on another length must set it after
// reading.
Json move(const char *start, const char *end, int meters, const char *activity, const char *source) {
    return {{"kind", "move"}, {"start", start}, {"end", end}, {"minutes", 12}, {"distance_m", meters},
            {"activity", activity}, {"activity_source", source}};
}

TEST(MapDayModel, StaysAtAABAMakeOnePathAndNumberEachPlaceOnce) {
    const Json a = place("A", 17.4, 78.4, "Home"), b = place("B", 17.5, 78.5);
    // Without a latitude the place cannot be put on the map, so C must vanish from stays, path and
    // numbering while its segment stays in the list.
    Json noLat = place("C", 0, 0);
    noLat.erase("lat");
    const Json day{{"headline", "A quiet day"}, {"tracked", true},
                   {"segments", {stay(a, "2026-05-01T06:00:00Z", "2026-05-01T07:00:00Z"),
                                 stay(a, "2026-05-01T07:00:00Z", "2026-05-01T08:00:00Z"),
                                 move("2026-05-01T08:00:00Z", "2026-05-01T08:12:00Z", 1500, "walking", "device"),
                                 stay(b, "2026-05-01T08:12:00Z", "2026-05-01T09:00:00Z"),
                                 stay(noLat, "2026-05-01T09:00:00Z", "2026-05-01T09:30:00Z"),
                                 stay(a, "2026-05-01T09:30:00Z", "2026-05-01T10:00:00Z")}},
                   {"totals", {{"distance_m", 12345.9}, {"active_min", 40}}}};
    const MapDay d = MapDay::fromJson(day);
    EXPECT_EQ(d.segments.size(), 6);
    EXPECT_EQ(d.stays().size(), 4) << "the stay whose place lacks lat is not a stay with a place";
    // Neighbouring stays at one place fold into a single point, but a later return adds a new one.
    // A, A, B, A therefore gives A, B, A, while distinctPath below keeps one point per place.
    const QList<QPointF> path = d.path();
    ASSERT_EQ(path.size(), 3);
    EXPECT_EQ(path[0], QPointF(17.4, 78.4));
    EXPECT_EQ(path[1], QPointF(17.5, 78.5));
    EXPECT_EQ(path[2], QPointF(17.4, 78.4));
    EXPECT_EQ(d.distinctPath().size(), 2);
    // Numbers start at 1 and follow the first visit, so coming back to A does not give it a new
    // one.
    EXPECT_EQ(d.placeNumbers().value("A"), 1);
    EXPECT_EQ(d.placeNumbers().value("B"), 2);
    EXPECT_FALSE(d.placeNumbers().contains("C"));
    const QList<MapPlaceStays> places = d.placeStays();
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].place.id, "A");
    // Grouping goes by place and not by order: the two stays in the morning and the later return
    // all count under A.
    EXPECT_EQ(places[0].stays.size(), 3);
    EXPECT_TRUE(places[0].revisited());
    EXPECT_FALSE(places[1].revisited());
    EXPECT_EQ(d.distanceMeters, 12345) << "truncated";
    EXPECT_EQ(d.distinctPlaceCount(), 2);
}

// A gap is cut to whole minutes and counts from above ten: 10:00 gives 0, while 11:59 gives 11.
// Overlapping stays and a missing end give 0 as well, so no gap is ever negative here.
TEST(MapDayModel, GapsCountOnlyAboveTenMinutes) {
    const Json a = place("A", 1, 1);
    struct Case {
        const char *end, *nextStart;
        qint64 gap;
    };
    const Case cases[] = {{"2026-05-01T09:00:00Z", "2026-05-01T09:10:00Z", 0},
                          {"2026-05-01T09:00:00Z", "2026-05-01T09:11:00Z", 11},
                          {"2026-05-01T09:00:00Z", "2026-05-01T09:11:59Z", 11},
                          {"2026-05-01T09:30:00Z", "2026-05-01T09:00:00Z", 0},  // overlap
                          {"", "2026-05-01T12:00:00Z", 0}};
    for (const Case &c : cases) {
        const MapDay d = MapDay::fromJson({{"segments", {stay(a, "2026-05-01T08:00:00Z", c.end), stay(a, c.nextStart, "2026-05-01T13:00:00Z")}}});
        EXPECT_EQ(MapDay::gapMinutes(d.segments[0], d.segments[1]), c.gap) << c.end << " → " << c.nextStart;
        // With just two segments there is one gap, so the day's untracked time must equal it.
        EXPECT_EQ(d.untrackedMin(), c.gap);
    }
}

// The first list holds values whose type cannot be accepted, such as text where a number belongs;
// one of them anywhere rejects the reply as a whole. The second part holds odd values that are
// read loosely instead, so one strange entry there does not cost the user the day.
TEST(MapDayModel, WrongTypesFailTheWholeReplyWhileLooseValuesFollowTheirRules) {
    const char *bad[] = {
        R"({"segments": {}})",
        R"({"totals": 3})",
        R"({"segments": [{"kind": "stay", "minutes": "5"}]})",
        R"({"segments": [{"kind": "stay", "place": "home"}]})",
        R"({"journals": [{"id": "j", "picture": 5}]})",
        R"({"journals": [{"id": "j", "emotions": "calm"}]})",
        R"({"journals_unlocated": "none"})",
        R"({"totals": {"distance_m": "12"}})",
    };
    for (const char *text : bad) EXPECT_THROW(MapDay::fromJson(parseJson(text)), MapReadError) << text;

    // Numbers are taken as text for the headline and the id, null stands for an absent value, and
    // the bare 3 among the segments is passed over.
    const MapDay d = MapDay::fromJson(parseJson(R"({"tracked": 1, "headline": 12, "segments": [3, {"kind": "stay",
        "start": "not a time", "place": {"id": 7, "lat": 1, "lng": 2, "source": "user"}}],
        "journals": [{"id": "j", "picture": "  ", "emotions": null, "pin": null}]})"));
    EXPECT_FALSE(d.tracked) << "only the literal true";
    EXPECT_EQ(d.headline, "12");
    ASSERT_EQ(d.segments.size(), 1) << "a non-object entry is skipped";
    EXPECT_FALSE(d.segments[0].start.has_value());
    // The text as received is kept beside the parsed time, so an unreadable start is still at
    // hand.
    EXPECT_EQ(d.segments[0].startRaw, "not a time");
    EXPECT_EQ(d.segments[0].place->id, "7");
    EXPECT_TRUE(d.segments[0].place->namedByUser());
    EXPECT_FALSE(d.locatedJournals[0].picture.has_value()) << "blank picture is none";
    EXPECT_EQ(MapDay::empty().tracked, false);
}

TEST(MapDayModel, APlaceDetailReadsEveryVisitAsAStay) {
    const Json body{{"place", place("P", 1, 2, "Gym")}, {"needs_name", true},
                    {"visits", {move("2026-05-01T08:00:00Z", "2026-05-01T09:00:00Z", 10, "walking", "user")}},
                    {"journals", {{{"id", "j1"}, {"day", "2026-05-01"}, {"title", "Run"}}}}};
    const MapPlaceDetail d = MapPlaceDetail::fromJson(body);
    ASSERT_EQ(d.visits.size(), 1);
    // The visit was built by move, so its JSON says "move"; reading it as part of a place makes it
    // a stay regardless.
    EXPECT_TRUE(d.visits[0].isStay());
    EXPECT_TRUE(d.needsName);
    EXPECT_EQ(d.place->label, "Gym");
    EXPECT_EQ(d.placeJournals[0].title, "Run");
    // A list where the place object belongs is a wrong type, and fails here just as it does for a
    // day.
    EXPECT_THROW(MapPlaceDetail::fromJson(parseJson(R"({"place": []})")), MapReadError);
}

TEST(MapTexts, DurationsDistancesAndMoves) {
    // Whole hours drop the minutes: 120 is "2h", while 135 is 2 × 60 + 15 and reads "2h 15m".
    const std::pair<qint64, const char *> durs[] = {{45, "45m"}, {59, "59m"}, {60, "1h"}, {61, "1h 1m"}, {120, "2h"}, {135, "2h 15m"}};
    for (const auto &[m, text] : durs) EXPECT_EQ(MapTexts::dur(m), text);
    EXPECT_EQ(MapTexts::distance(999), "999 m");
    EXPECT_EQ(MapTexts::distance(1500), "1.5 km");

    struct MoveCase {
        int meters;
        const char *activity, *source, *text;
    };
    // The source decides how sure the sentence sounds. "device" and "user" are stated plainly,
    // "server" and an empty source get "probably". Walking and cycling have verbs of their own,
    // and an activity without special wording is named with its underscore turned into a space.
    const MoveCase moves[] = {{1500, "walking", "device", "Walked 1.5 km"},
                              {800, "in_vehicle", "server", "800 m, probably drove"},
                              {3400, "bus", "user", "3.4 km by bus"},
                              {3400, "night_bus", "", "3.4 km, probably by night bus"},
                              {1200, "on_bicycle", "user", "Cycled 1.2 km"}};
    for (const MoveCase &c : moves) {
        const MapSegment s = MapSegment::fromJson(move("2026-05-01T08:00:00Z", "2026-05-01T08:20:00Z", c.meters, c.activity, c.source));
        EXPECT_EQ(MapTexts::moveText(s), c.text);
    }
    MapSegment walk = MapSegment::fromJson(move("", "", 1500, "walking", "device"));
    // Replaces the builder's 12 minutes so that the speed comes out even: 1.5 km in a third of an
    // hour is 4.5 km/h.
    walk.minutes = 20;
    EXPECT_EQ(MapTexts::factsLine(walk), "1.5 km in 20m · 4.5 km/h");
    // An empty today promises places only while this computer records them.
    EXPECT_EQ(MapTexts::emptyMessage(true, true), "Once you move around today, your places will appear.");
    EXPECT_TRUE(MapTexts::emptyMessage(true, false).startsWith("This computer is not recording where you go"));
    EXPECT_EQ(MapTexts::emptyMessage(false, true), "No movement was recorded on this day.");
    walk.distanceMeters = 350;
    // No speed can be worked out from zero minutes, so that part of the line is left off.
    walk.minutes = 0;
    EXPECT_EQ(MapTexts::factsLine(walk), "350 m in 0m");
    // The walk was built with empty start and end, and without times there is no range to show.
    EXPECT_EQ(MapTexts::timeRange(walk), "");

    // Under an hour in total the time is left out and the visits stand alone; 150 minutes shows as
    // 150 / 60 = 2.5h.
    EXPECT_EQ(MapTexts::totalsLine(1, 59), "1 visit");
    EXPECT_EQ(MapTexts::totalsLine(4, 150), "4 visits · 2.5h here");
    EXPECT_EQ(MapTexts::visitLength(90), "1.5h");
    // From an hour upwards a visit is written with one decimal, so 60 gives "1.0h" here where dur
    // gives "1h".
    EXPECT_EQ(MapTexts::visitLength(60), "1.0h");
    EXPECT_EQ(MapTexts::visitLength(59), "59m");
    // The text's own date wins when it can be read; otherwise the date passed in is used. The year
    // is not shown even when the two differ.
    EXPECT_EQ(MapTexts::journalDay("not a date", QDate(2026, 12, 18)), "18 Dec");
    EXPECT_EQ(MapTexts::journalDay("2024-11-09", QDate(2026, 12, 18)), "9 Nov");
}

} // namespace
