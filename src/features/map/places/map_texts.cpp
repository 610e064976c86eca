#include "features/map/places/map_texts.h"

#include <QLocale>

namespace qh {

namespace {
// The decimal stays even when it is zero: 2.0 gives "2.0".
QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

QString verbOf(const QString &activity) {
    if (activity == u"walking") return QStringLiteral("Walked");
    if (activity == u"running") return QStringLiteral("Ran");
    if (activity == u"cycling" || activity == u"on_bicycle") return QStringLiteral("Cycled");
    if (activity == u"in_vehicle") return QStringLiteral("Drove");
    // An empty result tells moveText() to word the move with the activity's own name.
    return {};
}

// Dates in the app's fixed English forms.
const QLocale &english() {
    static const QLocale c = QLocale::c();
    return c;
}
} // namespace

QString MapTexts::dur(qint64 minutes) {
    if (minutes < 60) return QString::number(minutes) + u'm';
    // 135 minutes split into 2 and 15, "2h 15m"; 120 leave no rest and give "2h".
    const qint64 h = minutes / 60, r = minutes % 60;
    if (r == 0) return QString::number(h) + u'h';
    return QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString MapTexts::distance(qint64 meters) {
    // 999 stays "999 m" and 1000 becomes "1.0 km".
    if (meters >= 1000) return oneDecimal(double(meters) / 1000.0) + QStringLiteral(" km");
    return QString::number(meters) + QStringLiteral(" m");
}

QString MapTexts::moveText(const MapSegment &move) {
    const QString d = distance(move.distanceMeters);
    const QString verb = verbOf(move.activity);
    const bool stated = move.activityStated();
    if (!verb.isEmpty()) return stated ? verb + u' ' + d : d + QStringLiteral(", probably ") + verb.toLower();
    QString plain = move.activity;
    // Names without a verb are shown as words, so an underscore becomes a space.
    plain.replace(u'_', u' ');
    return d + (stated ? QStringLiteral(" by ") : QStringLiteral(", probably by ")) + plain;
}

QString MapTexts::timeRange(const MapSegment &segment) {
    if (!segment.start || !segment.end) return {};
    return segment.start->toString(QStringLiteral("HH:mm")) + QStringLiteral(" – ") + segment.end->toString(QStringLiteral("HH:mm"));
}

QString MapTexts::factsLine(const MapSegment &move) {
    QString line = distance(move.distanceMeters) + QStringLiteral(" in ") + dur(move.minutes);
    // 1500 m in 20 minutes is 1.5 / 0.333 = 4.5 km/h. Testing the minutes first avoids a division
    // by zero, and 0.0 leaves the speed out of the line.
    const double speed = move.minutes >= 1 && move.distanceMeters >= 1
        ? (double(move.distanceMeters) / 1000.0) / (double(move.minutes) / 60.0) : 0.0;
    if (speed > 0) line += QStringLiteral(" · ") + oneDecimal(speed) + QStringLiteral(" km/h");
    return line;
}

QString MapTexts::totalsLine(qint64 visits, qint64 totalMin) {
    QString line = QString::number(visits) + QStringLiteral(" visit") + (visits == 1 ? QString() : QStringLiteral("s"));
    // A total under an hour is left out; 150 minutes give "2.5h here".
    if (totalMin >= 60) line += QStringLiteral(" · ") + oneDecimal(double(totalMin) / 60.0) + QStringLiteral("h here");
    return line;
}

QString MapTexts::visitLength(qint64 minutes) {
    if (minutes < 60) return QString::number(minutes) + u'm';
    // Decimal hours, unlike dur(): 90 minutes give "1.5h" here and "1h 30m" there.
    return oneDecimal(double(minutes) / 60.0) + u'h';
}

QString MapTexts::dayTitle(const QDateTime &date, bool isToday) {
    if (isToday) return QStringLiteral("Today");
    return english().toString(date.date(), QStringLiteral("ddd d MMM"));
}

QString MapTexts::journalDay(const QString &day, const QDate &today) {
    // The first ten characters are enough for a full timestamp too, and give the date as written,
    // with no shift to local time. The code below runs when they are not a date.
    QDate d = QDate::fromString(day.left(10), Qt::ISODate);
    if (!d.isValid()) {
        const QDateTime t = QDateTime::fromString(day, Qt::ISODate);
        d = t.isValid() ? t.toLocalTime().date() : today;
    }
    return english().toString(d, QStringLiteral("d MMM"));
}

QString MapTexts::visitDate(const std::optional<QDateTime> &start) {
    if (!start) return QStringLiteral("—");
    return english().toString(start->date(), QStringLiteral("ddd d MMM"));
}

QString MapTexts::activityIcon(const QString &activity) {
    if (activity == u"walking") return QStringLiteral("directions_walk");
    if (activity == u"running") return QStringLiteral("directions_run");
    if (activity == u"cycling" || activity == u"on_bicycle") return QStringLiteral("directions_bike");
    if (activity == u"in_vehicle") return QStringLiteral("directions_car");
    // Shown for activities without an icon of their own. The names tested above match those in
    // verbOf(), so a new activity needs an entry in both.
    return QStringLiteral("timeline");
}

QString MapTexts::emptyMessage(bool isToday, bool recording) {
    if (!isToday) return QStringLiteral("No movement was recorded on this day.");
    if (recording) return QStringLiteral("Once you move around today, your places will appear.");
    // Promise nothing the computer is not doing.
    return QStringLiteral("This computer is not recording where you go: turn on location sharing in Settings → Your standing, "
                          "on a computer whose location service answers. Places also show here when a phone shares its track with your account.");
}

} // namespace qh
