#pragma once
#include <QList>
#include "features/map/places/map_segment.h"

namespace qh {

// One place of a day with its stays there and its number on the map.
class MapPlaceStays {
public:
    MapPlace place;
    QList<MapSegment> stays;
    int number = 0;
    bool revisited() const { return stays.size() >= 2; }
};

} // namespace qh
