#pragma once
#include <QList>
#include "features/map/places/map_journal.h"
#include "features/map/places/map_segment.h"

namespace qh {

// One place across all days: its visits and the entries written there.
class MapPlaceDetail {
public:
    std::optional<MapPlace> place;
    QList<MapSegment> visits;  // every one read as a stay
    QList<MapJournal> placeJournals;
    bool needsName = false;

    // Throws MapReadError when a field has the wrong type.
    static MapPlaceDetail fromJson(const Json &map);
};

} // namespace qh
