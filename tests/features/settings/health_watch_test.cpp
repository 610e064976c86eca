/*
 * Tests how health numbers are rounded, displayed, stored and synced, and how adding a watch face
 * reports its result. The health service, the local key-value box and the channel handlers are
 * shared by the whole process, so tests that change them put them back at the end. A profile
 * travels as a map to the box and to the cloud, and a text signature built from its numbers
 * decides whether a sync writes anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "features/settings/health_controller.h"
#include "features/settings/settings_controller.h"
#include "platform/prefs/kv_box.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"
#include "signed_in_cloud.h"
#include "services/health/health_service.h"
#include "services/watch/watch_services.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(HealthProfileRules, WrittenNumbersKeepTheirDecimalsAndNothingNonFinite) {
    HealthSnapshot s;
    // Each field has its own precision: 72.46 is rounded to a whole 72.0, 0.8765 to 0.88 and 15.25
    // to 15.3. The infinite and NaN values are left out altogether, as JSON has no way to write
    // them.
    s.restingHr = 72.46;
    s.lastSleepQuality = 0.8765;
    s.respRate = 15.25;
    s.steps = std::numeric_limits<double>::infinity();
    s.hrMax = std::nan("");
    const Json m = s.toMap();
    EXPECT_EQ(m.dump(), R"({"restingHr":72.0,"lastSleepQuality":0.88,"respRate":15.3})");
    // Even a rounded whole number must stay a floating-point value, so that it is written as 72.0
    // and not as 72.
    EXPECT_TRUE(m.at("restingHr").is_number_float());

    HealthProfile p;
    EXPECT_FALSE(p.hasAnyData()) << "windowDays alone is no data";
    p.recent.steps = 10;
    EXPECT_TRUE(p.hasAnyData());
}

TEST(HealthProfileRules, TheSignatureIgnoresTheWorkoutTimeAndReadsFailOnWrongKinds) {
    HealthProfile p;
    p.avatarId = "av1";
    p.baseline.sleepHours = 7;
    p.recent.lastWorkoutType = QStringLiteral("outdoor run");
    p.recent.lastWorkoutMin = 31;
    p.recent.lastWorkoutAt = QDateTime::currentDateTime();
    // The parts are the avatar id, the baseline and the recent numbers, with unset fields left
    // out. The workout time is left out as well, so moving it by an hour gives the same signature.
    const QString sig = p.syncSignature();
    EXPECT_EQ(sig, "av1|{windowDays: 14, sleepHours: 7.0}|{lastWorkoutType: outdoor run, lastWorkoutMin: 31.0}");
    p.recent.lastWorkoutAt = p.recent.lastWorkoutAt->addSecs(3600);
    EXPECT_EQ(p.syncSignature(), sig);

    const HealthProfile back = HealthProfile::fromMap(p.toFirestore());
    EXPECT_EQ(back.syncSignature(), sig);
    // Missing fields are accepted and get defaults, here a fixed old date. A field of the wrong
    // kind throws instead, so a damaged profile is not taken for an empty one.
    EXPECT_EQ(HealthProfile::fromMap(Json::object()).updatedAt, QDate(2000, 1, 1).startOfDay());
    EXPECT_THROW(HealthProfile::fromMap(Json::parse(R"({"baseline":3})")), std::invalid_argument);
    EXPECT_THROW(HealthProfile::fromMap(Json::parse(R"({"recent":{"steps":"many"}})")), std::invalid_argument);
}

TEST(HealthScreens, ValueTexts) {
    struct Case {
        std::optional<double> value;
        const char *unit;
        const char *text;
    };
    // Whole values print without decimals and others with one. In floating point 0.57 × 100 comes
    // out just below 57, so it is not whole and prints as 57.0. A missing value gives a dash
    // without its unit.
    const Case cases[] = {{0.875 * 100.0, "%", "87.5 %"}, {0.5 * 100.0, "%", "50 %"}, {0.57 * 100.0, "%", "57.0 %"},
                          {std::nullopt, "%", "—"},        {8421.0, "", "8421"},     {61.25, "bpm", "61.3 bpm"}};
    for (const Case &c : cases) EXPECT_EQ(HealthController::formatValue(c.value, c.unit), QString::fromUtf8(c.text));
}

// A store that exists but has no samples and grants no access, enough to tell "not connected" from
// "not available".
class SilentStore final : public HealthStore {
public:
    QCoro::Task<HealthSamples> samples(HealthDataType, platform::Timestamp, platform::Timestamp) override { co_return {}; }
    QCoro::Task<bool> requestRead(std::vector<HealthDataType>) override { co_return false; }
};

// Without a health store the settings list no health row and the page says once that there is
// none, with nothing to connect; with one, both offer the connection.
TEST(HealthScreens, WhatThePagesOfferFollowsWhetherThereIsAStore) {
    const struct {
        bool store;
        const char *title, *text;
    } cases[] = {{false, "Apple Health is not available on this device.", ""},
                 {true, "Apple Health isn't connected", "Connect to let your guide understand your inner state."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.store);
        // Set before the controllers are built, since what they offer depends on it. The service
        // is shared, so the store is taken out again after the loop.
        HealthService::instance().setStore(c.store ? std::make_unique<SilentStore>() : nullptr);
        HealthController health;
        EXPECT_EQ(health.available(), c.store);
        EXPECT_EQ(health.notConnectedTitle(), c.title);
        EXPECT_EQ(health.notConnectedText(), c.text);
        EXPECT_EQ(SettingsController().healthListed(), c.store);
    }
    HealthService::instance().setStore(nullptr);
}

TEST(HealthScreens, NoHealthStoreHereConnectSaysUnavailableAndAStoredProfileStillShows) {
    auto &box = platform::prefs::KvBox::instance();
    box.setBool(HealthService::ConnectedKey, true);
    HealthProfile stored;
    stored.recent.steps = 1200;
    stored.recent.lastWorkoutMin = 20;  // no type: no workout row
    box.setJson(HealthService::ProfileKey, stored.toFirestore());
    // Drops what the service holds in memory, so that it reads the profile just placed in the box.
    HealthService::instance().forget();

    HealthController health;
    ASSERT_TRUE(health.hasProfile());
    EXPECT_TRUE(health.connected());
    // Only the steps have a value, yet the other rows are listed too. The workout minutes add no
    // further row because their type is missing.
    EXPECT_EQ(health.recentRows().size(), 7);
    EXPECT_EQ(runTask(health._connect()), HealthPermission::unavailable);
    EXPECT_TRUE(box.getBool(HealthService::ConnectedKey, false)) << "an unavailable store leaves the flag alone";
    runTask(health._reload(true));
    EXPECT_TRUE(health.hasProfile()) << "a refresh without an answer keeps the profile";
    EXPECT_FALSE(health.loading());

    runTask(HealthService::instance().disconnect());
    EXPECT_FALSE(health.connected());
    // A baseline that is not an object makes the reading throw. The service has to turn that into
    // "no profile" for its callers.
    box.setJson(HealthService::ProfileKey, Json::parse(R"({"baseline":3})"));
    HealthService::instance().forget();
    EXPECT_FALSE(HealthService::instance().cached().has_value()) << "an unreadable stored profile is none";
    box.remove(HealthService::ProfileKey);
    box.remove(HealthService::ConnectedKey);
}

TEST(WatchServices, RingsAndTheWatchFaceWithoutAWatch) {
    const WatchRing a{3, 5}, b{3, 5};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (WatchRing{5, 3}));
    EXPECT_EQ(a.toString(), "WatchRing(3 of 5)");
    // No handler is installed on the channel here, so the call gets the general failure text. An
    // empty optional would mean success.
    EXPECT_EQ(runTask(WatchFaceService::addFace()), std::optional<QString>(WatchFaceService::CouldNotAdd));
}

class HealthSyncTest : public SignedInCloudTest {};

TEST_F(HealthSyncTest, CloudDocumentsAreWrittenOnlyWhenTheNumbersChange) {
    signIn("ada");
    auto &box = platform::prefs::KvBox::instance();
    HealthProfile p;
    p.avatarId = "av1";
    p.recent.steps = 4000;
    p.recent.lastWorkoutType = QStringLiteral("walk");
    p.recent.lastWorkoutAt = QDateTime(QDate(2026, 3, 4), QTime(8, 0));
    p.updatedAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
    // Writes two documents, the profile and one for the day. The day is taken from updatedAt, not
    // from today's date.
    runTask(HealthRepository::sync(p));
    const QString daily = "users/ada/health/" + HealthRepository::dateId(p.updatedAt);
    ASSERT_TRUE(admin.read("users/ada/health/profile"));
    ASSERT_TRUE(admin.read(daily));
    EXPECT_EQ(admin.read(daily)->value("date").toString(), "2026-03-04");

    // The same numbers (only the workout's time moved): nothing is written again.
    admin.remove("users/ada/health/profile");
    admin.remove(daily);
    p.recent.lastWorkoutAt = p.recent.lastWorkoutAt->addSecs(600);
    runTask(HealthRepository::sync(p));
    EXPECT_FALSE(admin.read("users/ada/health/profile"));
    EXPECT_FALSE(admin.read(daily));

    // One changed number alters the signature, and both documents are written again.
    p.recent.steps = 4500;
    runTask(HealthRepository::sync(p));
    EXPECT_TRUE(admin.read("users/ada/health/profile"));
    EXPECT_TRUE(admin.read(daily));
    box.remove(HealthRepository::SignatureKey);
    box.remove(HealthRepository::DailyKey);
}

TEST(WatchServices, AHandlerThatFailsGivesItsMessageAndOneThatAnswersFalseStillAdds) {
    // Opened under the service's own channel name, so this handler receives the service's call.
    const platform::channels::MethodChannel channel(QString::fromLatin1(WatchFaceService::Channel));
    channel.setMethodCallHandler([](const QString &, const QVariant &, platform::channels::MethodResult result) {
        result.error(QStringLiteral("no-watch"), QStringLiteral("Pair a watch first"));
    });
    EXPECT_EQ(runTask(WatchFaceService::addFace()), std::optional<QString>(QStringLiteral("Pair a watch first")));
    // Only an error counts as a failure. The answer false still gives the empty result that stands
    // for success.
    channel.setMethodCallHandler([](const QString &, const QVariant &, platform::channels::MethodResult result) { result.success(false); });
    EXPECT_EQ(runTask(WatchFaceService::addFace()), std::nullopt);
    // An empty handler clears the channel, which the test without a watch relies on if it runs
    // later.
    channel.setMethodCallHandler({});
}

} // namespace
