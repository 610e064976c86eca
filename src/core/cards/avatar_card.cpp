/*
 * Reads an avatar document into a record and writes it back as JSON. Absent and null fields are
 * treated alike; text, lists, scores and the online flag throw when their type is wrong, while a
 * time in an unknown form is simply left unset. The writer puts out the full set of keys, with
 * null for what is unset.
 */
#include "core/cards/avatar_card.h"

#include <QDateTime>
#include <QHash>
#include <stdexcept>
#include "platform/json_fields.h"

namespace qh {

namespace {

[[noreturn]] void wrongAvatarField(const char *key) { throw std::runtime_error(std::string("avatar field \"") + key + "\" has the wrong type"); }

std::optional<QString> avatarText(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) wrongAvatarField(key);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> avatarList(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) wrongAvatarField(key);
    QStringList out;
    for (const Json &item : *v) {
        // A single item that is not text rejects the whole document, since the error is not caught
        // here.
        if (!item.is_string()) wrongAvatarField(key);
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

// A cloud time, or ISO-8601 text; anything else none.
std::optional<platform::Timestamp> avatarTime(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v) return std::nullopt;
    // The order of the tests matters: operator[] on a const JSON object must not be used with a
    // key that is missing, so contains() comes first. A map with a second key beside the tag gives
    // no time.
    if (v->is_object() && v->size() == 1 && v->contains("__timestamp") && (*v)["__timestamp"].is_number_integer())
        return platform::Timestamp::fromMicros((*v)["__timestamp"].get<std::int64_t>());
    if (v->is_string()) {
        // Qt reads text without an offset as local time, so such a value depends on the machine's
        // time zone.
        const QDateTime at = QDateTime::fromString(QString::fromStdString(v->get<std::string>()), Qt::ISODateWithMs);
        if (at.isValid()) return platform::Timestamp::fromDateTime(at);
    }
    return std::nullopt;
}

Json avatarTextJson(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(); }

Json avatarListJson(const std::optional<QStringList> &v) {
    if (!v) return Json();
    Json out = Json::array();
    for (const QString &s : *v) out.push_back(s.toStdString());
    return out;
}

// The tagged form is used whatever the time was read from, so ISO text turns into {"__timestamp":
// …} after one round trip.
Json avatarTimeJson(const std::optional<platform::Timestamp> &t) { return t ? Json{{"__timestamp", t->micros()}} : Json(); }

} // namespace

// The id comes from the caller; an "id" inside the map is not looked at, although toJson() writes
// one.
AvatarCard AvatarCard::fromJson(const Json &map, const QString &id) {
    if (!map.is_object()) throw std::runtime_error("an avatar document needs data");
    AvatarCard c;
    c.id = id;
    // Only an absent or null name becomes "Anonymous"; an empty text stays empty.
    c.name = avatarText(map, "name").value_or(QStringLiteral("Anonymous"));
    c.imageUrl = avatarText(map, "imageUrl");
    c.description = avatarText(map, "description");
    c.userId = avatarText(map, "userId").value_or(QString());
    c.createdAt = avatarTime(map, "createdAt");
    c.updatedAt = avatarTime(map, "updatedAt");
    c.traits = avatarList(map, "traits");
    c.goals = avatarList(map, "goals");
    if (const Json *s = json::member(map, "chakraScores"); s && !s->is_null()) {
        if (!s->is_object()) wrongAvatarField("chakraScores");
        // Kept as raw JSON: that it is a map is checked, the scores in it are not.
        c.chakraScores = *s;
    }
    if (const Json *o = json::member(map, "isOnline"); o && !o->is_null()) {
        if (!o->is_boolean()) wrongAvatarField("isOnline");
        c.isOnline = o->get<bool>();
    }
    c.lastSeen = avatarTime(map, "lastSeen");
    c.creativeBrief = avatarText(map, "creative_brief");
    c.inspirationProfiles = avatarList(map, "inspirationProfiles");
    return c;
}

Json AvatarCard::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["imageUrl"] = avatarTextJson(imageUrl);
    out["description"] = avatarTextJson(description);
    out["userId"] = userId.toStdString();
    out["createdAt"] = avatarTimeJson(createdAt);
    out["updatedAt"] = avatarTimeJson(updatedAt);
    out["traits"] = avatarListJson(traits);
    out["goals"] = avatarListJson(goals);
    // Json() is null, which fromJson() reads as unset again.
    out["chakraScores"] = chakraScores ? *chakraScores : Json();
    out["isOnline"] = isOnline ? Json(*isOnline) : Json();
    out["lastSeen"] = avatarTimeJson(lastSeen);
    out["creative_brief"] = avatarTextJson(creativeBrief);
    out["inspirationProfiles"] = avatarListJson(inspirationProfiles);
    return out;
}

// Everything but the name is carried over, the id and updatedAt included.
AvatarCard AvatarCard::copyWith(const QString &newName) const {
    AvatarCard c = *this;
    c.name = newName;
    return c;
}

QString AvatarCard::toString() const { return QStringLiteral("AvatarCard(id: %1, name: %2, userId: %3)").arg(id, name, userId); }

// Built from id and userId alone, so a card renamed through copyWith() keeps its hash.
size_t qHash(const AvatarCard &card, size_t seed) { return ::qHash(card.id, seed) ^ ::qHash(card.userId, seed); }

} // namespace qh
