/*
 * Reads a scene document's fields into a card and writes the card back as a map. Texts, beats and
 * the public flag throw on a wrong type, while lists and counts fall back to empty or 0. The
 * document id arrives beside the fields and also stands in for a missing "scenario_id", so it can
 * turn up under that key when the card is written. Missing optional values are written as null,
 * which the reader takes as absent.
 */
#include "core/cards/scenario_card.h"

#include <stdexcept>
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

// The keys are tried in order and the first value that is not null decides, by its type too: a
// number under the first key throws even when the second holds text.
std::optional<QString> sceneText(const Json &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const Json *v = json::member(map, key);
        if (!v || v->is_null()) continue;
        if (!v->is_string()) throw std::runtime_error(std::string("scene field \"") + key + "\" is not text");
        return QString::fromStdString(v->get<std::string>());
    }
    return std::nullopt;
}

// The map is copied whole and its inner keys are not checked. An empty map stays a value of its
// own, distinct from none.
std::optional<Json> sceneBeat(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_object()) throw std::runtime_error(std::string("scene field \"") + key + "\" is not a map");
    return *v;
}

// Items as texts (a null item as "null"); anything that is no list is empty.
QStringList sceneList(const Json &map, const char *key) {
    QStringList out;
    const Json *v = json::member(map, key);
    // A card cannot tell a missing list from an empty one; toMap writes both as an empty list.
    if (!v || !v->is_array()) return out;
    for (const Json &item : *v) out << (item.is_null() ? QStringLiteral("null") : json::text(&item));
    return out;
}

qint64 sceneCount(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (v && v->is_number_integer()) return v->get<qint64>();
    bool ok = false;
    // An absent value arrives here as empty text, which does not parse and so gives 0, as does a
    // number beyond 64 bits.
    const qint64 n = (v ? json::text(v) : QString()).toLongLong(&ok, 10);
    return ok ? n : 0;
}

std::optional<QString> sceneTime(const Json &map) {
    const Json *v = json::member(map, "creation_timestamp");
    if (!v) return std::nullopt;
    // Text is kept as it stands, without a check that it is a time.
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    // A stored database time is not text; a server's serialised one is a plain map.
    if (v->is_object() && !v->contains("__timestamp")) return platform::text::isoLocal(platform::now());
    // Null, numbers, lists and tagged times end here as none, so this field does not make the read
    // fail.
    return std::nullopt;
}

Json sceneOrNull(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(); }

Json sceneListJson(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list) out.push_back(s.toStdString());
    return out;
}

} // namespace

ScenarioCard ScenarioCard::fromMap(const Json &fields, const QString &documentId) {
    ScenarioCard s;
    s.id = documentId;
    s.title = sceneText(fields, {"title"});
    s.description = sceneText(fields, {"description"});
    s.picture = sceneText(fields, {"picture"});
    s.tags = sceneList(fields, "tags");
    s.creatorId = sceneText(fields, {"creatorId", "creator_id"});
    // Document "s1" without a "scenario_id" gets "s1". An empty "scenario_id" stays empty, because
    // value_or replaces only a missing one.
    s.scenarioId = sceneText(fields, {"scenario_id"}).value_or(documentId);
    s.creationTimestamp = sceneTime(fields);
    s.likes = sceneCount(fields, "likes");
    s.interactionCount = sceneCount(fields, "interaction_count");
    // Absent or null keeps the default of false; any other value that is not a boolean stops the
    // read.
    if (const Json *p = json::member(fields, "isPublic"); p && !p->is_null()) {
        if (!p->is_boolean()) throw std::runtime_error("scene field \"isPublic\" is not a boolean");
        s.isPublic = p->get<bool>();
    }
    s.characters = sceneList(fields, "characters");
    s.challenges = sceneList(fields, "challenges");
    s.goals = sceneList(fields, "goals");
    s.intro = sceneBeat(fields, "intro");
    s.climax = sceneBeat(fields, "climax");
    s.tension = sceneBeat(fields, "tension");
    s.resolution = sceneBeat(fields, "resolution");
    s.setting = sceneText(fields, {"setting"});
    s.summary = sceneText(fields, {"summary"});
    s.playerRoles = sceneList(fields, "player_roles");
    s.narrativeContext = sceneText(fields, {"narrative_context"});
    s.aiMessage = sceneText(fields, {"ai_message"});
    s.nextUserTag = sceneText(fields, {"next_user_tag"});
    return s;
}

// The document id is not among the keys, so whoever stores the map must keep the id to hand it to
// fromMap again.
Json ScenarioCard::toMap() const {
    // A missing beat becomes null, which sceneBeat reads back as none.
    auto beat = [](const std::optional<Json> &b) { return b ? *b : Json(); };
    Json out = Json::object();
    out["title"] = sceneOrNull(title);
    out["description"] = sceneOrNull(description);
    out["characters"] = sceneListJson(characters);
    out["challenges"] = sceneListJson(challenges);
    out["goals"] = sceneListJson(goals);
    out["intro"] = beat(intro);
    out["climax"] = beat(climax);
    out["tension"] = beat(tension);
    out["resolution"] = beat(resolution);
    out["setting"] = sceneOrNull(setting);
    out["summary"] = sceneOrNull(summary);
    out["player_roles"] = sceneListJson(playerRoles);
    out["narrative_context"] = sceneOrNull(narrativeContext);
    out["ai_message"] = sceneOrNull(aiMessage);
    out["likes"] = likes;
    out["interaction_count"] = interactionCount;
    out["picture"] = sceneOrNull(picture);
    out["scenario_id"] = sceneOrNull(scenarioId);
    // A time that sceneTime filled in with the current moment goes out as that text, so reading
    // this map again keeps it instead of taking a new moment.
    out["creation_timestamp"] = sceneOrNull(creationTimestamp);
    out["next_user_tag"] = sceneOrNull(nextUserTag);
    out["creatorId"] = sceneOrNull(creatorId);
    out["tags"] = sceneListJson(tags);
    out["isPublic"] = isPublic;
    return out;
}

// A missing title shows as the word null.
QString ScenarioCard::toString() const {
    return QStringLiteral("ScenarioCard(id: %1, title: %2, interactionCount: %3)")
        .arg(id, title.value_or(QStringLiteral("null")))
        .arg(interactionCount);
}

// Blanks are trimmed only for the test and kept in the result: the entries " a ", "  " and ""
// leave just " a ". Order and duplicates stay.
QStringList ScenarioCard::filled(const QStringList &items) {
    QStringList out;
    for (const QString &item : items)
        if (!item.trimmed().isEmpty()) out << item;
    return out;
}

} // namespace qh
