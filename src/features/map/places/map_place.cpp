/*
 * Holds the shared field readers for the map's JSON and the place reader built on them. A missing
 * or null field falls back to a default, while a wrong type raises MapReadError, which passes
 * through the callers here and fails the whole reply.
 */
#include "features/map/places/map_place.h"

#include <cmath>
#include "platform/json_fields.h"

namespace qh {

namespace map_read {

namespace {
// For key "lat" and kind "a number" the message reads: "lat" is not a number.
[[noreturn]] void wrong(const char *key, const char *kind) {
    throw MapReadError(std::string("\"") + key + "\" is not " + kind);
}
// Folds missing and null into nullptr, so the readers below need one test for both.
const Json *held(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? v : nullptr;
}
} // namespace

QString text(const Json &map, const char *key) { return json::text(held(map, key)); }

qint64 whole(const Json &map, const char *key) {
    const Json *v = held(map, key);
    if (!v) return 0;
    if (!v->is_number()) wrong(key, "a number");
    return json::truncatedInt(v).value_or(0);
}

double number(const Json &map, const char *key) {
    const Json *v = held(map, key);
    if (!v) return 0;
    if (!v->is_number()) wrong(key, "a number");
    return v->get<double>();
}

bool flag(const Json &map, const char *key) { return json::isTrue(map, key); }

const Json *object(const Json &map, const char *key) {
    const Json *v = held(map, key);
    if (v && !v->is_object()) wrong(key, "an object");
    return v;
}

// The pointers refer into map, which must outlive the list and stay unchanged meanwhile.
QList<const Json *> objects(const Json &map, const char *key) {
    QList<const Json *> out;
    const Json *v = held(map, key);
    if (!v) return out;
    if (!v->is_array()) wrong(key, "a list");
    for (const Json &e : *v)
        if (e.is_object()) out << &e;
    return out;
}

} // namespace map_read

std::optional<MapPlace> MapPlace::fromJson(const Json *map) {
    if (!map || map->is_null()) return std::nullopt;
    if (!map->is_object()) throw MapReadError("a place is not an object");
    const Json *lat = json::present(*map, "lat");
    const Json *lng = json::present(*map, "lng");
    // Tested before reading, since number() would turn a missing coordinate into 0 and put the
    // place at latitude or longitude 0.
    if (!lat || !lng) return std::nullopt;
    MapPlace p;
    p.id = map_read::text(*map, "id");
    p.label = map_read::text(*map, "label");
    p.source = map_read::text(*map, "source");
    p.lat = map_read::number(*map, "lat");
    p.lng = map_read::number(*map, "lng");
    p.visits = map_read::whole(*map, "visits");
    p.totalMin = map_read::whole(*map, "total_min");
    return p;
}

} // namespace qh
