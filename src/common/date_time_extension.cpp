/*
 * Turns timestamps into English display text in local time. timeAgo goes by the time elapsed,
 * while chatClockTime compares calendar days and years.
 */
#include "common/date_time_extension.h"

#include <QDateTime>
#include <QLocale>

#include "platform/time/clock.h"

namespace qh {

namespace {
QDateTime local(platform::Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime); }

QString plural(qint64 n, const char *unit) {
    return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

QString DateTimeExtension::timeAgo(platform::Timestamp time) { return timeAgo(time, platform::now()); }

QString DateTimeExtension::timeAgo(platform::Timestamp time, platform::Timestamp now) {
    // A time later than now gives a negative difference, passes no test below and reads "Just
    // now".
    const std::int64_t diffUs = now.micros() - time.micros();
    const std::int64_t hours = diffUs / 3'600'000'000LL;  // truncated towards zero
    const std::int64_t minutes = diffUs / 60'000'000LL;
    // 23 h 59 min still counts as 23 hours; from 24 hours on the date is shown. The C locale keeps
    // month names English whatever the system language.
    if (hours > 23) return QLocale::c().toString(local(time), QStringLiteral("MMM d, yyyy"));
    if (hours >= 1) return plural(hours, "hour");
    if (minutes >= 1) return plural(minutes, "minute");
    return QStringLiteral("Just now");
}

QString chatClockTime(platform::Timestamp time) {
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime at = local(time);
    // Days are compared by date: a message from 11:50 PM read at 12:10 AM already carries its
    // date.
    const QDate today = local(platform::now()).date();
    const int hour = at.time().hour();
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const QString clock = QStringLiteral("%1:%2 %3")
                              .arg(hour12)
                              .arg(at.time().minute(), 2, 10, QLatin1Char('0'))
                              .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    const QDate date = at.date();
    if (date == today) return clock;
    QString out = QStringLiteral("%1 %2").arg(QLatin1String(kMonths[date.month() - 1])).arg(date.day());
    if (date.year() != today.year()) out += QStringLiteral(", %1").arg(date.year());
    return out + QStringLiteral(", ") + clock;
}

} // namespace qh
