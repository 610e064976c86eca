/*
 * Asks the server for recommended characters and reads the reply strictly, so that one wrong field
 * fails the whole call. getRecommendations builds the path, checks the status, parses the body and
 * passes it to the response reader, which calls the item reader for the list entries. Both readers
 * rest on the field checks at the top, which throw RecommendationError with the field's name.
 * Errors are logged on their way out and rethrown with their type unchanged.
 */
#include "services/recommendations/character_recommendation_service.h"

#include <QDebug>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include "base/http/api_client.h"
#include "platform/json_fields.h"

namespace qh {

namespace recommendation_fields {

// Key "name" with kind "text" gives the message "name" must be text, with the key in quotes.
void wrongType(const char *key, const char *kind) {
    throw RecommendationError(QStringLiteral("\"%1\" must be %2").arg(QString::fromLatin1(key), QString::fromLatin1(kind)));
}

// The check is passed as a pointer to one of Json's is_... methods and called on the value found.
// Since a wrong kind throws, callers that only want the check can ignore the result; null then
// simply means there is nothing to read.
const Json *optionalOf(const Json &map, const char *key, Is is, const char *kind) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return nullptr;
    if (!(v->*is)()) wrongType(key, kind);
    return v;
}

// An explicit null fails here too, because none of the kind checks passed in accepts it. The
// reference points into map and lives no longer than it does.
const Json &required(const Json &map, const char *key, Is is, const char *kind) {
    const Json *v = json::member(map, key);
    if (!v || !(v->*is)()) wrongType(key, kind);
    return *v;
}

} // namespace recommendation_fields

// Only the id must be there. An absent or null name leaves the item's name empty.
CharacterItem CharacterItem::fromJson(const Json &json) {
    if (!json.is_object()) throw RecommendationError(QStringLiteral("A character item must be an object"));
    const Json *id = json::member(json, "character_id");
    if (!id || !id->is_string()) recommendation_fields::wrongType("character_id", "text");
    CharacterItem item;
    item.characterId = QString::fromStdString(id->get<std::string>());
    if (const Json *name = recommendation_fields::optionalOf(json, "name", &Json::is_string, "text")) item.name = QString::fromStdString(name->get<std::string>());
    // The result is dropped because only the throw matters. The backstory is checked only when the
    // summary is absent or null, so a text summary beside a numeric backstory passes.
    if (!recommendation_fields::optionalOf(json, "summary", &Json::is_string, "text")) recommendation_fields::optionalOf(json, "backstory", &Json::is_string, "text");
    recommendation_fields::optionalOf(json, "creator_id", &Json::is_string, "text");
    // The same pairing as above: similarity_score is looked at only when match_score gives no
    // value.
    if (!recommendation_fields::optionalOf(json, "match_score", &Json::is_number, "a number")) recommendation_fields::optionalOf(json, "similarity_score", &Json::is_number, "a number");
    recommendation_fields::optionalOf(json, "created_at", &Json::is_string, "text");
    return item;
}

CharacterRecommendationsResponse CharacterRecommendationsResponse::fromJson(const Json &json) {
    if (!json.is_object()) throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
    CharacterRecommendationsResponse out;
    const Json *list = recommendation_fields::optionalOf(json, "recommendations", &Json::is_array, "a list");
    // The second key counts only when the first is absent or null. An empty "recommendations" list
    // is still a list, so it wins over a filled "characters".
    if (!list) list = recommendation_fields::optionalOf(json, "characters", &Json::is_array, "a list");
    // With neither key present the result is an empty list, not an error. A single bad item throws
    // out of this loop and takes the items already read with it.
    if (list)
        for (const Json &item : *list) out.recommendations << CharacterItem::fromJson(item);
    // This accepts only numbers written as integers: 12 passes, 12.0 is parsed as a floating-point
    // number and throws.
    if (!recommendation_fields::optionalOf(json, "total", &Json::is_number_integer, "an integer")) recommendation_fields::optionalOf(json, "total_count", &Json::is_number_integer, "an integer");
    // When this field or the next is absent or null, the struct's defaults stay: "trending" and
    // false.
    if (const Json *type = recommendation_fields::optionalOf(json, "recommendation_type", &Json::is_string, "text")) out.recommendationType = QString::fromStdString(type->get<std::string>());
    if (const Json *used = recommendation_fields::optionalOf(json, "user_profile_used", &Json::is_boolean, "true or false")) out.userProfileUsed = used->get<bool>();
    return out;
}

// Kind "scenario", id "a/b" and limit 5 give "/scenario/recommendations/a%2Fb?limit=5&offset=0".
// The offset is fixed at zero, so callers get the first entries only. The scene service builds its
// path here as well, so a change affects both.
QString CharacterRecommendationService::requestPath(const QString &kind, const QString &avatarId, int limit) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    query.addQueryItem(QStringLiteral("offset"), QStringLiteral("0"));
    return u'/' + kind + QStringLiteral("/recommendations/") + QString::fromLatin1(QUrl::toPercentEncoding(avatarId)) + u'?'
           + query.toString(QUrl::FullyEncoded);
}

// The user id appears only in the log; the request is made for the avatar. The arguments are
// copies, as the coroutine can outlive the caller's strings.
QCoro::Task<CharacterRecommendationsResponse> CharacterRecommendationService::getRecommendations(QString userId, std::optional<QString> avatarId,
                                                                                                 int limit) const {
    qDebug().noquote() << "Fetching character recommendations for user: " + userId + ", avatar: " + avatarId.value_or(QStringLiteral("null"));
    try {
        // Thrown inside the try so that this error is logged by the outer handler like the others.
        if (!avatarId) throw RecommendationError(QStringLiteral("Avatar ID is required"));
        // ApiClient's own time limit keeps a silent server from holding the caller for ever.
        auto asking = ApiClient::get(requestPath(QStringLiteral("character"), *avatarId, limit));
        const ApiClient::Response reply = co_await std::move(asking);
        if (reply.status == 503) throw RecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
        if (reply.status != 200) throw RecommendationError(QStringLiteral("Failed to get recommendations: ") + QString::number(reply.status));
        // Decoded before parsing so that the handler below can log the body even when the parser
        // rejects it.
        const QString raw = QString::fromUtf8(reply.body);
        try {
            const Json body = Json::parse(reply.body.toStdString());
            qDebug().noquote() << "[CHARACTER_REC] Raw response: " + raw;
            // Iterator keys exist only for objects, and asking for one while walking a list would
            // throw. A body of another kind is refused by fromJson just after.
            if (body.is_object()) {
                QStringList keys;
                for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
                qDebug().noquote() << "[CHARACTER_REC] Response keys: " + keys.join(QStringLiteral(", "));
            }
            CharacterRecommendationsResponse out = CharacterRecommendationsResponse::fromJson(body);
            // The type and the flag are filled in by one arg() call, so a percent sign in the
            // server's text is not taken for a place marker.
            qDebug().noquote() << QStringLiteral("[CHARACTER_REC] %1 characters, type: %2, profile used: %3")
                                      .arg(out.recommendations.size())
                                      .arg(out.recommendationType, out.userProfileUsed ? QStringLiteral("true") : QStringLiteral("false"));
            // An empty list is a normal answer: it is logged and returned.
            if (out.recommendations.isEmpty())
                qDebug().noquote() << "[CHARACTER_REC] Backend returned 0 characters - cache may be stale or no recommendations available";
            co_return out;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error parsing character recommendations response: " + QString::fromUtf8(e.what());
            qDebug().noquote() << "Response body: " + raw;
            // The bare throw keeps the exception's own type, so a parser error stays a parser
            // error. The outer handler then logs it a second time with the wider context.
            throw;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error fetching character recommendations: " + QString::fromUtf8(e.what());
        throw;
    }
}

} // namespace qh
