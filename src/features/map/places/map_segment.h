#pragma once
#include <QDateTime>
#include <optional>
#include "features/map/places/map_place.h"

namespace qh {

// One stretch of a day: a stay at a place or a move between places.
class MapSegment {
public:
    QString kind;
    std::optional<QDateTime> start;  // local time
    QString startRaw;                // as received: names the segment in a correction
    std::optional<QDateTime> end;
    qint64 minutes = 0;
    std::optional<MapPlace> place;
    qint64 distanceMeters = 0;
    QString activity;
    QString activitySource;

    static MapSegment fromJson(const Json &map);
    bool isStay() const { return kind == u"stay"; }
    bool activityFromUser() const { return activitySource == u"user"; }
    bool activityStated() const { return activitySource == u"device" || activitySource == u"user"; }

    // ISO 8601 text to local time; none when it does not parse.
    static std::optional<QDateTime> localTime(const QString &iso);
};

} // namespace qh
