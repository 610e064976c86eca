/*
 * Builds a character card from a JSON map and turns it back into the map that is cached. Reading
 * goes through two small helpers, one strict for text and one lenient for counts, so a wrong type
 * in a text field stops the read while a bad count becomes 0. The cache writer uses key spellings
 * that the reader accepts, which lets a card survive the round trip. A bare picture name is stored
 * as it is and becomes an address only when asked for, with the help of the current cloud project.
 */
#include "core/cards/character_card.h"

#include <QUrl>
#include <stdexcept>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

[[noreturn]] void notText(const char *key) { throw std::runtime_error(std::string("character field \"") + key + "\" is not text"); }

// The first key whose value is not null; text or none, failing on another type.
std::optional<QString> cardText(const Json &map, std::initializer_list<const char *> keys) {
    // Key order is precedence: with "creatorId" null and "creator_id" "u1" the result is "u1", but
    // a number under "creatorId" throws before the second key is looked at. An empty string counts
    // as a value and ends the search.
    for (const char *key : keys) {
        const Json *v = json::member(map, key);
        if (!v || v->is_null()) continue;
        if (!v->is_string()) notText(key);
        return QString::fromStdString(v->get<std::string>());
    }
    return std::nullopt;
}

// A whole number from the value's text; anything that is not one reads 0.
qint64 wholeNumber(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return 0;
    if (v->is_number_integer()) return v->get<qint64>();
    // A fraction such as 3.7 is neither an integer nor text, so it reads 0. Text goes through the
    // parser: "12" gives 12, while "12.5" or a number too large for 64 bits gives 0.
    if (!v->is_string()) return 0;
    bool ok = false;
    const qint64 n = QString::fromStdString(v->get<std::string>()).toLongLong(&ok, 10);
    return ok ? n : 0;
}

Json cardOrNull(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(); }

QString cardOrNullText(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

} // namespace

CharacterCard CharacterCard::fromJson(const Json &map) {
    CharacterCard c;
    c.creatorId = cardText(map, {"creatorId", "creator_id"});
    c.id = cardText(map, {"id"}).value_or(QString());
    c.name = cardText(map, {"name"}).value_or(QStringLiteral("Unknown Character"));
    c.tagline = cardText(map, {"tagline"});
    c.category = cardText(map, {"category"}).value_or(QStringLiteral("Uncategorized"));
    c.picture = cardText(map, {"picture"});
    c.persona = cardText(map, {"persona"});
    c.backstory = cardText(map, {"backstory"});
    c.personality = cardText(map, {"personality"});
    c.about = cardText(map, {"about"});
    c.messageCount = wholeNumber(map, "message_count");
    c.greeting = cardText(map, {"greeting"});
    c.aiMessage = cardText(map, {"ai_message"});
    c.description = cardText(map, {"description"});
    c.voiceId = cardText(map, {"voice_id"});
    // Metadata of another type is dropped without an error, and its inner keys are not checked.
    if (const Json *m = json::member(map, "metadata"); m && m->is_object()) c.metadata = *m;
    c.likes = wholeNumber(map, "likes");
    c.interactionCount = wholeNumber(map, "interaction_count");
    // Absent or null keeps the default of false; the text "true" throws instead of being
    // converted.
    if (const Json *p = json::member(map, "isPublic"); p && !p->is_null()) {
        if (!p->is_boolean()) throw std::runtime_error("character field \"isPublic\" is not a boolean");
        c.isPublic = p->get<bool>();
    }
    // When both spellings are present the first wins, and it is the one toCacheJson writes.
    c.creationTimestamp = cardText(map, {"creation_timestamp", "creationTimestamp"});
    return c;
}

Json CharacterCard::toCacheJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["creatorId"] = cardOrNull(creatorId);
    out["name"] = name.toStdString();
    out["tagline"] = cardOrNull(tagline);
    out["category"] = category.toStdString();
    out["picture"] = cardOrNull(picture);
    out["persona"] = cardOrNull(persona);
    out["backstory"] = cardOrNull(backstory);
    out["personality"] = cardOrNull(personality);
    out["about"] = cardOrNull(about);
    out["message_count"] = messageCount;
    out["greeting"] = cardOrNull(greeting);
    out["ai_message"] = cardOrNull(aiMessage);
    out["description"] = cardOrNull(description);
    out["voice_id"] = cardOrNull(voiceId);
    // Null here reads back as no metadata, because fromJson takes only an object.
    out["metadata"] = metadata ? *metadata : Json();
    out["likes"] = likes;
    out["interaction_count"] = interactionCount;
    out["isPublic"] = isPublic;
    out["creation_timestamp"] = cardOrNull(creationTimestamp);
    return out;
}

QString CharacterCard::imageUrl() const {
    if (!picture || picture->isEmpty()) return {};
    if (picture->startsWith(QLatin1String("http"))) return *picture;
    auto *project = platform::cloud::CloudProject::instance();
    // Without a project the result is the same empty text as for a card without a picture.
    if (!project) return {};
    // The file name is one path segment: a name with "/" or ".." cannot reach another folder.
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(*picture));
    // The name is handed over already encoded: "a b.png" gives
    // "character_display_images/a%20b.png".
    return project->storage().publicUrlFor(QStringLiteral("character_display_images/") + name);
}

QString CharacterCard::toString() const {
    // One arg call with all four texts fills them in a single pass, so a name that contains "%3"
    // is not itself replaced.
    return QStringLiteral("CharacterCard(id: %1, name: %2, creatorId: %3, category: %4)")
        .arg(id, name, cardOrNullText(creatorId), category);
}

} // namespace qh
