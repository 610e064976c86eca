/*
 * Steps a repeat rule from one occurrence to the next in local calendar days, and repeats that
 * step to carry a due time beyond a given moment. A step starts from the local date of the instant
 * it is given and rebuilds the clock time from hour and minute, so seconds are dropped. An unknown
 * frequency yields no occurrence.
 */
#include "platform/time/repeat_rule.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace qh::platform {

namespace {

Timestamp atLocal(const QDate &date, const QTime &time) {
    return Timestamp::fromDateTime(QDateTime(date, time, Qt::LocalTime));
}

} // namespace

bool RepeatRule::repeats() const {
    return freq == QLatin1String("daily") || freq == QLatin1String("weekdays") || freq == QLatin1String("weekly") ||
           freq == QLatin1String("monthly");
}

std::optional<Timestamp> RepeatRule::next(Timestamp from) const {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(from.millis(), Qt::LocalTime);
    const QTime time = hasTime ? QTime(t.time().hour(), t.time().minute()) : QTime(9, 0);
    const QDate date = t.date();
    // Calendar days, never 24-hour steps: a 25-hour day would otherwise land on the same date.
    if (freq == QLatin1String("daily")) return atLocal(date.addDays(1), time);
    if (freq == QLatin1String("weekdays")) {
        for (int i = 1; i <= 7; ++i)
            if (date.addDays(i).dayOfWeek() <= 5) return atLocal(date.addDays(i), time);
        return std::nullopt;
    }
    if (freq == QLatin1String("weekly")) {
        QSet<int> targets;
        // Turns 0 = Monday into Qt's 1 = Monday and wraps other numbers: -1 becomes 6, then 7, a
        // Sunday.
        for (int d : weekdays) targets.insert(((d % 7) + 7) % 7 + 1);
        if (targets.isEmpty()) return atLocal(date.addDays(7), time);
        for (int i = 1; i <= 8; ++i)
            if (targets.contains(date.addDays(i).dayOfWeek())) return atLocal(date.addDays(i), time);
        return std::nullopt;
    }
    if (freq == QLatin1String("monthly")) {
        const QDate first = QDate(date.year(), date.month(), 1).addMonths(1);
        // A day past the month's end is clamped: 31 stepped from January gives 28 or 29 February.
        const int wanted = day.value_or(date.day());
        return atLocal(QDate(first.year(), first.month(), std::clamp(wanted, 1, first.daysInMonth())), time);
    }
    return std::nullopt;
}

std::optional<Timestamp> RepeatRule::rollPast(Timestamp due, Timestamp now) const {
    std::optional<Timestamp> occurrence = next(due);
    // An occurrence equal to now is stepped over too.
    for (int i = 0; i < RollPastSteps && occurrence && !(*occurrence > now); ++i) occurrence = next(*occurrence);
    return occurrence;
}

} // namespace qh::platform
