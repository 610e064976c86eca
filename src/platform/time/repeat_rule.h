#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::platform {

// When a repeating card or reminder comes round again, in local wall-clock time. The app's
// scheduler and the server's jobs both step cards with it, so both agree on every occurrence.
struct RepeatRule {
    // "none", "daily", "weekdays", "weekly" or "monthly"; anything else does not repeat.
    QString freq;
    // 0 = Monday … 6 = Sunday, for "weekly".
    QList<int> weekdays;
    // The day of the month for "monthly"; none: the day of the starting time.
    std::optional<int> day;
    // Whether the due time is a clock time; otherwise occurrences fall at 9:00.
    bool hasTime = false;

    static constexpr int RollPastSteps = 800;

    bool repeats() const;
    // The occurrence after `from`; none when the rule does not repeat.
    std::optional<Timestamp> next(Timestamp from) const;
    // The first occurrence after `due` that is after `now` (at most RollPastSteps steps).
    std::optional<Timestamp> rollPast(Timestamp due, Timestamp now) const;
};

} // namespace qh::platform
