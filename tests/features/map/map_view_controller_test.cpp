/*
 * Drives the map's controller against a fake server and checks which requests it sends as well as
 * what it shows. The selected day is shared through WorkspaceDay, so a step in one controller
 * moves the others, and loaded days are kept in a cache until something forces a reload. Tests
 * register their replies and set clock and focus before opening a controller, because opening
 * already asks for a day. Counting requests per date is how they tell a cached day from one that
 * was fetched again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include "fake_stream.h"
#include "features/loops/board/workspace_day.h"
#include "features/map/days/map_view_controller.h"
#include "services/life_track/life_track_service.h"
#include "signed_in_cloud.h"
#include "scoped_time_zone.h"

using namespace qh;
using namespace qh::test;

namespace {

const char *kDayPath = "/api/v1/life-track/map/day";

// The place id holds "/" and "?" on purpose, for the test that sends it as part of a path. The
// move has a start but no end, since the start is what a correction is sent with.
Json trackedDay(const char *headline) {
    return {{"headline", headline}, {"tracked", true},
            {"segments", {{{"kind", "stay"}, {"start", "2026-03-07T08:00:00Z"}, {"end", "2026-03-07T09:00:00Z"}, {"minutes", 60},
                           {"place", {{"id", "p/1?x"}, {"lat", 1.0}, {"lng", 2.0}}}},
                          {{"kind", "move"}, {"start", "2026-03-07T09:00:00Z"}, {"minutes", 14}, {"distance_m", 900}}}}};
}

class MapViewControllerTest : public SignedInCloudTest {
protected:
    void SetUp() override { signIn("ann"); }
    void setNow(QDate day, QTime time = QTime(12, 0)) {
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(day, time)));
    }
    // Putting the controller into the registry sets it going, and settling lets its first work
    // run. The load may still be under way on return, so tests wait for the day or for idle before
    // they look at it.
    std::shared_ptr<MapViewController> open() {
        auto c = std::make_shared<MapViewController>();
        platform::Registry::instance().put(c, platform::PutOptions{.tag = QStringLiteral("map_test")});
        settle();
        return c;
    }
    // Goes by the date in the query, since requests for all days share one path.
    int dayRequests(const QString &key) {
        int n = 0;
        for (const RecordedRequest &r : server.requestsTo("GET", kDayPath))
            if (r.query.queryItemValue("date") == key) ++n;
        return n;
    }
    // Gives false when the wait runs out, so its result has to be asserted.
    bool idle(MapViewController &c) { return waitUntil([&] { return !c.loading(); }); }
};

// Walks 7, 6, 7, 6, 7 March. The 7th loads once and is then taken from the cache; the 6th fails
// and must not be kept, so its second visit sends a second request.
TEST_F(MapViewControllerTest, ALoadedDayIsKeptAndAFailedOneAskedAgain) {
    setNow(QDate(2026, 3, 10));
    WorkspaceDay::to()->focus(QDate(2026, 3, 7));
    server.on("GET", kDayPath).whereQuery("date", "2026-03-07").replyJson(200, trackedDay("Out and about"));
    server.on("GET", kDayPath).whereQuery("date", "2026-03-06").reply(500, R"({"detail":"down"})");
    auto c = open();
    ASSERT_TRUE(waitUntil([&] { return c->day().headline == "Out and about"; }));
    EXPECT_EQ(c->error(), "");
    EXPECT_FALSE(c->isToday());
    EXPECT_EQ(c->dayTitle(), "Sat 7 Mar");

    c->stepDay(-1);
    ASSERT_TRUE(waitUntil([&] { return c->error() == MapViewController::LoadError; }));
    EXPECT_FALSE(c->day().tracked) << "a failed load shows the empty day";
    EXPECT_EQ(WorkspaceDay::to()->focusedDay(), QDate(2026, 3, 6)) << "the shared day follows";

    c->stepDay(1);
    ASSERT_TRUE(waitUntil([&] { return c->day().headline == "Out and about"; }));
    c->stepDay(-1);
    ASSERT_TRUE(waitUntil([&] { return dayRequests("2026-03-06") == 2; })) << "a failed day is asked for again";
    ASSERT_TRUE(idle(*c));
    c->stepDay(1);
    // Nothing is expected to happen here, so there is nothing to wait for; settling gives an
    // unwanted request the chance to show up before the count.
    settle();
    EXPECT_EQ(dayRequests("2026-03-07"), 1) << "a loaded day comes from the cache";
    EXPECT_EQ(c->day().headline, "Out and about");
}

// The empty today's message follows the life track: the map hears when recording starts or stops.
TEST_F(MapViewControllerTest, TheEmptyTodayFollowsWhetherThisComputerRecords) {
    setNow(QDate(2026, 3, 10));
    server.on("GET", kDayPath).replyJson(200, Json{{"tracked", false}});
    LifeTrackService &track = LifeTrackService::instance();
    // The service is one shared instance, so whatever it holds is dropped first and the test
    // starts with this computer not recording.
    track.forgetPerson();
    auto c = open();
    ASSERT_TRUE(idle(*c));
    ASSERT_TRUE(c->isToday());
    const auto message = [&] { return c->summary().value("emptyMessage").toString(); };
    EXPECT_TRUE(message().startsWith("This computer is not recording where you go")) << message().toStdString();
    // Counting starts after the first load, so the signals from opening the map are not in it.
    int told = 0;
    QObject::connect(c.get(), &MapViewController::dayChanged, [&] { ++told; });

    server.on("GET", "/api/v1/life-track/prefs")
        .replyJson(200, {{"granularity", "balanced"}, {"client", {{"collect", true}, {"sample_interval_s", 300}}}});
    // The task runs to its end here, so the signal must have arrived by the next line. Exactly one
    // is expected for one change.
    runTask(track.refreshPrefs());
    EXPECT_EQ(told, 1) << "the map was not told that this computer now records";
    EXPECT_EQ(message(), "Once you move around today, your places will appear.");

    // Forgetting the person also ends recording, and the map hears of it at once, without a wait.
    track.forgetPerson();
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(message().startsWith("This computer is not recording where you go")) << message().toStdString();
}

TEST_F(MapViewControllerTest, StepsByCalendarDaysAcrossClockChangesAndNeverPastToday) {
    qh::test::ScopedTimeZone zone("America/New_York");  // clocks went forward on 8 March 2026
    server.on("GET", kDayPath).replyJson(200, Json{{"tracked", false}});
    // The zone must be in place before this, because setNow takes its time as local time.
    setNow(QDate(2026, 3, 9), QTime(10, 0));
    WorkspaceDay::to()->focus(QDate(2026, 3, 9));
    auto c = open();
    ASSERT_TRUE(idle(*c));
    EXPECT_TRUE(c->isToday());
    EXPECT_EQ(c->dayTitle(), "Today");
    // The day is already today, so this step must leave the date as it was.
    c->stepDay(1);
    settle();
    EXPECT_EQ(MapViewController::dayKey(c->date()), "2026-03-09") << "no step past today";
    const char *back[] = {"2026-03-08", "2026-03-07", "2026-03-06"};
    // 8 March had 23 hours in this zone. Taking 24 hours from midnight on the 9th would land at
    // 23:00 on the 7th and skip the 8th, so steps have to count calendar days.
    for (const char *key : back) {
        c->stepDay(-1);
        ASSERT_TRUE(idle(*c));
        EXPECT_EQ(MapViewController::dayKey(c->date()), key);
    }
    for (const char *key : {"2026-03-07", "2026-03-08", "2026-03-09"}) {
        c->stepDay(1);
        ASSERT_TRUE(idle(*c));
        EXPECT_EQ(MapViewController::dayKey(c->date()), key);
    }
    EXPECT_EQ(MapViewController::dayKey(QDate(2024, 11, 9)), "2024-11-09");
}

TEST_F(MapViewControllerTest, TheOtherScreensDayFollowsTheSharedFocus) {
    setNow(QDate(2026, 3, 10));
    server.on("GET", kDayPath).replyJson(200, Json{{"tracked", false}});
    auto first = open();
    auto second = std::make_shared<MapViewController>();
    // A tag of its own lets the second controller stand in the registry beside the first.
    platform::Registry::instance().put(second, platform::PutOptions{.tag = QStringLiteral("map_other")});
    ASSERT_TRUE(idle(*first));
    ASSERT_TRUE(idle(*second));
    // One call may step several days: 10 − 2 is the 8th. The second controller is never called; it
    // gets there through the shared focus.
    first->stepDay(-2);
    ASSERT_TRUE(waitUntil([&] { return MapViewController::dayKey(second->date()) == "2026-03-08"; }));
    EXPECT_EQ(MapViewController::dayKey(first->date()), "2026-03-08");
    // Both loads are let finish, so none is still running when the test ends.
    ASSERT_TRUE(waitUntil([&] { return !first->loading() && !second->loading(); }));
}

// The reply for the 8th is held back while the 9th answers at once, so the older answer arrives
// last. It must not replace the day on screen.
TEST_F(MapViewControllerTest, AnAnswerForADayNoLongerSelectedIsDropped) {
    setNow(QDate(2026, 3, 10));
    WorkspaceDay::to()->focus(QDate(2026, 3, 8));
    server.on("GET", kDayPath).whereQuery("date", "2026-03-08")
        .stream(FakeStream().hold().raw(dumpJson(trackedDay("Old day"))).contentType("application/json"));
    server.on("GET", kDayPath).whereQuery("date", "2026-03-09").replyJson(200, trackedDay("New day"));
    auto c = open();
    c->stepDay(1);
    ASSERT_TRUE(waitUntil([&] { return c->day().headline == "New day"; }));
    // The old request has to reach the server before the release, or there would be no held answer
    // to let go.
    ASSERT_TRUE(waitUntil([&] { return dayRequests("2026-03-08") == 1; }));
    server.release();
    // The late answer is still worth keeping: it goes into the cache under its own date, though it
    // is not shown.
    ASSERT_TRUE(waitUntil([&] { return c->isCached("2026-03-08"); }));
    settle();
    EXPECT_EQ(c->day().headline, "New day");
    EXPECT_FALSE(c->loading());
}

TEST_F(MapViewControllerTest, CorrectionsAndNamesAreSentThenEveryDayIsAskedForAgain) {
    setNow(QDate(2026, 3, 10));
    WorkspaceDay::to()->focus(QDate(2026, 3, 7));
    server.on("GET", kDayPath).replyJson(200, trackedDay("Day"));
    server.on("GET", "/api/v1/life-track/map/place/{id}").replyJson(200, Json{{"place", {{"id", "p/1?x"}, {"lat", 1}, {"lng", 2}}}});
    auto &correct = server.on("POST", "/api/v1/life-track/activity/correct").reply(200, "{}");
    auto c = open();
    ASSERT_TRUE(waitUntil([&] { return c->day().segments.size() == 2; }));
    // A copy, because the reload after a correction replaces the day this segment came from.
    const MapSegment moveSegment = c->day().segments[1];

    // A blank activity and a segment without a start are both refused before anything is sent,
    // which is why the hit count stays at 0.
    EXPECT_FALSE(runTask(c->correctActivity(moveSegment, "   ")));
    MapSegment noStart = moveSegment;
    noStart.startRaw.clear();
    EXPECT_FALSE(runTask(c->correctActivity(noStart, "bus")));
    EXPECT_EQ(correct.hits(), 0);

    EXPECT_TRUE(runTask(c->correctActivity(moveSegment, "  bus ")));
    const QList<RecordedRequest> corrections = server.requestsTo("POST", "/api/v1/life-track/activity/correct");
    ASSERT_EQ(corrections.size(), 1);
    const Json sent = corrections.first().json();
    // The activity is trimmed, and the start goes out exactly as the server wrote it, so it can be
    // matched to the same move.
    EXPECT_EQ(sent, (Json{{"day", "2026-03-07"}, {"start", "2026-03-07T09:00:00Z"}, {"activity", "bus"}, {"distance_m", 900}, {"minutes", 14}}));
    // One request came from opening and one from the correction; without force the cached day
    // would have been used.
    EXPECT_EQ(dayRequests("2026-03-07"), 2) << "reloaded with force";

    // The place id holds "/" and "?": it travels as one encoded segment.
    auto &name = server.on("POST", "/api/v1/life-track/places/{id}/name").reply(200, "{}");
    EXPECT_FALSE(runTask(c->namePlace("p/1?x", "  ")));
    EXPECT_EQ(name.hits(), 0);
    runTask(c->openPlace("p/1?x"));
    // Recorded paths are decoded, so the id's own slash shows up in them; the list is therefore
    // gathered by prefix.
    QList<RecordedRequest> placeAsks;
    for (const RecordedRequest &r : server.requests())
        if (r.path.startsWith("/api/v1/life-track/map/place/")) placeAsks << r;
    ASSERT_FALSE(placeAsks.isEmpty());
    const RecordedRequest placeAsk = placeAsks.last();
    EXPECT_EQ(placeAsk.path, "/api/v1/life-track/map/place/p/1?x");
    // An empty query shows that the "?" in the id was encoded and did not cut the path short.
    EXPECT_TRUE(placeAsk.query.isEmpty());
    // Counted before the naming, so the one extra request can only be the place being opened
    // again.
    const int placeAsksBefore = int(server.requestsTo("GET", "/api/v1/life-track/map/place/{id}").size());
    // With the place closed, the selection and detail checked at the end must come from namePlace
    // itself.
    c->closePlace();
    EXPECT_TRUE(runTask(c->namePlace("p1", " Home ")));
    EXPECT_EQ(name.hits(), 1);
    const QList<RecordedRequest> names = server.requestsTo("POST", "/api/v1/life-track/places/{id}/name");
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.first().json(), (Json{{"label", "Home"}}));
    // The third request for this day: opening, the correction, and now the new name, which may
    // change how the day reads.
    EXPECT_EQ(dayRequests("2026-03-07"), 3);
    EXPECT_EQ(int(server.requestsTo("GET", "/api/v1/life-track/map/place/{id}").size()), placeAsksBefore + 1) << "the place opens again";
    EXPECT_EQ(c->selectedPlaceId(), "p1");
    ASSERT_TRUE(c->placeDetail().has_value());
}

TEST_F(MapViewControllerTest, ARefusedOrFailedNameEndsTheSaveSoTheNextOneIsSent) {
    setNow(QDate(2026, 3, 10));
    WorkspaceDay::to()->focus(QDate(2026, 3, 7));
    server.on("GET", kDayPath).replyJson(200, trackedDay("Day"));
    server.on("GET", "/api/v1/life-track/map/place/{id}").replyJson(200, Json{{"place", {{"id", "p1"}, {"lat", 1}, {"lng", 2}}}});
    auto c = open();
    // nameOpenPlace takes no id, so a place has to be open before it is called.
    runTask(c->openPlace("p1"));
    auto &name = server.on("POST", "/api/v1/life-track/places/{id}/name").replyJson(422, {{"detail", "no"}});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        c->nameOpenPlace("Home");
        // The flag is up as soon as the call returns, before any reply; that is what lets a second
        // submit be turned away.
        EXPECT_TRUE(c->nameSaving());
        ASSERT_TRUE(waitUntil([&] { return !c->nameSaving(); })) << "attempt " << attempt;
        EXPECT_EQ(name.hits(), attempt) << "a later submit is sent, not ignored";
    }
    server.on("POST", "/api/v1/life-track/places/{id}/name").reply(200, "{}");
    c->nameOpenPlace("Home");
    c->nameOpenPlace("Home again");  // ignored while the first one saves
    ASSERT_TRUE(waitUntil([&] { return !c->nameSaving(); }));
    // Two refused attempts and one accepted make 3; a fourth would mean that "Home again" was sent
    // too.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/life-track/places/{id}/name").size(), 3);
}

} // namespace
