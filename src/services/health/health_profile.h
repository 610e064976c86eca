#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include "platform/json.h"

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

} // namespace qh
