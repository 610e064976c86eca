/*
 * Checks the location routes: a person turns sharing on, sends timed fixes, and reads back days
 * cut into stays and moves whose places and activities they can correct. Points count only after
 * sharing is enabled, so a test that needs a day enables it before posting morning(). The get()
 * and post() helpers check the status themselves and send the token member, which a test replaces
 * to act as someone else. The last test calls the distance and activity arithmetic without a
 * server.
 */
#include "server_fixture.h"

#include <QUrlQuery>
#include "server/life_track/life_track_day.h"

using namespace qh;
using namespace qh::test;

namespace {

const QDate kDay(2026, 5, 1);

// A fix at a local time of the test day.
Json fix(int h, int m, double lat, double lng) {
    // Seconds are added to local midnight, so minutes may run past 59: fix(9, 80) gives 9 * 3600 +
    // 80 * 60 = 37200 seconds, which is 10:20. The time is then sent as UTC.
    const QDateTime at = QDateTime(kDay, QTime(0, 0)).addSecs(h * 3600 + m * 60);
    return {{"t", toStd(at.toUTC().toString(Qt::ISODateWithMs))}, {"lat", lat}, {"lng", lng}, {"acc_m", 12.0}};
}

// Home 08:00–09:00, a 1.5 km walk east, the gym 09:20–10:20.
Json morning() {
    // Makes 13 fixes at home, 3 on the way and 13 at the gym, 29 in all, one each five minutes. A
    // walking step of 0.0035 degrees is about 371 metres at this latitude, or some 4.5 km/h.
    Json points = Json::array();
    for (int m = 0; m <= 60; m += 5) points.push_back(fix(8, m, 17.3850, 78.4867));
    for (int step = 1; step < 4; ++step) points.push_back(fix(9, step * 5, 17.3850, 78.4867 + 0.0035 * step));
    for (int m = 20; m <= 80; m += 5) points.push_back(fix(9, m, 17.3850, 78.5008));
    return points;
}

class LifeTrackEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        token = idTokenFor("ann");
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a wrong
    // status the body is still parsed and returned, so the test goes on.
    Json get(const QString &path, int status = 200) {
        const auto r = call("GET", path, {}, token);
        EXPECT_EQ(r.status, status) << path.toStdString() << ": " << r.body.toStdString();
        return parseJson(r.body);
    }
    Json post(const QString &path, const Json &body, int status = 200) {
        const auto r = call("POST", path, dumpJson(body), token);
        EXPECT_EQ(r.status, status) << path.toStdString() << ": " << r.body.toStdString();
        return parseJson(r.body);
    }
    QString token;
};

TEST_F(LifeTrackEndpointsTest, SharingStartsOffAndPointsCountOnlyOnceItIsOn) {
    Json prefs = get("/api/v1/life-track/prefs");
    EXPECT_EQ(prefs["granularity"], "off");
    EXPECT_EQ(prefs["client"]["collect"], false);
    // Points sent while sharing is off are no error: the answer is 200 with none accepted. The
    // same batch is accepted in full later, so nothing of the first try was held against it.
    EXPECT_EQ(post("/api/v1/life-track/points", {{"device_id", "macos-1"}, {"points", morning()}})["accepted"], 0);

    prefs = post("/api/v1/life-track/enable", {{"granularity", "balanced"}});
    EXPECT_EQ(prefs["client"]["collect"], true);
    EXPECT_EQ(prefs["client"]["sample_interval_s"], 300);
    EXPECT_EQ(call("PUT", "/api/v1/life-track/prefs", R"({"granularity":"../x"})", token).status, 400);
    EXPECT_EQ(post("/api/v1/life-track/points", {{"device_id", "macos-1"}, {"points", morning()}})["accepted"], int(morning().size()));

    const auto off = call("PUT", "/api/v1/life-track/prefs", R"({"granularity":"off"})", token);
    EXPECT_EQ(off.status, 200);
    EXPECT_EQ(get("/api/v1/life-track/prefs")["granularity"], "off");
}

TEST_F(LifeTrackEndpointsTest, ADayIsMadeOfStaysAndMovesThatThePersonCanNameAndCorrect) {
    post("/api/v1/life-track/enable", Json::object());
    post("/api/v1/life-track/points", {{"device_id", "macos-1"}, {"points", morning()}});
    const QString key = kDay.toString(Qt::ISODate);
    Json day = get("/api/v1/life-track/map/day?date=" + key);
    ASSERT_EQ(day["segments"].size(), 3u) << day.dump();
    EXPECT_EQ(day["tracked"], true);
    EXPECT_EQ(day["segments"][0]["kind"], "stay");
    EXPECT_EQ(day["segments"][0]["minutes"], 60);
    // A reference into day, valid only until day is assigned again below. The correction has to
    // read walk before that reload, whereas home and gym are copies and stay usable after it.
    const Json &walk = day["segments"][1];
    EXPECT_EQ(walk["kind"], "move");
    EXPECT_EQ(walk["activity"], "walking");
    EXPECT_EQ(walk["activity_source"], "server");
    EXPECT_NEAR(walk["distance_m"].get<double>(), 1490, 30);
    const std::string home = day["segments"][0]["place"]["id"], gym = day["segments"][2]["place"]["id"];
    EXPECT_NE(home, gym);
    // Asking for the same day twice must give the same place id. Naming a place would not last if
    // ids were made afresh on each read.
    EXPECT_EQ(get("/api/v1/life-track/map/day?date=" + key)["segments"][0]["place"]["id"], home) << "places are kept";
    EXPECT_TRUE(get("/api/v1/life-track/map/day?date=2026-05-02")["segments"].empty());
    EXPECT_EQ(get("/api/v1/life-track/map/day?date=2026-05-02")["tracked"], false);

    Json place = get("/api/v1/life-track/map/place/" + QString::fromStdString(home));
    EXPECT_EQ(place["needs_name"], true);
    EXPECT_EQ(place["place"]["visits"], 1);
    EXPECT_EQ(place["place"]["total_min"], 60);
    post("/api/v1/life-track/places/" + QString::fromStdString(home) + "/name", {{"label", " Home "}});
    place = get("/api/v1/life-track/map/place/" + QString::fromStdString(home));
    EXPECT_EQ(place["needs_name"], false);
    EXPECT_EQ(place["place"]["label"], "Home");
    EXPECT_EQ(place["place"]["source"], "user");

    // The correction finds its move by day and start, so start is passed back just as the server
    // gave it.
    post("/api/v1/life-track/activity/correct",
         {{"day", toStd(key)}, {"start", walk["start"]}, {"activity", "running"}, {"distance_m", walk["distance_m"]}, {"minutes", walk["minutes"]}});
    day = get("/api/v1/life-track/map/day?date=" + key);
    EXPECT_EQ(day["segments"][1]["activity"], "running");
    EXPECT_EQ(day["segments"][1]["activity_source"], "user");
    EXPECT_EQ(day["segments"][0]["place"]["label"], "Home");
    EXPECT_NE(day["headline"].get<std::string>().find("Home"), std::string::npos);

    // The range spans three days, but only the one with visits is listed.
    const Json visits = get("/api/v1/life-track/visits?start=2026-04-30&end=2026-05-02");
    ASSERT_EQ(visits["days"].size(), 1u);
    EXPECT_EQ(visits["days"][0]["visits"][0]["label"], "Home");

    // Another person sees none of it.
    token = idTokenFor("bob");
    // Bob's own day is simply empty, while ann's place id is unknown under his account and gives
    // 404.
    EXPECT_TRUE(get("/api/v1/life-track/map/day?date=" + key)["segments"].empty());
    get("/api/v1/life-track/map/place/" + QString::fromStdString(home), 404);
}

TEST_F(LifeTrackEndpointsTest, MalformedAsksAreRefused) {
    // Unpadded numbers, a word, a day that does not exist and an empty value. The empty one shows
    // that a date given but blank is not treated as left out.
    const char *days[] = {"2026-5-1", "yesterday", "2026-02-30", ""};
    for (const char *d : days) get(QStringLiteral("/api/v1/life-track/map/day?date=") + d, 400);
    get("/api/v1/life-track/map/place/a.b", 400);
    get("/api/v1/life-track/visits?start=2026-01-01&end=2026-12-31", 400);
    post("/api/v1/life-track/activity/correct", {{"day", "2026-05-01"}, {"start", "x"}, {"activity", "  "}}, 400);
    post("/api/v1/life-track/places/pl_missing/name", {{"label", "Gym"}}, 404);
    Json many = Json::array();
    // The fixes are valid, so it is the batch of 501 that is refused, as too large.
    for (int i = 0; i < 501; ++i) many.push_back(fix(8, 0, 1, 1));
    post("/api/v1/life-track/points", {{"device_id", "d"}, {"points", many}}, 413);
    EXPECT_EQ(call("GET", "/api/v1/life-track/prefs").status, 401);
}

TEST(LifeTrackDay, HaversineAndSpeedGuesses) {
    // Both distances follow from a sphere of radius 6371000 metres: times pi / 180 for one degree,
    // and times pi for half the way round.
    EXPECT_NEAR(server::LifeTrackDay::distanceM(0, 0, 0, 1), 111194.93, 0.01);
    EXPECT_NEAR(server::LifeTrackDay::distanceM(0, 0, 0, 180), 20015086.8, 0.1);
    // Over 20 minutes these distances mean 4.5, 15 and 45 km/h.
    EXPECT_EQ(server::LifeTrackDay::guessActivity(1500, 20 * 60000), "walking");
    EXPECT_EQ(server::LifeTrackDay::guessActivity(5000, 20 * 60000), "cycling");
    EXPECT_EQ(server::LifeTrackDay::guessActivity(15000, 20 * 60000), "in_vehicle");
}

} // namespace
