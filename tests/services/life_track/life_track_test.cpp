/*
 * Checks how location fixes are sampled, buffered and uploaded, and how preferences from the
 * server steer that. The first tests call the rules directly with hand-made points and times. The
 * later ones run the service against a fake server: a fix goes through addFix into the buffer and
 * the preference store, and an upload takes it out only on a 200. Registered replies and a manual
 * clock decide the outcomes, and the buffer belongs to the person signed in, so a change of user
 * between steps matters. Switching sharing on and off and the location health check are covered
 * too.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry.h"

#include <cmath>
#include "services/life_track/life_track_buffer.h"
#include "services/life_track/life_track_prefs.h"
#include "services/life_track/life_track_service.h"
#include "services/life_track/location_sharing.h"
#include "platform/prefs/prefs.h"
#include "message_capture.h"
#include "run_task.h"
#include "services/location/location_health.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Accuracy is fixed at 10 and mocked is left unset, so two points differ in time and place alone.
TrackPoint pointAt(qint64 seconds, double lat = 0, double lng = 0) {
    return TrackPoint{Timestamp::fromMicros(seconds * 1'000'000), lat, lng, 10, std::nullopt};
}

TEST(LifeTrackRules, PrefsAreReadWithTheirClampsAndFallBackWhole) {
    // client is a number where an object belongs, so the valid granularity beside it is dropped
    // too and everything falls back to off.
    EXPECT_EQ(LifeTrackPrefs::fromJson(parseJson(R"({"granularity": "balanced", "client": 3})")).granularity, "off");
    struct Case {
        const char *client;
        qint64 minGap, every;
        int here;
    };
    // The defaults are 180, 900 and 150. A gap of 5 is raised to 30, -1 falls back to 180, and
    // 45.9 is cut to 45. A radius of 50 becomes 100 and 5000 becomes 2000, while 0 falls back to
    // 150. A zero interval and the string "60" both leave 900.
    const Case cases[] = {{R"({"flush_min_gap_s": 5})", 30, 900, 150},  {R"({"flush_min_gap_s": -1})", 180, 900, 150},
                          {R"({"flush_min_gap_s": 45.9})", 45, 900, 150}, {R"({"flush_every_s": 0})", 180, 900, 150},
                          {R"({"here_radius_m": 0})", 180, 900, 150},     {R"({"here_radius_m": 50})", 180, 900, 100},
                          {R"({"here_radius_m": 5000})", 180, 900, 2000}, {R"({"flush_every_s": "60"})", 180, 900, 150}};
    for (const Case &c : cases) {
        const LifeTrackPrefs p = LifeTrackPrefs::fromJson(parseJson(std::string(R"({"granularity": "balanced", "client": )") + c.client + "}"));
        EXPECT_EQ(p.granularity, "balanced");
        EXPECT_EQ(p.flushMinGapS, c.minGap) << c.client;
        EXPECT_EQ(p.flushEveryS, c.every) << c.client;
        EXPECT_EQ(p.hereRadiusM, c.here) << c.client;
    }
    const auto home = [](const char *h) {
        return LifeTrackPrefs::fromJson(parseJson(std::string(R"({"effective": "precise", "client": {"home": )") + h + "}}")).home;
    };
    // The limits themselves are valid: 90 and -180 pass, 90.5 does not. A latitude given as a
    // string is refused, not converted, and that drops the whole home.
    EXPECT_TRUE(home(R"({"lat": 90, "lng": -180})"));
    EXPECT_FALSE(home(R"({"lat": 90.5, "lng": 0})"));
    EXPECT_FALSE(home(R"({"lat": "1", "lng": 0})"));
    // A radius of 10 is raised to 100; it does not make the home invalid.
    EXPECT_EQ(home(R"({"lat": 1, "lng": 2, "radius_m": 10})")->radiusM, 100);
    EXPECT_EQ(LifeTrackPrefs().toString(), "LifeTrackPrefs(off, collect=false, every=nulls, flush=900s, events=false, move=0m/180s, here=150m, home=none)");
}

TEST(LifeTrackRules, UploadsFollowCountDistanceAndTime) {
    const TrackPoint last = pointAt(0, 17.385, 78.4867);
    // At this latitude a degree of longitude is about 106,120 m, so the offset clears the 50 m
    // rule used below.
    const TrackPoint far = pointAt(100, 17.385, 78.4867 + 80 / 106'120.0);  // about 80 m east
    const Timestamp flushed = Timestamp::fromMicros(0);
    const auto after = [](qint64 s) { return Timestamp::fromMicros(s * 1'000'000); };
    // The three leading numbers are the 900 s interval, the 180 s minimum gap and the 50 m
    // distance; the last argument is the number of buffered points. The point is far enough away,
    // but 100 s is short of the gap.
    EXPECT_FALSE(LifeTrackBuffer::shouldFlush(900, 180, 50, flushed, last, far, after(100), 199)) << "the 180 s gap has not passed";
    // Exactly 180 s is enough: the gap is an inclusive bound.
    EXPECT_TRUE(LifeTrackBuffer::shouldFlush(900, 180, 50, flushed, last, far, after(180), 199));
    EXPECT_FALSE(LifeTrackBuffer::shouldFlush(900, 180, 0, flushed, last, far, after(180), 199)) << "distance rule off";
    // 200 points go up after just 10 s, so the count rule does not wait for the gap, whereas 199
    // points did not go above.
    EXPECT_TRUE(LifeTrackBuffer::shouldFlush(900, 180, 0, flushed, last, far, after(10), 200));
    EXPECT_TRUE(LifeTrackBuffer::shouldFlush(900, 180, 0, std::nullopt, last, far, after(10), 1)) << "first upload of the process";
    // With the distance rule off and a single point, the interval alone triggers the upload, at
    // exactly 900 s.
    EXPECT_TRUE(LifeTrackBuffer::shouldFlush(900, 180, 0, flushed, last, far, after(900), 1));
    // An empty buffer overrides everything else, even a missing last upload.
    EXPECT_FALSE(LifeTrackBuffer::shouldFlush(900, 180, 0, std::nullopt, last, far, after(900), 0));

    // Without an interval nothing is sampled. With 60 s and no earlier sample one is due at once;
    // after a sample, 59 s is too early and 60 s is enough.
    EXPECT_FALSE(LifeTrackBuffer::shouldSample({true, std::nullopt, std::nullopt, after(0)}));
    EXPECT_TRUE(LifeTrackBuffer::shouldSample({true, 60, std::nullopt, after(0)}));
    EXPECT_FALSE(LifeTrackBuffer::shouldSample({true, 60, after(0), after(59)}));
    EXPECT_TRUE(LifeTrackBuffer::shouldSample({true, 60, after(0), after(60)}));
}

TEST(LifeTrackRules, TheBufferKeepsTheNewest5000AndCommitsItsHead) {
    LifeTrackBuffer buffer;
    // The loop runs from 0 to 5000 inclusive, so 5001 points go in and one has to leave.
    for (int i = 0; i <= 5000; ++i) buffer.add(pointAt(i));
    EXPECT_EQ(buffer.size(), 5000);
    EXPECT_EQ(buffer.peekBatch().first().t, pointAt(1).t) << "the oldest went";
    EXPECT_EQ(buffer.peekBatch().size(), 500);
    // 5000 - 4550 leaves 450. The next commit asks for 600, more than there are, and must end at 0
    // instead of failing.
    buffer.commit(4550);
    EXPECT_EQ(buffer.size(), 450);
    buffer.commit(600);
    EXPECT_EQ(buffer.size(), 0);
    // Two points share second 9; the first has latitude 0 and the second 1, so the latitude tells
    // which was chosen.
    EXPECT_EQ(LifeTrackBuffer::newestOf({pointAt(5), pointAt(9), pointAt(9, 1), pointAt(2)})->lat, 0) << "equal times: the earlier wins";

    // A mocked value of false is left out of the JSON, unlike true below. The fraction of a second
    // has six digits for 123456 microseconds but three for 123000.
    TrackPoint p{Timestamp::fromMicros(1'780'000'000'123'456), 1.5, 2, 7, false};
    EXPECT_EQ(dumpJson(p.toJson()), QByteArray(R"({"t":"2026-05-28T20:26:40.123456Z","lat":1.5,"lng":2.0,"acc_m":7.0})"));
    p.t = Timestamp::fromMicros(1'780'000'000'123'000);
    p.mocked = true;
    EXPECT_EQ(p.toJson()["t"], "2026-05-28T20:26:40.123Z");
    EXPECT_EQ(p.toJson()["mocked"], true);

    // Both distances fit a sphere with a radius of 6371 km: pi * 6371000 / 180 = 111194.93 for one
    // degree, and pi * 6371000 for half the way round.
    EXPECT_NEAR(distanceM(0, 0, 0, 1), 111194.93, 0.01);
    EXPECT_NEAR(distanceM(0, 0, 0, 180), 20015086.8, 0.1);
    // For points almost opposite each other, rounding can push the argument of a root or an
    // inverse sine out of range, and the distance would turn into NaN.
    EXPECT_FALSE(std::isnan(distanceM(89.999999999, 0, -89.999999999, 180)));
}

class LocationSharingTest : public test::SignedInCloudTest {};

TEST_F(LocationSharingTest, TurnsSharingOnAndOffOnTheServer) {
    EXPECT_EQ(test::runTask(LocationSharing::turnOn()), LocationSharingResult::failed) << "nobody signed in";
    signIn("ann");
    auto &enable = server.on("POST", "/api/v1/life-track/enable").reply(200, "{}");
    EXPECT_EQ(test::runTask(LocationSharing::turnOn()), LocationSharingResult::on);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/life-track/enable").first().json(), (Json{{"granularity", "balanced"}}));
    EXPECT_EQ(enable.hits(), 1);
    // The preferences are fetched as a follow-up that may arrive after turnOn has returned, so the
    // request is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("GET", "/api/v1/life-track/prefs").size() == 1; }))
        << "the life track asks what the server now wants";
    server.on("POST", "/api/v1/life-track/enable").reply(503, "{}");
    EXPECT_EQ(test::runTask(LocationSharing::turnOn()), LocationSharingResult::failed);
    {
        // A server that cannot be reached did not refuse: the log says which it was.
        test::MessageCapture log;
        server.on("POST", "/api/v1/life-track/enable").reply(test::FakeReply::dropConnection());
        EXPECT_EQ(test::runTask(LocationSharing::turnOn()), LocationSharingResult::failed);
        server.on("PUT", "/api/v1/life-track/prefs").reply(test::FakeReply::dropConnection());
        EXPECT_FALSE(test::runTask(LocationSharing::turnOff()));
        // The messages are joined so that the checks do not depend on their number or order. A
        // dropped connection has no status, so "HTTP 0" must not appear as if it were one.
        const QString said = log.texts().join(u'\n');
        EXPECT_TRUE(said.contains("[location-sharing] could not turn on: ")) << said.toStdString();
        EXPECT_TRUE(said.contains("[location-sharing] could not turn off: ")) << said.toStdString();
        EXPECT_FALSE(said.contains("HTTP 0")) << said.toStdString();
    }
    server.on("PUT", "/api/v1/life-track/prefs").reply(200, "{}");
    EXPECT_TRUE(test::runTask(LocationSharing::turnOff()));
    EXPECT_EQ(server.requestsTo("PUT", "/api/v1/life-track/prefs").first().json(), (Json{{"granularity", "off"}}));
    EXPECT_FALSE(test::runTask(LocationSharing::openPhoneSettings()));
}

// The service against the server: preferences with their retry, uploads that keep what a
// refusal did not take, and what is written to the preference store.
class LifeTrackServiceTest : public test::SignedInCloudTest {
protected:
    // Members are built before this body runs, so the service is constructed with nobody signed in
    // and ann signs in afterwards.
    LifeTrackServiceTest() { signIn("ann"); }
    // A bus nobody answers on: no GeoClue, so no fix, whatever the machine runs.
    LifeTrackService service{QStringLiteral("unix:path=/nonexistent/bus")};
};

TEST_F(LifeTrackServiceTest, PreferencesAreInstalledAndAFailureIsRetriedEvery120Seconds) {
    server.on("GET", "/api/v1/life-track/prefs").reply(503, "{}");
    test::runTask(service.refreshPrefs());
    EXPECT_TRUE(service.prefsFailed());
    EXPECT_EQ(service.prefs().granularity, "off");
    // The first failure leaves no retry time: the next tick asks again at once.
    server.on("GET", "/api/v1/life-track/prefs").reply(503, "{}");
    test::runTask(service._onTick());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 2);
    // The second failure does set a retry time. The clock has not moved, so the next tick sends
    // nothing even though a good reply is waiting.
    server.on("GET", "/api/v1/life-track/prefs")
        .reply(200, R"({"effective":"balanced","client":{"collect":true,"sample_interval_s":60,"flush_every_s":600}})");
    test::runTask(service._onTick());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 2) << "within 120 s of the last try";
    // Exactly 120 s is enough for the third request, which also clears the failed state.
    clock->advance(std::chrono::seconds(120));
    test::runTask(service._onTick());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 3);
    EXPECT_FALSE(service.prefsFailed());
    EXPECT_EQ(service.prefs().granularity, "balanced");
    EXPECT_EQ(service.prefs().flushEveryS, 600);
    EXPECT_TRUE(service.buffer().size() == 0) << "no GeoClue answered: no fix";
    EXPECT_FALSE(service.recording()) << "asked for fixes, but nothing answers: the map must not promise places";
}

// Start-up: the resume asks for the preferences, and the minute's tick asks again for the
// next person signed in rather than keep the last one's.
TEST_F(LifeTrackServiceTest, StartResumesAndTicksEveryMinuteForWhoeverIsSignedIn) {
    server.on("GET", "/api/v1/life-track/prefs").reply(200, R"({"effective":"approximate","client":{"collect":false}})");
    // start() works on the process-wide instance, not on the fixture's own service member, so the
    // checks below go through instance().
    LifeTrackService::start();
    ASSERT_TRUE(test::waitUntil([&] { return LifeTrackService::instance().prefs().granularity == "approximate"; }));
    // Lets any surplus request arrive first; otherwise a count of 1 could simply be read too
    // early.
    settle();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 1);
    signIn("bob");
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 1) << "nothing asks before the tick";
    clock->advance(LifeTrackService::TickEvery);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("GET", "/api/v1/life-track/prefs").size() == 2; }))
        << "the tick never ran, or kept ann's preferences for bob";
    // A second start that resumed again would show up as a third request. The clock moves just one
    // second, so the regular tick cannot be the cause.
    LifeTrackService::start();
    clock->advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/life-track/prefs").size(), 2) << "a second start is nothing";
}

// The process's service goes with its registry (a test's app, the process's end): its
// minute's timer goes with it instead of ticking into what is gone.
TEST_F(LifeTrackServiceTest, TheMinutesTickEndsWithTheService) {
    server.on("GET", "/api/v1/life-track/prefs").reply(200, R"({"effective":"approximate","client":{"collect":false}})");
    LifeTrackService::start();
    ASSERT_TRUE(test::waitUntil([&] { return LifeTrackService::instance().prefs().granularity == "approximate"; }));
    // Start-up work has to be over before nextDue is read, so that the earliest timer is the
    // minute's tick.
    settle();
    const auto tick = clock->nextDue();
    ASSERT_TRUE(tick) << "no timer for the minute's tick";
    ASSERT_TRUE(platform::Registry::instance().remove<LifeTrackService>({}, /*force=*/true));
    const auto after = clock->nextDue();
    // Other timers may remain on the clock, so a timer counts as the leftover tick only if it is
    // due at the same microsecond.
    EXPECT_FALSE(after && after->micros() == tick->micros()) << "the tick outlived its service";
}

TEST_F(LifeTrackServiceTest, AnUploadCarriesTheOldestBatchAndOnlyA200TakesIt) {
    test::runTask(service.flush());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/life-track/points").isEmpty()) << "nothing buffered: nothing sent";
    // The fixes are taken at seconds 1000, 1001 and 1002; the checks on the order of the upload
    // below rely on these times.
    for (int i = 0; i < 3; ++i) service.addFix(pointAt(1000 + i, 52.5, 13.4));
    const Json stored = Json::parse(platform::prefs::Prefs::instance().getString(LifeTrackService::BufferKey)->toStdString());
    EXPECT_EQ(stored.size(), 3u) << "every fix is persisted";

    // Any status but 200 has to keep the points. All three stay buffered and no upload time is
    // recorded, so the next flush sends them again.
    server.on("POST", "/api/v1/life-track/points").reply(201, "{}");
    test::runTask(service.flush());
    EXPECT_EQ(service.buffer().size(), 3) << "201 is no success";
    EXPECT_FALSE(service.lastFlushAt());

    server.on("POST", "/api/v1/life-track/points").reply(200, "{}");
    test::runTask(service.flush());
    EXPECT_EQ(service.buffer().size(), 0);
    EXPECT_TRUE(service.lastFlushAt());
    const auto sent = server.requestsTo("POST", "/api/v1/life-track/points");
    ASSERT_EQ(sent.size(), 2);
    // sent[0] is the upload answered with 201; sent[1] is the accepted one, with the same three
    // points, oldest first.
    const Json body = sent[1].json();
    EXPECT_EQ(body["device_id"], LifeTrackService::deviceId().toStdString());
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_FALSE(body.contains("physical"));
    ASSERT_EQ(body["points"].size(), 3u);
    EXPECT_EQ(body["points"][0], pointAt(1000, 52.5, 13.4).toJson());
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    // The stored buffer is rewritten as an empty array, not removed, so the uploaded points do not
    // come back from the store.
    EXPECT_EQ(*prefs.getString(LifeTrackService::BufferKey), "[]");
    EXPECT_TRUE(prefs.getString(LifeTrackService::LastFlushKey));
    // The newest point of the batch, second 1002, is remembered as the last one uploaded.
    EXPECT_EQ(Json::parse(prefs.getString(LifeTrackService::LastFlushedFixKey)->toStdString()), pointAt(1002, 52.5, 13.4).toJson());
}

// The service lives as long as the process: one person's fixes never go up with the next
// person's token, whether or not the sign-out dropped them.
TEST_F(LifeTrackServiceTest, FixesGoUpOnlyForThePersonTheyWereTakenFor) {
    server.on("POST", "/api/v1/life-track/points").reply(200, "{}");
    service.addFix(pointAt(1000, 52.5, 13.4));
    // ann's fix is still buffered when the user changes. The flush below must drop it: it is
    // neither sent with bob's sign-in nor kept for later.
    signIn("bob");
    test::runTask(service.flush());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/life-track/points").isEmpty()) << "ann's fix went up as bob's";
    EXPECT_EQ(service.buffer().size(), 0);

    service.addFix(pointAt(2000, 48.1, 11.5));
    test::runTask(service.flush());
    const auto sent = server.requestsTo("POST", "/api/v1/life-track/points");
    ASSERT_EQ(sent.size(), 1);
    // The body holds bob's point alone, so nothing of the dropped fix came along.
    EXPECT_EQ(sent[0].json()["points"], Json::array({pointAt(2000, 48.1, 11.5).toJson()}));

    service.addFix(pointAt(3000, 48.1, 11.5));
    // The upload above had set the last flush time, so finding it empty afterwards shows that
    // forgetting a person clears that as well as the buffer.
    service.forgetPerson();
    EXPECT_EQ(service.buffer().size(), 0);
    EXPECT_FALSE(service.lastFlushAt());
    EXPECT_FALSE(service.recording());
}

TEST_F(LifeTrackServiceTest, APauseUploadsAndTheDeviceIdStaysTheSame) {
    const QString id = LifeTrackService::deviceId();
    EXPECT_TRUE(id.startsWith("linux-")) << id.toStdString();
    EXPECT_EQ(LifeTrackService::deviceId(), id);
    service.addFix(pointAt(5));
    server.on("POST", "/api/v1/life-track/points").reply(200, "{}");
    service.didChangeAppLifecycleState(LifeTrackService::Lifecycle::Inactive);
    // Gives a wrongly started upload time to reach the server before its absence is checked.
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/life-track/points").isEmpty()) << "inactive is ignored";
    service.didChangeAppLifecycleState(LifeTrackService::Lifecycle::Paused);
    // The lifecycle call returns no task to wait on, so the end of the upload is seen by polling
    // until the buffer is empty.
    ASSERT_TRUE(test::waitUntil([&] { return service.buffer().size() == 0; }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/life-track/points").size(), 1);
}

} // namespace

// ---- location health

namespace {

TEST(LocationHealthTest, NothingIsWrongHereSoALeftoverPromptKeyIsCleared) {
    auto &prefs = qh::platform::prefs::Prefs::instance();
    // The key is set first, so its absence after the call shows that the call removed it and not
    // that it was never there.
    prefs.setString(qh::LocationHealth::PromptKey, "denied");
    qh::test::runTask(qh::LocationHealth::maybePromptOnce());
    EXPECT_FALSE(prefs.containsKey(qh::LocationHealth::PromptKey));
    EXPECT_EQ(qh::test::runTask(qh::LocationHealth::check()), qh::LocationIssue::none);
    EXPECT_FALSE(qh::test::runTask(qh::LocationHealth::openSettings(qh::LocationIssue::denied)));
    // The wording for an issue is available even though the check reports none here; for none
    // itself the text is empty.
    EXPECT_EQ(qh::LocationHealth::promptText(qh::LocationIssue::imprecise),
              "Precise location is off. Your companion supports you best with \"Use precise location\" kept on.");
    EXPECT_TRUE(qh::LocationHealth::promptText(qh::LocationIssue::none).isEmpty());
}

} // namespace
