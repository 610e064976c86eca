#pragma once
#include <QMap>
#include <QList>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// How an avatar's scheduled posts went out over a period. Read-only.
struct SchedulerAnalytics {
    int periodDays = 30;
    int postedCount = 0;
    double successRatePct = 0;
    QMap<int, int> postingByWeekday;  // 0 = Monday … 6 = Sunday
    QList<Json> bestHoursByEngagement;

    // Throws std::runtime_error when a present value has the wrong kind.
    static SchedulerAnalytics fromJson(const Json &json);

    // Count maps. A key that is not a whole number is skipped (it would otherwise overwrite
    // Monday's count); each value must be a number and is cut to an integer.
    static QMap<int, int> _toIntIntMap(const Json *value);
    static QMap<QString, int> _toStringIntMap(const Json *value);
};

} // namespace qh
