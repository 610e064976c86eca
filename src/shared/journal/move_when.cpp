/*
 * Turns the current time into preset due times and edits a pick without changing the original. The
 * functions hold no state: the caller passes in now, and each edit returns a new pick.
 * firstChoice() compares labels by exact text with the list from choices(), so a label reworded in
 * one must be reworded in the other. Times stay local until toBody() converts the due time to UTC
 * for the request.
 */
#include "shared/journal/move_when.h"

#include <QLocale>
#include <QTimeZone>

namespace qh {

QVariantMap MoveWhenPick::toBody() const {
    return {{QStringLiteral("due_at"), dueAt.toUTC().toString(Qt::ISODateWithMs)}, {QStringLiteral("has_time"), hasTime}};
}

namespace MoveWhenSheet {

namespace {

QDateTime at(const QDate &date, int hour, int minute = 0) { return QDateTime(date, QTime(hour, minute)); }

} // namespace

QList<MoveWhenChoice> choices(const QDateTime &now) {
    QList<MoveWhenChoice> out;
    // An hour on, seconds dropped, minutes rounded up to a multiple of five.
    QDateTime hour = now.addSecs(3600);
    hour = QDateTime(hour.date(), QTime(hour.time().hour(), hour.time().minute()));
    // With now at 10:12 the sum is 11:12, and (5 - 2) % 5 adds 3 minutes for 11:15. The outer % 5
    // leaves 11:15 as it is instead of adding 5. addSecs carries past the hour, so 11:58 becomes
    // 12:00.
    hour = hour.addSecs(60 * ((5 - hour.time().minute() % 5) % 5));
    out.append({QStringLiteral("In an hour"), hour});
    const QDate today = now.date();
    if (now.time().hour() < 17) out.append({QStringLiteral("Later today"), at(today, 18)});
    // From 17:00 until just before 20:30 this is offered without "Later today".
    if (now < at(today, 20, 30)) out.append({QStringLiteral("Tonight"), at(today, 21)});
    out.append({QStringLiteral("Tomorrow"), at(today.addDays(1), 9)});
    out.append({QStringLiteral("Next week"), at(today.addDays(7), 9)});
    return out;
}

QString firstChoice(const std::optional<QString> &hint, const QList<MoveWhenChoice> &choices) {
    const QString h = hint.value_or(QString()).trimmed().toLower();
    QString preferred = QStringLiteral("Later today");
    if (h == QLatin1String("now")) preferred = QStringLiteral("In an hour");
    else if (h == QLatin1String("tonight")) preferred = QStringLiteral("Tonight");
    else if (h == QLatin1String("tomorrow")) preferred = QStringLiteral("Tomorrow");
    const auto offered = [&](const QString &label) {
        return std::any_of(choices.begin(), choices.end(), [&](const MoveWhenChoice &c) { return c.label == label; });
    };
    if (offered(preferred)) return preferred;
    if (offered(QStringLiteral("Tonight"))) return QStringLiteral("Tonight");
    return QStringLiteral("Tomorrow");
}

QString timeText(const QDateTime &at) { return QLocale().toString(at.time(), QStringLiteral("h:mm AP")).toLower(); }

QString dateText(const QDate &date) { return QLocale().toString(date, QStringLiteral("ddd d MMM")); }

QString describe(const MoveWhenPick &pick, const QDateTime &now) {
    // Counts calendar dates, not spans of 24 hours: from 23:50 to 00:10 is one day, "Tomorrow". A
    // past date gives a negative count and is written out.
    const qint64 days = now.date().daysTo(pick.rings().date());
    const QString day = days == 0 ? QStringLiteral("Today") : days == 1 ? QStringLiteral("Tomorrow") : dateText(pick.rings().date());
    return day + QStringLiteral(", ") + timeText(pick.rings());
}

bool gone(const MoveWhenPick &pick, const QDateTime &now) { return pick.rings() <= now.addSecs(60); }

MoveWhenPick withDate(const MoveWhenPick &pick, const QDate &date, const QDateTime &now) {
    MoveWhenPick out = pick;
    // At 14:20 this gives 15:00. At 23:20 it gives 00:00 of the next day, so the result's date can
    // differ from the one chosen.
    if (date == now.date()) out.dueAt = at(now.date(), now.time().hour()).addSecs(3600);
    else out.dueAt = at(date, pick.dueAt.time().hour(), pick.dueAt.time().minute());
    out.hasTime = true;
    return out;
}

MoveWhenPick withTime(const MoveWhenPick &pick, int hour, int minute) {
    MoveWhenPick out = pick;
    out.dueAt = at(pick.dueAt.date(), hour, minute);
    out.hasTime = true;
    return out;
}

} // namespace MoveWhenSheet

} // namespace qh
