/*
 * Turns a JSON map into an AvatarResult and back. Reading takes more than one spelling for several
 * keys and treats null as missing. Writing uses one snake_case spelling and leaves out optional
 * fields that hold nothing, so a written map reads back by the first spelling tried.
 */
#include "services/ai/avatar_result.h"
#include "platform/json_fields.h"
#include "services/ai/events/event_json.h"

namespace qh {

namespace {
std::optional<QString> optText(const Json *v) {
    if (!v) return std::nullopt;
    return EventJson::text(v);
}
// A whole score: a fraction rounds with halves away from zero.
std::optional<qint64> score(const Json *v) { return json::roundedInt(v); }
} // namespace

AvatarResult AvatarResult::fromJson(const Json &json) {
    using J = EventJson;
    AvatarResult a;
    a.avatarId = J::text(J::firstOf(json, {"avatar_id", "avatarId", "id"}));
    a.name = optText(J::at(json, "name")).value_or(QStringLiteral("Anonymous"));
    a.imageUrl = optText(J::firstOf(json, {"image_url", "imageUrl"}));
    a.description = optText(J::at(json, "description"));
    a.userId = optText(J::firstOf(json, {"user_id", "userId"}));
    a.matchScore = score(J::at(json, "match_score"));
    // This falls back on the result, not on presence: a "match_score" that yields no number still
    // lets "matchScore" be tried, whereas firstOf would stop at the first key that holds
    // something.
    if (!a.matchScore) a.matchScore = score(J::at(json, "matchScore"));
    a.distanceKm = J::real(J::firstOf(json, {"distance_km", "distance"}));
    if (const Json *t = J::at(json, "matching_themes"); t && t->is_array()) {
        QStringList themes;
        // A null entry becomes the empty text instead of being dropped, so the themes keep the
        // positions they had in the list.
        for (const Json &e : *t) themes << J::text(e.is_null() ? nullptr : &e);
        a.matchingThemes = themes;
    }
    return a;
}

Json AvatarResult::toJson() const {
    using J = EventJson;
    Json m = Json::object();
    m["avatar_id"] = J::std(avatarId);
    m["name"] = J::std(name);
    if (imageUrl) m["image_url"] = J::std(*imageUrl);
    if (description) m["description"] = J::std(*description);
    if (userId) m["user_id"] = J::std(*userId);
    if (matchScore) m["match_score"] = *matchScore;
    if (distanceKm) m["distance_km"] = *distanceKm;
    if (matchingThemes) m["matching_themes"] = J::list(*matchingThemes);
    return m;
}

} // namespace qh
