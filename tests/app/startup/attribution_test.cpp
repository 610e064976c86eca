/*
 * Checks two startup reporters: an attribution service whose start fails without stopping the app,
 * and a timezone reporter that posts the device's zone once a user is signed in. Captured log
 * messages and the fixture's server show what was done, and a manual clock stands in for real
 * waiting.
 */
#include "message_capture.h"
#include "platform/cloud/services/analytics.h"
#include "platform/cloud/services/app_events.h"
#include "platform/time/clock.h"
#include "startup_fixture.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

using AttributionTest = StartupFixture;

TEST_F(AttributionTest, TheStartTakesItsFailurePathAndEveryEventIsSkipped) {
    cloud();
    MessageCapture capture;
    runTask(AttributionService::instance().initialize());
    EXPECT_FALSE(AttributionService::isInitialized());
    ASSERT_EQ(capture.texts().size(), 1);
    EXPECT_TRUE(capture.texts()[0].startsWith("⚠️ [Attribution] SDK init error (non-fatal): ")) << capture.texts()[0].toStdString();

    // Drop the start's error message, so the check below sees just what the skipped calls log.
    capture.messages.clear();
    runTask(AttributionService::instance().logSignUp("email"));
    runTask(AttributionService::instance().setUserId("abcdefghij"));
    runTask(AttributionService::instance().logAppOpen());
    EXPECT_TRUE(capture.texts().isEmpty()) << "skipped events log nothing";
    EXPECT_TRUE(cloud().analytics().events().isEmpty());
    EXPECT_FALSE(cloud().analytics().userId().has_value());
    EXPECT_EQ(cloud().appEvents().attempts(), 1) << "only the start reached the app-events end";
}

class TimezoneTest : public StartupFixture {
protected:
    TimezoneTest() {
        cloud();
        // The padding is deliberate: the request and the log must both carry the trimmed
        // "Europe/Berlin".
        DeviceTimezoneReporter::setZoneSourceForTesting([] { return QStringLiteral(" Europe/Berlin \n"); });
    }
    platform::ScopedManualClock clock;
};

TEST_F(TimezoneTest, ReportsTheZoneOncePerRun) {
    signIn("u1");
    // A failing answer shows that the attempt itself, not its success, uses up the run's one
    // report.
    server.on("POST", "/users/me/timezone").reply(500, "{}");
    MessageCapture capture;
    runTask(DeviceTimezoneReporter::run());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].json(), Json({{"timezone", "Europe/Berlin"}}));
    EXPECT_TRUE(server.requests()[0].header("Authorization").startsWith("Bearer "));
    EXPECT_TRUE(capture.texts().contains("[tz] reported Europe/Berlin -> 500")) << capture.texts().join('\n').toStdString();

    DeviceTimezoneReporter::start();
    runTask(DeviceTimezoneReporter::run());
    drainEvents();
    EXPECT_EQ(server.requests().size(), 1) << "a failed report is not retried in this run";
}

TEST_F(TimezoneTest, WaitsForASignInOfUpToTenMinutes) {
    server.on("POST", "/users/me/timezone").reply(200, "{}");
    Running run(DeviceTimezoneReporter::run());
    // 300 of the 600 seconds have passed, so the task must still be waiting.
    clock->advance(300s);
    drainEvents();
    EXPECT_FALSE(run.done());
    signIn("u1");
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TimezoneTest, ASignInAfterTenMinutesIsNotReported) {
    server.on("POST", "/users/me/timezone").reply(200, "{}");
    MessageCapture capture;
    Running run(DeviceTimezoneReporter::run());
    // Exactly 600 seconds already ends the wait; the limit itself is too late.
    clock->advance(600s);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_FALSE(capture.texts().filter("[tz] not reported: ").isEmpty());
    // Giving up also counts as this run's attempt, so neither the late sign-in nor a second run()
    // sends a request.
    signIn("u1");
    runTask(DeviceTimezoneReporter::run());
    drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
