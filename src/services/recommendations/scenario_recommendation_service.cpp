/*
 * Asks the server for recommended scenes and reads the reply as strictly as the character service
 * does. It borrows that service's path builder, error type and field checks, so changes there
 * reach this code too. The reply passes from getRecommendations to the response reader and on to
 * the item reader, and a throw at any of these steps is logged once and rethrown to the caller.
 */
#include "services/recommendations/scenario_recommendation_service.h"

#include <QDebug>
#include "base/http/api_client.h"
#include "platform/json_fields.h"

namespace qh {

// Keeps the id alone, yet other keys can still make it throw. An item with only "scenario_id"
// fails with the message that "description" must be text.
ScenarioItem ScenarioItem::fromJson(const Json &json) {
    if (!json.is_object()) throw RecommendationError(QStringLiteral("A scene item must be an object"));
    ScenarioItem item;
    item.scenarioId = QString::fromStdString(recommendation_fields::required(json, "scenario_id", &Json::is_string, "text").get<std::string>());
    // The results of this and the following checks are dropped on purpose: they matter only for
    // what they throw. An absent or null title passes.
    recommendation_fields::optionalOf(json, "title", &Json::is_string, "text");
    // Description and creator must be present as text, and null is refused. The character reader
    // is milder and lets a missing creator through.
    recommendation_fields::required(json, "description", &Json::is_string, "text");
    recommendation_fields::required(json, "creator_id", &Json::is_string, "text");
    recommendation_fields::optionalOf(json, "similarity_score", &Json::is_number, "a number");
    recommendation_fields::optionalOf(json, "created_at", &Json::is_string, "text");
    return item;
}

// The list is read from "scenarios" alone, with no second key to fall back on. If it is absent or
// null the result has no scenes; one bad item fails the whole response.
ScenarioRecommendationsResponse ScenarioRecommendationsResponse::fromJson(const Json &json) {
    if (!json.is_object()) throw RecommendationError(QStringLiteral("A scene response must be an object"));
    ScenarioRecommendationsResponse out;
    if (const Json *list = recommendation_fields::optionalOf(json, "scenarios", &Json::is_array, "a list"))
        for (const Json &item : *list) out.scenarios << ScenarioItem::fromJson(item);
    recommendation_fields::optionalOf(json, "total_count", &Json::is_number_integer, "an integer");
    // Absent or null leaves "trending", and likewise false for the flag below.
    if (const Json *type = recommendation_fields::optionalOf(json, "recommendation_type", &Json::is_string, "text")) out.recommendationType = QString::fromStdString(type->get<std::string>());
    if (const Json *used = recommendation_fields::optionalOf(json, "user_profile_used", &Json::is_boolean, "true or false")) out.userProfileUsed = used->get<bool>();
    return out;
}

QCoro::Task<ScenarioRecommendationsResponse> ScenarioRecommendationService::getRecommendations(QString userId, std::optional<QString> avatarId,
                                                                                               int limit) const {
    qDebug().noquote() << "Fetching scenario recommendations for user: " + userId + ", avatar: " + avatarId.value_or(QStringLiteral("null"));
    try {
        // Must come before the id is dereferenced. It stands inside the try so that it is logged
        // as well.
        if (!avatarId) throw RecommendationError(QStringLiteral("Avatar ID is required"));
        // No time limit is passed, so the HTTP client's default applies.
        auto asking = ApiClient::get(CharacterRecommendationService::requestPath(QStringLiteral("scenario"), *avatarId, limit));
        const ApiClient::Response reply = co_await std::move(asking);
        if (reply.status == 503) throw RecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
        if (reply.status != 200) throw RecommendationError(QStringLiteral("Failed to get recommendations: ") + QString::number(reply.status));
        // Text that is no JSON throws the parser's own error, not a RecommendationError, so
        // callers must be ready for both.
        const Json body = Json::parse(reply.body.toStdString());
        ScenarioRecommendationsResponse out = ScenarioRecommendationsResponse::fromJson(body);
        qDebug().noquote() << QStringLiteral("[SCENARIO_REC] %1 scenes, type: %2, profile used: %3")
                                  .arg(out.scenarios.size())
                                  .arg(out.recommendationType, out.userProfileUsed ? QStringLiteral("true") : QStringLiteral("false"));
        co_return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error fetching scenario recommendations: " + QString::fromUtf8(e.what());
        // Rethrows the same exception, so its type and message reach the caller unchanged.
        throw;
    }
}

} // namespace qh
