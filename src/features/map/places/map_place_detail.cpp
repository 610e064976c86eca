/*
 * Builds a place's detail from one JSON object, handing each nested object to its own type's
 * reader.
 */
#include "features/map/places/map_place_detail.h"

namespace qh {

MapPlaceDetail MapPlaceDetail::fromJson(const Json &map) {
    if (!map.is_object()) throw MapReadError("a place detail is not an object");
    MapPlaceDetail d;
    d.place = MapPlace::fromJson(map_read::object(map, "place"));
    for (const Json *v : map_read::objects(map, "visits")) {
        Json visit = *v;
        // Set before parsing, so isStay() holds for each visit whatever kind the input gave.
        visit["kind"] = "stay";
        d.visits << MapSegment::fromJson(visit);
    }
    for (const Json *j : map_read::objects(map, "journals")) d.placeJournals << MapJournal::fromJson(*j);
    d.needsName = map_read::flag(map, "needs_name");
    return d;
}

} // namespace qh
