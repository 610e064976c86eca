#pragma once
#include <QHash>
#include <QList>
#include <QPointF>
#include "features/map/places/map_journal.h"
#include "features/map/places/map_place_stays.h"
#include "features/map/places/map_segment.h"

namespace qh {

// The server's summary of one day: stays, moves, the day's journal entries and totals.
// Derived figures are computed on each read.
class MapDay {
public:
    QString headline;
    QList<MapSegment> segments;
    QList<MapJournal> locatedJournals;
    QList<MapJournal> unlocatedJournals;
    bool tracked = false;
    qint64 distanceMeters = 0;
    qint64 activeMin = 0;

    // Throws MapReadError when a field has the wrong type.
    static MapDay fromJson(const Json &map);
    static MapDay empty() { return {}; }

    // Stays that have a place, in day order.
    QList<MapSegment> stays() const;
    // Positions of the stays as (lat, lng), leaving out one equal to the last taken.
    QList<QPointF> path() const;
    QList<QPointF> distinctPath() const;
    QHash<QString, int> placeNumbers() const;
    QList<MapPlaceStays> placeStays() const;
    int distinctPlaceCount() const { return int(placeNumbers().size()); }
    qint64 untrackedMin() const;
    // Whole minutes between a's end and b's start when more than 10, else 0.
    static qint64 gapMinutes(const MapSegment &a, const MapSegment &b);
    // Located entries pinned at this place.
    QList<MapJournal> journalsAt(const QString &placeId) const;
};

} // namespace qh
