/*
 * Reads one journal entry from JSON, strict about field types but lenient about a missing picture
 * or place.
 */
#include "features/map/places/map_journal.h"

#include "platform/json_fields.h"

namespace qh {

MapJournal MapJournal::fromJson(const Json &map) {
    MapJournal j;
    j.id = map_read::text(map, "id");
    j.day = map_read::text(map, "day");
    j.title = map_read::text(map, "title");
    j.excerpt = map_read::text(map, "excerpt");
    if (const Json *p = json::present(map, "picture")) {
        if (!p->is_string()) throw MapReadError("\"picture\" is not a text");
        const QString picture = fromStd(p->get<std::string>());
        // A blank picture counts as none; otherwise the text is kept untrimmed.
        if (!picture.trimmed().isEmpty()) j.picture = picture;
    }
    // A missing pin, or one without coordinates, leaves the entry without a place.
    j.pin = MapPlace::fromJson(map_read::object(map, "pin"));
    map_read::objects(map, "emotions");  // ignored, but a non-list fails like any list
    return j;
}

} // namespace qh
