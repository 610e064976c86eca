/*
 * Turns a time into the key and the heading of its day, both read from the time's own calendar
 * fields, so a caller who wants local days converts to local time first.
 */
#include "features/recordings/recording_days.h"

#include <QLocale>

namespace qh {

QString RecordingDays::dayKey(const QDateTime &t) {
    const QDate d = t.date();
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString RecordingDays::dayLabel(const QDateTime &t, const QDate &today) {
    // Calendar days between the two dates: a daylight-saving day is still one day.
    const qint64 n = t.date().daysTo(today);
    if (n == 0) return QStringLiteral("Today");
    if (n == 1) return QStringLiteral("Yesterday");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // With today at 2024-01-02, 2023-12-30 gives n = 3 and another year, hence "Dec 30, 2023";
    // later dates give a negative n and also end here.
    return t.date().year() == today.year() ? us.toString(t.date(), QStringLiteral("dddd, MMM d"))
                                           : us.toString(t.date(), QStringLiteral("MMM d, yyyy"));
}

} // namespace qh
