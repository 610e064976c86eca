/*
 * Fetches one page of recommendations over HTTP and turns its JSON into character or scene cards.
 * Both public fetches run the same way: return early without an avatar id, let fetchPage send the
 * request and check status and JSON, then hand the body to charactersOf or scenariosOf. Errors
 * about the reply as a whole are thrown to the caller, while an error in a single entry is logged
 * and costs only that entry. Nothing is kept between calls, so the caller counts the offset.
 */
#include "services/recommendations/card_recommendation_service.h"

#include <QDebug>
#include <QUrl>
#include "base/http/api_client.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/recommendations/character_recommendation_service.h"

namespace qh {

namespace {

// The returned reference points into body, so body must outlive its use. A missing key and a value
// of another kind give the same error, for example "characters" set to null.
const Json &listOf(const Json &body, const char *key) {
    if (!body.is_object()) throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
    const Json *list = json::member(body, key);
    if (!list || !list->is_array()) throw RecommendationError(QStringLiteral("\"%1\" must be a list").arg(QString::fromLatin1(key)));
    return *list;
}

void logDropped(const std::exception &e, const Json &item) {
    qDebug().noquote() << "[CardRecommendation] Error reading a card: " + QString::fromUtf8(e.what());
    qDebug().noquote() << "Item data: " + QString::fromStdString(item.dump());
}

} // namespace

// Kind "character", id "a/b" and offset 20 give
// "/character/recommendations/a%2Fb?limit=10&offset=20". The encoded id is joined with + and kept
// out of arg(), which would read a sequence such as "%2" in it as a place marker.
QString CardRecommendationService::requestPath(const QString &kind, const QString &avatarId, int offset) {
    return u'/' + kind + QStringLiteral("/recommendations/") + QString::fromLatin1(QUrl::toPercentEncoding(avatarId))
           + QStringLiteral("?limit=%1&offset=%2").arg(PageSize).arg(offset);
}

QList<CharacterCard> CardRecommendationService::charactersOf(const Json &body) {
    QList<CharacterCard> cards;
    for (const Json &item : listOf(body, "characters")) {
        // The try stands inside the loop so that one unreadable entry is dropped and the rest of
        // the page survives. A page of ten with one bad entry gives nine cards in the server's
        // order.
        try {
            if (!item.is_object()) throw RecommendationError(QStringLiteral("not a map"));
            cards << CharacterCard::fromJson(item);
        } catch (const std::exception &e) {
            logDropped(e, item);
        }
    }
    return cards;
}

QList<ScenarioCard> CardRecommendationService::scenariosOf(const Json &body) {
    QList<ScenarioCard> cards;
    for (const Json &item : listOf(body, "scenarios")) {
        try {
            // The id is checked here because it goes to fromMap as a separate argument, and
            // get<std::string>() on another kind would throw a less telling error.
            const Json *id = item.is_object() ? json::member(item, "id") : nullptr;
            if (!id || !id->is_string()) throw RecommendationError(QStringLiteral("no text \"id\""));
            cards << ScenarioCard::fromMap(item, QString::fromStdString(id->get<std::string>()));
        } catch (const std::exception &e) {
            logDropped(e, item);
        }
    }
    return cards;
}

// The strings are taken by value because the coroutine may still need them after the caller's own
// have gone.
QCoro::Task<Json> CardRecommendationService::fetchPage(QString kind, QString avatarId, int offset) {
    qDebug().noquote() << QStringLiteral("[CardRecommendation] %1 for avatar %2, limit %3, offset %4").arg(kind, avatarId).arg(PageSize).arg(offset);
    ApiClient::Response reply;
    try {
        auto asking = ApiClient::get(requestPath(kind, avatarId, offset), {}, std::chrono::milliseconds(Timeout));
        reply = co_await std::move(asking);
    } catch (const platform::TimeoutError &) {
        // Only the timeout is reworded here; other errors of the HTTP client pass through
        // unchanged.
        throw RecommendationError(QStringLiteral("Recommendation request timed out"));
    }
    // Tested before the general check, which would otherwise turn a 503 into a bare status number.
    if (reply.status == 503) throw RecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
    if (reply.status != 200) throw RecommendationError(QStringLiteral("Failed to get recommendations: ") + QString::number(reply.status));
    // With exceptions switched off, text that is no JSON comes back as a discarded value, tested
    // next. Whether valid JSON is also an object is left to listOf.
    Json body = Json::parse(reply.body.toStdString(), nullptr, false);
    if (body.is_discarded()) throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
    qDebug().noquote() << "[CardRecommendation] type " + json::text(body, "recommendation_type")
                              + ", profile used: " + QString::fromStdString(json::valueOf(body, "user_profile_used").dump());
    co_return body;
}

QCoro::Task<QList<CharacterCard>> CardRecommendationService::fetchRecommendedCharacters(std::optional<QString> avatarId, int offset) const {
    // This must come before the id is dereferenced for fetchPage. The caller sees an empty list
    // here, not an error, so it can't tell this case from a page without cards.
    if (!avatarId) {
        qDebug().noquote() << "[CardRecommendation] No avatar id available";
        co_return QList<CharacterCard>();
    }
    auto asking = fetchPage(QStringLiteral("character"), *avatarId, offset);
    const Json body = co_await std::move(asking);
    QList<CharacterCard> cards = charactersOf(body);
    qDebug().noquote() << QStringLiteral("[CardRecommendation] %1 characters").arg(cards.size());
    co_return cards;
}

QCoro::Task<QList<ScenarioCard>> CardRecommendationService::fetchRecommendedScenarios(std::optional<QString> avatarId, int offset) const {
    if (!avatarId) {
        qDebug().noquote() << "[CardRecommendation] No avatar id available";
        co_return QList<ScenarioCard>();
    }
    auto asking = fetchPage(QStringLiteral("scenario"), *avatarId, offset);
    const Json body = co_await std::move(asking);
    QList<ScenarioCard> cards = scenariosOf(body);
    qDebug().noquote() << QStringLiteral("[CardRecommendation] %1 scenes").arg(cards.size());
    co_return cards;
}

} // namespace qh
