/*
 * Words the times of a card for the board: how long it has waited, since when it is in its state,
 * and when it is due. Stored moments are converted to local time before a day or hour is read from
 * them, while lengths of time are counted in whole minutes between two moments. Most methods take
 * the current time as a parameter, and those where it is optional fall back to ActivityClock.
 * ClockChange is the counterpart of the counting texts: it finds when such a text next has to be
 * built again.
 */
#include "services/loops/model/card_time.h"

#include <QDateTime>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "platform/time/local_time.h"

namespace qh {

namespace {

QDateTime cardLocal(platform::Timestamp t) { return platform::localTime(t); }

// Both tables are indexed by Qt's numbers less one: month() starts at 1 for January and
// dayOfWeek() at 1 for Monday, so the order must stay.
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Whole minutes from a to b, 0 when b is before a.
std::int64_t cardMinutes(platform::Timestamp a, platform::Timestamp b) {
    // The division drops the rest, so 119 seconds count as 1 minute.
    const std::int64_t us = b.micros() - a.micros();
    return us <= 0 ? 0 : us / 60'000'000;
}

// Takes the first time that is set, in the order given. When none is set there is no result, even
// though the label is known.
std::optional<CardSince> cardSinceOf(const Loop::Time &first, const Loop::Time &second, const Loop::Time &third,
                                     const char *label) {
    for (const Loop::Time *t : {&first, &second, &third})
        if (*t) return CardSince{**t, QString::fromLatin1(label)};
    return std::nullopt;
}

} // namespace

// The first matching state decides, and a missing time does not fall through to the next: a run
// that needs a decision but has no waiting time gives no result, even if its card was also
// proposed.
std::optional<CardSince> CardTime::since(const Loop &card, std::optional<Timestamp> now) {
    const Timestamp at = now.value_or(ActivityClock::now());
    if (card.runNeedsDecision()) return cardSinceOf(card.runWaitingSince(), std::nullopt, std::nullopt, "Waiting since");
    if (card.runEndedUnfinished(at)) return cardSinceOf(card.runFinishedAt(), card.runUpdatedAt(), card.createdAt, "Stopped");
    if (card.state == QLatin1String("done")) return cardSinceOf(card.closedAt, card.runFinishedAt(), std::nullopt, "Finished");
    const QString &status = card.runStatusText();
    if (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop"))
        return cardSinceOf(card.runQueuedAt(), card.runUpdatedAt(), card.createdAt, "Queued");
    if (card.isProposed()) return cardSinceOf(card.restoredAt, card.createdAt, std::nullopt, "Suggested");
    return std::nullopt;
}

QString CardTime::waitingLine(const Loop &card, std::optional<Timestamp> now) {
    if (!card.runNeedsDecision()) return {};
    const Loop::Time since = card.runWaitingSince();
    return since ? waitingLineFrom(*since, now) : QString();
}

QString CardTime::waitingLineFrom(Timestamp since, std::optional<Timestamp> now) {
    return QStringLiteral("Waiting ") + waitedFor(since, now) + QStringLiteral(" · since ") + shortDate(since, now) +
           QStringLiteral(", ") + clock(since);
}

QString CardTime::clock(Timestamp time) {
    const QTime t = cardLocal(time).time();
    // Hours 0 and 12 both read as 12, so 00:05 is "12:05 AM" and 13:05 is "1:05 PM".
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString CardTime::dayMonth(Timestamp time, std::optional<Timestamp> now) {
    const QDate d = cardLocal(time).date();
    QString out = QStringLiteral("%1 %2").arg(d.day()).arg(QLatin1String(kMonths[d.month() - 1]));
    // Both years are taken in local time, so around New Year the year appears according to the
    // reader's calendar and not UTC.
    if (d.year() != cardLocal(now.value_or(ActivityClock::now())).date().year())
        out += QLatin1Char(' ') + QString::number(d.year());
    return out;
}

QString CardTime::shortDate(Timestamp time, std::optional<Timestamp> now) {
    const QDate d = cardLocal(time).date();
    return QLatin1String(kWeekdays[d.dayOfWeek() - 1]) + QLatin1Char(' ') + dayMonth(time, now);
}

// Each unit is rounded down: 1439 minutes are "23 h", 1440 are "1 day", and 20 days are "2 weeks".
// Weeks start at 14 days, so "1 week" is never written and the plural always fits.
QString CardTime::waitedFor(Timestamp since, std::optional<Timestamp> now) {
    const std::int64_t m = cardMinutes(since, now.value_or(ActivityClock::now()));
    if (m < 1) return QStringLiteral("under a minute");
    if (m < 60) return QStringLiteral("%1 min").arg(m);
    if (m / 60 < 24) return QStringLiteral("%1 h").arg(m / 60);
    const std::int64_t days = m / 1440;
    if (days >= 14) return QStringLiteral("%1 weeks").arg(m / 10080);
    if (days == 1) return QStringLiteral("1 day");
    return QStringLiteral("%1 days").arg(days);
}

// Unlike waitedFor, weeks start at 7 days and the count ends at 35, where the date takes over: 34
// days give "4w ago", 35 give a date such as "5 Mar".
QString CardTime::ago(Timestamp time, Timestamp now) {
    const std::int64_t m = cardMinutes(time, now);
    if (m < 1) return QStringLiteral("just now");
    if (m < 60) return QStringLiteral("%1m ago").arg(m);
    if (m / 60 < 24) return QStringLiteral("%1h ago").arg(m / 60);
    const std::int64_t days = m / 1440;
    if (days < 7) return QStringLiteral("%1d ago").arg(days);
    if (days >= 35) return dayMonth(time, now);
    return QStringLiteral("%1w ago").arg(m / 10080);
}

void ClockChange::countFrom(const std::optional<Timestamp> &since) {
    if (!since) return;
    // Every count in whole minutes moves each minute in its first hour and at most once an
    // hour after (days and weeks fall on whole hours too).
    const std::int64_t m = cardMinutes(*since, _now);
    // The next whole step is counted from `since`, not from now. At 5 minutes 30 seconds m is 5,
    // so the text changes at since + 6 minutes; at 125 minutes it changes at since + 3 hours.
    at(since->micros() + (m < 60 ? (m + 1) * 60'000'000 : (m / 60 + 1) * 3'600'000'000));
}

bool CardTime::_sameDay(Timestamp a, Timestamp b) { return cardLocal(a).date() == cardLocal(b).date(); }

QString CardTime::sinceTitle(const CardSince &since, std::optional<Timestamp> now) {
    return since.label + QLatin1Char(' ') + shortDate(since.at, now) + QStringLiteral(", ") + clock(since.at);
}

std::optional<bool> CardTime::dueLate(const Loop &card, Timestamp now) {
    if (!card.dueAt || card.isDone()) return std::nullopt;
    // A due time equal to now already counts as come.
    if (card.run && !(*card.dueAt > now)) return std::nullopt;
    return card.isOverdueForDisplayAt(now);
}

std::optional<DueChip> CardTime::due(const Loop &card, Timestamp now) {
    // Also guards the dereference below: dueLate gives a value only when dueAt is set.
    const std::optional<bool> shown = dueLate(card, now);
    if (!shown) return std::nullopt;
    const Timestamp at = *card.dueAt;
    const QString time = card.hasTime ? QStringLiteral(", ") + clock(at) : QString();
    const bool late = *shown;
    const QDate day = cardLocal(at).date();
    const QDate today = cardLocal(now).date();
    // A late card due today skips this and keeps "Today, 9:05 AM", with late set to mark it.
    if (late && day != today) return DueChip{true, QStringLiteral("Overdue · ") + shortDate(at, now) + time};
    // Days are compared by calendar date, not by hours apart: at 11:30 PM a card due at 12:15 AM
    // reads "Tomorrow".
    QString word;
    if (day == today) word = QStringLiteral("Today");
    else if (day == today.addDays(1)) word = QStringLiteral("Tomorrow");
    else if (day == today.addDays(-1)) word = QStringLiteral("Yesterday");
    else word = shortDate(at, now);
    return DueChip{late, word + time};
}

} // namespace qh
