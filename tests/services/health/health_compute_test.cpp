/*
 * Covers the health figures from single reading functions up to the cached profile of
 * HealthService. Samples are built by hand at times relative to a manual clock, then go through
 * computeRecent for the snapshot and computeBaseline for the two-week averages. Missing data stays
 * absent and does not become zero, which many checks rely on. The refresh test puts a counting
 * store behind the service to tell a fresh computation from a cached answer. The service, the
 * preferences box and the registry are shared by the whole process, so tests that change them also
 * clean up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include "base/api/home_controller_port.h"
#include "fake_signed_in_user.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/health/health_service.h"

using namespace qh;
using platform::Timestamp;
using T = HealthDataType;

namespace {

// One minute in microseconds, the unit all timestamps here are shifted by.
constexpr qint64 Min = 60'000'000;

// A time the given number of minutes after local midnight of the clock's day.
Timestamp today(const HealthWindows &w, qint64 minutes) { return Timestamp::fromMicros(w.today.micros() + minutes * Min); }
Timestamp ago(Timestamp now, qint64 minutes) { return Timestamp::fromMicros(now.micros() - minutes * Min); }

HealthSample num(double v, Timestamp start, Timestamp end, T type = T::heartRate) { return HealthSample{type, v, start, end, {}}; }
// A sample without a number, as sleep, workouts and mindfulness have. Its meaning lies in the time
// between start and end.
HealthSample span(Timestamp start, Timestamp end, T type = T::sleepAsleep) { return HealthSample{type, std::nullopt, start, end, {}}; }

TEST(HealthCompute, ReadingFunctionsDropNonNumbersAndTakeTheLastEnded) {
    const Timestamp t0 = Timestamp::fromMillis(1'780'000'000'000);
    const auto at = [&](qint64 m) { return Timestamp::fromMicros(t0.micros() + m * Min); };
    // Without samples a sum is absent and not 0, whereas asleepHours answers a plain 0.0.
    EXPECT_EQ(health::sum({}), std::nullopt);
    EXPECT_EQ(health::avg({span(at(0), at(1))}), std::nullopt) << "no numbers, no mean";
    EXPECT_EQ(health::latest({}), std::nullopt);
    EXPECT_EQ(health::asleepHours({}), 0.0);

    const HealthSamples mixed = {num(10, at(0), at(5)), span(at(1), at(9)), num(20, at(2), at(3))};
    EXPECT_EQ(health::sum(mixed), 30.0);
    // The mean divides by the two samples that hold numbers, not by all three: 30 / 2.
    EXPECT_EQ(health::avg(mixed), 15.0);
    // The sample without a number ends at minute 9, after the others. latest picks the sample
    // first and reads its value afterwards, so it does not fall back to 10 or 20.
    EXPECT_EQ(health::latest(mixed), std::nullopt) << "the last ended has no number";
    // Samples 1 and 3 both end at minute 9. A later one must end strictly later to replace the one
    // before, so 1 stays, though 2 started last.
    EXPECT_EQ(health::latest({num(1, at(0), at(9)), num(2, at(5), at(6)), num(3, at(1), at(9))}), 1.0)
        << "by end time, not by start or place; the first of equal ends";

    // Whole minutes of each sample, truncated before summing: 89 s + 89 s is two minutes, not 2.97.
    const auto secs = [&](qint64 s) { return Timestamp::fromMicros(t0.micros() + s * 1'000'000); };
    EXPECT_DOUBLE_EQ(health::asleepHours({span(secs(0), secs(89)), span(secs(100), secs(189))}), 2.0 / 60.0);
    EXPECT_DOUBLE_EQ(health::asleepHours({span(at(0), at(450))}), 7.5);
}

TEST(HealthCompute, WindowsStartAtLocalMidnightAndReachBackFromNow) {
    // Half an hour past midnight, today is only 30 minutes long while the other windows reach into
    // earlier days. That keeps the two kinds of window apart.
    platform::ScopedManualClock clock(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(0, 30))));
    const HealthWindows w = HealthWindows::at(platform::now());
    EXPECT_EQ(w.today.toDateTime().toLocalTime(), QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
    // These windows are exact lengths of elapsed time and not calendar days, so a change to or
    // from summer time inside them does not alter them.
    EXPECT_EQ(w.now.micros() - w.last24h.micros(), 86'400'000'000LL);
    EXPECT_EQ(w.now.micros() - w.last48h.micros(), 172'800'000'000LL);
    EXPECT_EQ(w.now.micros() - w.baseline.micros(), 14 * 86'400'000'000LL);
}

TEST(HealthCompute, AnEmptyStoreGivesAnEmptyProfile) {
    const HealthSnapshot r = health::computeRecent({});
    const HealthBaseline b = health::computeBaseline({});
    // Absent values write no key, so an empty snapshot is an empty map. The baseline still writes
    // windowDays, which hasAnyData does not take for data.
    EXPECT_TRUE(r.toMap().empty()) << r.toMap().dump();
    EXPECT_EQ(b.toMap(), Json::parse(R"({"windowDays":14})"));
    HealthProfile p{b, r, {}, QDateTime::currentDateTime()};
    EXPECT_FALSE(p.hasAnyData());
}

TEST(HealthCompute, TheSnapshotTakesTheLatestWorkoutAndTodaysHeartRate) {
    platform::ScopedManualClock clock(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(18, 0))));
    const HealthWindows w = HealthWindows::at(platform::now());
    const Timestamp now = w.now;
    RecentSamples s;
    // Both readings lie within 48 hours (2880 minutes), and the one that ended last gives 61.
    s.restingHr48h = {num(58, ago(now, 2000), ago(now, 1990)), num(61, ago(now, 100), ago(now, 90))};
    // The sample without a number is left out of minimum, maximum and mean, so the mean is 246 / 3
    // = 82.
    s.heartRateToday = {num(70, today(w, 60), today(w, 61)), num(121, today(w, 300), today(w, 301)), span(today(w, 2), today(w, 3)),
                        num(55, today(w, 400), today(w, 401))};
    s.stepsToday = {num(1200, today(w, 10), today(w, 70), T::steps), num(800.5, today(w, 100), today(w, 160), T::steps)};
    // Three workouts: the one that ended last wins, though another started later and one comes later in the list.
    const auto workout = [](const char *name, Timestamp a, Timestamp b) { return HealthSample{T::workout, std::nullopt, a, b, QString::fromLatin1(name)}; };
    // Half a minute after the 300-minute mark, so the workout lasts 239.5 minutes and the
    // truncation to 239 shows.
    const Timestamp longStart = Timestamp::fromMicros(ago(now, 300).micros() + 30'000'000);
    s.workouts48h = {workout("RUNNING", ago(now, 120), ago(now, 100)), workout("TRADITIONAL_STRENGTH_TRAINING", longStart, ago(now, 60)),
                     workout("YOGA", ago(now, 2500), ago(now, 2400))};
    // Asleep from 1000 to 580 minutes ago is 420 minutes, or 7 hours. The time in bed below is 480
    // minutes, which makes the quality 0.875.
    s.asleep24h = {span(ago(now, 1000), ago(now, 580))};
    s.inBed24h = {span(ago(now, 1030), ago(now, 550), T::sleepInBed)};

    const HealthSnapshot r = health::computeRecent(s);
    EXPECT_EQ(r.restingHr, 61.0);
    EXPECT_EQ(r.hrMin, 55.0);
    EXPECT_EQ(r.hrMax, 121.0);
    EXPECT_DOUBLE_EQ(*r.hrAvg, (70 + 121 + 55) / 3.0);
    EXPECT_EQ(r.steps, 2000.5);
    EXPECT_EQ(r.activeKcal, std::nullopt);
    // The activity name is put in lower case, with its underscores turned into spaces.
    EXPECT_EQ(r.lastWorkoutType, QStringLiteral("traditional strength training"));
    EXPECT_EQ(r.lastWorkoutMin, 239.0) << "whole minutes, truncated";
    EXPECT_EQ(r.lastWorkoutAt, longStart.toDateTime().toLocalTime());
    EXPECT_EQ(r.lastSleepHours, 7.0);
    EXPECT_DOUBLE_EQ(*r.lastSleepQuality, 420.0 / 480.0);
    // These lists were left empty, so the fields hold no value at all.
    EXPECT_FALSE(r.mindfulMinToday || r.idleHoursNow || r.standMinToday);
}

TEST(HealthCompute, SleepQualityIsClampedAndNeedsTimeInBed) {
    platform::ScopedManualClock clock;
    const Timestamp now = platform::now();
    struct Case {
        qint64 asleepMin, inBedMin;
        std::optional<double> hours, quality;
    };
    // Quality is sleep divided by time in bed: 480 / 400 would be 1.2 and is cut to 1. No sleep
    // gives absent hours but a quality of 0, because time in bed is known.
    const Case cases[] = {{420, 0, 7.0, std::nullopt},  // no time in bed: no quality, the hours still count
                          {480, 400, 8.0, 1.0},          // asleep longer than in bed is clamped to 1
                          {0, 480, std::nullopt, 0.0},   // in bed without sleep
                          {0, 0, std::nullopt, std::nullopt}};
    for (const Case &c : cases) {
        RecentSamples s;
        BaselineSamples b;
        // The same samples go to snapshot and baseline, so both must follow one rule for quality.
        // A zero in the case leaves the list empty.
        if (c.asleepMin) s.asleep24h = b.asleep = {span(ago(now, c.asleepMin), now)};
        if (c.inBedMin) s.inBed24h = b.inBed = {span(ago(now, c.inBedMin), now, T::sleepInBed)};
        const HealthSnapshot r = health::computeRecent(s);
        EXPECT_EQ(r.lastSleepHours, c.hours) << c.asleepMin << "/" << c.inBedMin;
        EXPECT_EQ(r.lastSleepQuality, c.quality) << c.asleepMin << "/" << c.inBedMin;
        EXPECT_EQ(health::computeBaseline(b).sleepQuality, c.quality) << c.asleepMin << "/" << c.inBedMin;
    }
}

TEST(HealthCompute, AWorkoutWithoutAnActivityNameStillGivesItsLengthAndStart) {
    platform::ScopedManualClock clock;
    const Timestamp now = platform::now();
    RecentSamples s;
    // The sample carries the number 12, but the length comes from its times: 45 minutes.
    s.workouts48h = {HealthSample{T::workout, 12.0, ago(now, 45), now, std::nullopt}};
    const HealthSnapshot r = health::computeRecent(s);
    EXPECT_EQ(r.lastWorkoutType, std::nullopt);
    EXPECT_EQ(r.lastWorkoutMin, 45.0);
    EXPECT_TRUE(r.lastWorkoutAt.has_value());
}

TEST(HealthCompute, TheBaselineAveragesOverFourteenDays) {
    platform::ScopedManualClock clock;
    const Timestamp now = platform::now();
    BaselineSamples b;
    b.restingHr = {num(60, ago(now, 5000), ago(now, 4999)), num(64, ago(now, 100), ago(now, 99))};
    b.respRate = {num(15.25, ago(now, 10), ago(now, 9))};
    // Each night ends a whole number of days ago with 420 minutes asleep and 480 in bed, so the
    // averages equal the figures of a single night.
    for (int night = 1; night <= 14; ++night) {
        const Timestamp end = ago(now, night * 1440);
        b.asleep.push_back(span(ago(end, 420), end));
        b.inBed.push_back(span(ago(end, 480), end, T::sleepInBed));
    }
    // The first session lasts 10 minutes 59 seconds and counts as 10, because each session is
    // truncated before adding. 10 + 20 is 30, halved for two weeks.
    b.mindful = {span(ago(now, 100), Timestamp::fromMicros(ago(now, 90).micros() + 59'000'000), T::mindfulness),
                 span(ago(now, 50), ago(now, 30), T::mindfulness)};
    const HealthBaseline r = health::computeBaseline(b);
    EXPECT_EQ(r.windowDays, 14);
    EXPECT_EQ(r.restingHr, 62.0);
    EXPECT_EQ(r.hrvSdnn, std::nullopt);
    EXPECT_EQ(r.sleepHours, 7.0);
    EXPECT_DOUBLE_EQ(*r.sleepQuality, 420.0 / 480.0);
    EXPECT_EQ(r.weeklyMindfulMin, 15.0) << "10 + 20 whole minutes over two weeks";
    // The map holds rounded values, the struct does not: 15.25 becomes 15.3 and 0.875 becomes
    // 0.88. The absent hrvSdnn has no key.
    EXPECT_EQ(r.toMap(), Json::parse(R"({"windowDays":14,"restingHr":62.0,"respRate":15.3,"sleepHours":7.0,"sleepQuality":0.88,"weeklyMindfulMin":15.0})"));
}

// A store that answers from a list, by type and window, and counts its reads.
class ListStore final : public HealthStore {
public:
    // The counter is borrowed, not owned, so it must live as long as the store.
    explicit ListStore(HealthSamples all, int *reads) : _all(std::move(all)), _reads(reads) {}
    QCoro::Task<HealthSamples> samples(HealthDataType type, Timestamp from, Timestamp to) override {
        // Counts calls and not samples, so reading an empty store still shows up.
        ++*_reads;
        HealthSamples out;
        // A sample must lie wholly inside the window. One that starts before from or ends after to
        // is left out, not cut.
        for (const HealthSample &s : _all)
            if (s.type == type && s.start >= from && s.end <= to) out.push_back(s);
        co_return out;
    }
    QCoro::Task<bool> requestRead(std::vector<HealthDataType>) override { co_return false; }

private:
    HealthSamples _all;
    int *_reads;
};

TEST(HealthCompute, RefreshReadsTheStoreAtMostEverySixHoursUnlessForced) {
    auto &box = platform::prefs::KvBox::instance();
    auto &service = HealthService::instance();
    platform::ScopedManualClock clock(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(12, 0))));
    const Timestamp now = platform::now();
    int reads = 0;

    // An empty store computes nothing to keep: none is stored and none answered.
    service.setStore(std::make_unique<ListStore>(HealthSamples{}, &reads));
    // Both the service and the box may hold a profile from before, so both are cleared. Otherwise
    // the refresh could answer with that one.
    service.forget();
    box.remove(HealthService::ProfileKey);
    box.remove(HealthService::ComputedAtKey);
    EXPECT_FALSE(test::runTask(service.refresh(true)).has_value());
    EXPECT_EQ(reads, 17) << "six baseline reads and eleven recent";
    EXPECT_FALSE(box.getJson(HealthService::ProfileKey).has_value());

    // The first steps run from 11:00 to 11:30 today. The others lie 200 hours back, more than
    // eight days, and must not be added to the 8000.
    service.setStore(std::make_unique<ListStore>(HealthSamples{num(8000, ago(now, 60), ago(now, 30), T::steps),
                                                               num(12, ago(now, 200 * 60), ago(now, 200 * 60 - 1), T::steps)},
                                                 &reads));
    reads = 0;
    // Not forced, but it reads the store all the same, since the empty computation before kept no
    // profile.
    std::optional<HealthProfile> p = test::runTask(service.refresh());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->recent.steps, 8000.0) << "steps before midnight are not today's";
    EXPECT_EQ(HealthProfile::fromMap(*box.getJson(HealthService::ProfileKey)).recent.steps, 8000.0);
    EXPECT_EQ(reads, 17);

    // The clock keeps its position between calls, so 359 minutes and then 1 more make exactly the
    // 360 of the limit. The count is cleared each time to show the reads of that call alone.
    const auto refreshAfter = [&](std::chrono::minutes m) {
        clock->advance(m);
        reads = 0;
        return test::runTask(service.refresh());
    };
    EXPECT_TRUE(refreshAfter(std::chrono::minutes(359)).has_value());
    EXPECT_EQ(reads, 0) << "5 h 59 min answers the cached profile";
    EXPECT_TRUE(refreshAfter(std::chrono::minutes(1)).has_value());
    EXPECT_EQ(reads, 17) << "6 h recomputes";

    // A later empty computation keeps the earlier profile.
    service.setStore(std::make_unique<ListStore>(HealthSamples{}, &reads));
    // Being forced, this does read the empty store. The answer is the profile kept from before, so
    // a run without data does not wipe good figures.
    p = test::runTask(service.refresh(true));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->recent.steps, 8000.0);

    // Also drops the last ListStore, which points at the local reads and must not stay in the
    // service after the test.
    service.setStore(nullptr);
    // The kept profile is not answered here, unlike with a store that is merely empty.
    EXPECT_FALSE(test::runTask(service.refresh(true)).has_value()) << "no store: none";
    EXPECT_EQ(test::runTask(service.requestAuthorization()), HealthPermission::unavailable);
    service.forget();
    for (const char *key : {HealthService::ProfileKey, HealthService::ComputedAtKey}) box.remove(key);
}

} // namespace

namespace {

// A home controller that only knows its combined user id.
class CombinedIdHome final : public HomeControllerPort {
public:
    QString combined;
    bool hasCurrentAvatar() const override { return false; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return combined; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

} // namespace

TEST(HealthCompute, TheProfilesAvatarIsWhatFollowsThePersonsIdInTheCombinedId) {
    qh::test::FakeSignedInUser person;
    EXPECT_EQ(HealthService::currentAvatarId(), "") << "no home controller";
    auto home = std::make_shared<CombinedIdHome>();
    platform::Registry::instance().put<HomeControllerPort>(home);
    struct Case { const char *uid; const char *combined; const char *avatar; };
    // Everything after the uid and the first "_" is the avatar, further underscores included:
    // "ann_work_2" gives "work_2".
    const Case cases[] = {
        {"ann", "ann_work", "work"},
        {"ann", "ann_work_2", "work_2"},
        {"ann", "ann", ""},
        {"ann", "bob_work", ""},   // another person's id
        {"ann", "annie_work", ""},  // the uid must be followed by "_"
        {"", "_work", ""},          // signed out
    };
    for (const Case &c : cases) {
        if (*c.uid) person.signIn(c.uid);
        else person.signOut();
        // The registry was given the same shared object, so changing it here changes what the
        // service reads.
        home->combined = c.combined;
        EXPECT_EQ(HealthService::currentAvatarId(), c.avatar) << c.combined;
    }
    // Takes the controller out again, so that later tests in this process start with none
    // registered.
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}
