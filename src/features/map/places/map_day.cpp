/*
 * Reads one day from the server's JSON and derives from its segments what the map draws: points,
 * numbered places and unrecorded gaps. The place figures build on stays(), so a stay without a
 * place is missing from all of them alike, while gaps are measured between neighbouring segments
 * of any kind. Nothing derived is stored, so a changed segment list needs no refresh.
 */
#include "features/map/places/map_day.h"

#include <algorithm>

namespace qh {

// A throw from any reader abandons the whole day, so callers do not see a half-filled one. Missing
// totals leave the distance and active minutes at 0.
MapDay MapDay::fromJson(const Json &map) {
    if (!map.is_object()) throw MapReadError("a day is not an object");
    MapDay d;
    d.headline = map_read::text(map, "headline");
    for (const Json *s : map_read::objects(map, "segments")) d.segments << MapSegment::fromJson(*s);
    for (const Json *j : map_read::objects(map, "journals")) d.locatedJournals << MapJournal::fromJson(*j);
    for (const Json *j : map_read::objects(map, "journals_unlocated")) d.unlocatedJournals << MapJournal::fromJson(*j);
    d.tracked = map_read::flag(map, "tracked");
    if (const Json *totals = map_read::object(map, "totals")) {
        d.distanceMeters = map_read::whole(*totals, "distance_m");
        d.activeMin = map_read::whole(*totals, "active_min");
    }
    return d;
}

QList<MapSegment> MapDay::stays() const {
    QList<MapSegment> out;
    for (const MapSegment &s : segments)
        if (s.isStay() && s.place) out << s;
    return out;
}

QList<QPointF> MapDay::path() const {
    QList<QPointF> out;
    for (const MapSegment &s : stays()) {
        const QPointF p(s.place->lat, s.place->lng);
        // Exact equality: the same place repeats its stored coordinates.
        if (!out.isEmpty() && out.last().x() == p.x() && out.last().y() == p.y()) continue;
        out << p;
    }
    return out;
}

// Keeps the first appearance of each position: stays at A, B, A give three points in path() but
// two here.
QList<QPointF> MapDay::distinctPath() const {
    QList<QPointF> out;
    for (const QPointF &p : path()) {
        // Compares the coordinates one by one because QPointF's own == is fuzzy.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const QPointF &q) { return q.x() == p.x() && q.y() == p.y(); });
        if (!seen) out << p;
    }
    return out;
}

QHash<QString, int> MapDay::placeNumbers() const {
    QHash<QString, int> out;
    // The size is read before the insertion, so numbers start at 1 and follow first visits: A, B,
    // A gives A 1 and B 2.
    for (const MapSegment &s : stays())
        if (!out.contains(s.place->id)) out.insert(s.place->id, int(out.size()) + 1);
    return out;
}

QList<MapPlaceStays> MapDay::placeStays() const {
    const QHash<QString, int> numbers = placeNumbers();
    QList<MapPlaceStays> out;
    for (const MapSegment &s : stays()) {
        auto it = std::find_if(out.begin(), out.end(), [&](const MapPlaceStays &e) { return e.place.id == s.place->id; });
        if (it == out.end()) {
            out << MapPlaceStays{*s.place, {s}, numbers.value(s.place->id, 0)};
        } else {
            it->stays << s;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const MapPlaceStays &a, const MapPlaceStays &b) { return a.number < b.number; });
    return out;
}

// An end at 10:00:00 and a start at 10:10:59 are 659 seconds apart, which truncates to 10 and
// counts as 0; a start at 10:11:00 gives 11. Overlapping segments give a negative figure and so 0
// too.
qint64 MapDay::gapMinutes(const MapSegment &a, const MapSegment &b) {
    if (!a.end || !b.start) return 0;
    const qint64 minutes = a.end->secsTo(*b.start) / 60;  // truncates toward zero
    return minutes > 10 ? minutes : 0;
}

qint64 MapDay::untrackedMin() const {
    qint64 sum = 0;
    // Time before the first segment and after the last is not counted.
    for (qsizetype i = 1; i < segments.size(); ++i) sum += gapMinutes(segments[i - 1], segments[i]);
    return sum;
}

QList<MapJournal> MapDay::journalsAt(const QString &placeId) const {
    QList<MapJournal> out;
    for (const MapJournal &j : locatedJournals)
        if (j.pin && j.pin->id == placeId) out << j;
    return out;
}

} // namespace qh
