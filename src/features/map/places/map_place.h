#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A reply of the places server whose fields have the wrong JSON types: the whole reply fails.
class MapReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A place the server knows, with its totals over all days.
class MapPlace {
public:
    QString id;
    QString label;
    QString source;
    double lat = 0;
    double lng = 0;
    qint64 visits = 0;
    qint64 totalMin = 0;

    // No place for a missing or null object, or one without "lat" or "lng".
    static std::optional<MapPlace> fromJson(const Json *map);
    bool isNamed() const { return !label.trimmed().isEmpty(); }
    bool namedByUser() const { return source == u"user"; }
    bool samePosition(const MapPlace &o) const { return lat == o.lat && lng == o.lng; }
};

// The reading rules every places reader shares; each throws MapReadError on a wrong type.
namespace map_read {
QString text(const Json &map, const char *key);
qint64 whole(const Json &map, const char *key);
double number(const Json &map, const char *key);
bool flag(const Json &map, const char *key);
// Missing or null: nullptr; an object: it; anything else throws.
const Json *object(const Json &map, const char *key);
// Missing or null: empty; not an array: throws; entries that are no objects are skipped.
QList<const Json *> objects(const Json &map, const char *key);
} // namespace map_read

} // namespace qh
