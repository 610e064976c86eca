#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

enum class HealthPermission { granted, denied, unavailable };

// Averages over the baseline window.
struct HealthBaseline {
    int windowDays = 14;
    std::optional<double> restingHr, hrvSdnn, respRate, sleepHours, sleepQuality, weeklyMindfulMin;

    Json toMap() const;
    // Throws std::invalid_argument for a value of the wrong kind.
    static HealthBaseline fromMap(const Json &map);
};

// The last day or two.
struct HealthSnapshot {
    std::optional<double> restingHr, hrvSdnn, lastSleepHours, lastSleepQuality, steps, activeKcal, exerciseMin;
    std::optional<QString> lastWorkoutType;
    std::optional<double> lastWorkoutMin;
    std::optional<QDateTime> lastWorkoutAt;
    std::optional<double> hrMin, hrAvg, hrMax, spo2, respRate, mindfulMinToday;
    std::optional<int> idleHoursNow;
    std::optional<double> standMinToday;

    Json toMap() const;
    static HealthSnapshot fromMap(const Json &map);
};

struct HealthProfile {
    HealthBaseline baseline;
    HealthSnapshot recent;
    QString avatarId;
    QDateTime updatedAt;

    Json toFirestore() const;
    static HealthProfile fromMap(const Json &map);
    // Changes only when the numbers or the avatar change (not the workout's time).
    QString syncSignature() const;
    bool hasAnyData() const;

    // value × 10^decimals to the nearest whole number, ÷ 10^decimals; none for NaN or infinity.
    static std::optional<double> rounded(double value, int decimals);
};

// The kinds of samples read from a health store.
enum class HealthDataType {
    restingHeartRate, heartRateVariabilityRmssd, respiratoryRate, sleepAsleep, sleepInBed, mindfulness,
    steps, activeEnergyBurned, exerciseTime, heartRate, bloodOxygen, workout
};

// One sample as the store gives it: a number, or for a workout its activity type name.
struct HealthSample {
    HealthDataType type = HealthDataType::heartRate;
    std::optional<double> value;
    platform::Timestamp start, end;
    std::optional<QString> workoutActivity;
};
using HealthSamples = std::vector<HealthSample>;

// The windows the profile reads, all ending at now: today from local midnight, 24 h, 48 h, 14 days.
struct HealthWindows {
    platform::Timestamp now, today, last24h, last48h, baseline;
    static HealthWindows at(platform::Timestamp now);
};

// What the snapshot reads, each list already limited to its window.
struct RecentSamples {
    HealthSamples restingHr48h, hrv48h, asleep24h, inBed24h, stepsToday, activeKcalToday, exerciseToday,
        heartRateToday, spo248h, respRate48h, workouts48h;
};

// What the baseline reads over its 14 days.
struct BaselineSamples {
    HealthSamples restingHr, hrv, respRate, asleep, inBed, mindful;
};

namespace health {
std::optional<double> sum(const HealthSamples &samples);
std::optional<double> avg(const HealthSamples &samples);
// The value of the sample that ended last; none when it has no number.
std::optional<double> latest(const HealthSamples &samples);
// Whole minutes of each sample (truncated), summed, in hours.
double asleepHours(const HealthSamples &samples);
qint64 wholeMinutes(const HealthSample &sample);
HealthSnapshot computeRecent(const RecentSamples &s);
HealthBaseline computeBaseline(const BaselineSamples &s);
} // namespace health

} // namespace qh
