#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include "features/map/places/map_segment.h"

namespace qh {

// The words and numbers the places screens show, in one place so each rule has one test.
class MapTexts {
public:
    MapTexts() = delete;
    // 45m, 2h, 2h 15m.
    static QString dur(qint64 minutes);
    // 350 m, 1.5 km.
    static QString distance(qint64 meters);
    // "Walked 1.2 km", "1.2 km, probably walked", "3.4 km by bus".
    static QString moveText(const MapSegment &move);
    // "09:05 – 10:40"; empty without a start or an end.
    static QString timeRange(const MapSegment &segment);
    // "1.5 km in 20m · 4.5 km/h".
    static QString factsLine(const MapSegment &move);
    // "1 visit", "3 visits · 2.5h here".
    static QString totalsLine(qint64 visits, qint64 totalMin);
    // A visit's length: "45m", "1.5h".
    static QString visitLength(qint64 minutes);
    // The date pill's title: "Today", else "Tue 3 Dec".
    static QString dayTitle(const QDateTime &date, bool isToday);
    // A journal entry's day as "3 Dec", today standing in for a day that does not parse.
    static QString journalDay(const QString &day, const QDate &today);
    // "Wed 4 Dec", or "—" without a time.
    static QString visitDate(const std::optional<QDateTime> &start);
    // The icon name a move row shows for an activity.
    static QString activityIcon(const QString &activity);
    // recording: this computer takes fixes for the life track now.
    static QString emptyMessage(bool isToday, bool recording);
};

} // namespace qh
