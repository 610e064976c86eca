#pragma once
#include <optional>
#include "features/map/places/map_place.h"

namespace qh {

// A journal entry shown on the map, with where it was written when that is known.
class MapJournal {
public:
    QString id;
    QString day;
    QString title;
    QString excerpt;
    std::optional<QString> picture;
    std::optional<MapPlace> pin;

    static MapJournal fromJson(const Json &map);
};

} // namespace qh
