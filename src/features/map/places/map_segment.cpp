/*
 * Reads one segment of a day from JSON and turns its two time texts into optional local times.
 */
#include "features/map/places/map_segment.h"

#include "platform/json_fields.h"

namespace qh {

std::optional<QDateTime> MapSegment::localTime(const QString &iso) {
    if (iso.isEmpty()) return std::nullopt;
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    // The shift can change the day: 23:30 UTC becomes 05:00 of the next day at UTC+05:30.
    return t.toLocalTime();
}

MapSegment MapSegment::fromJson(const Json &map) {
    MapSegment s;
    s.kind = map_read::text(map, "kind");
    // Kept apart from the parsed time, so the text survives when parsing gives none.
    s.startRaw = map_read::text(map, "start");
    s.start = localTime(s.startRaw);
    s.end = localTime(map_read::text(map, "end"));
    s.minutes = map_read::whole(map, "minutes");
    s.place = MapPlace::fromJson(map_read::object(map, "place"));
    s.distanceMeters = map_read::whole(map, "distance_m");
    s.activity = map_read::text(map, "activity");
    s.activitySource = map_read::text(map, "activity_source");
    return s;
}

} // namespace qh
