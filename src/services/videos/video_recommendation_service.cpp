#include "services/videos/video_recommendation_service.h"

#include <QDebug>
#include <QUrl>
#include <QUrlQuery>
#include "base/http/api_client.h"
#include "platform/async/error_text.h"
#include "platform/json_fields.h"

namespace qh {

namespace {
QString textOrEmpty(const Json &json, std::string_view key) {
    const Json *v = json::member(json, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}
} // namespace

LoopItem LoopItem::fromJson(const Json &json) {
    LoopItem item;
    const QString videoId = textOrEmpty(json, "video_id");
    item.id = videoId.isEmpty() ? textOrEmpty(json, "loop_id") : videoId;
    item.creatorId = textOrEmpty(json, "creator_id");
    item.videoUrl = textOrEmpty(json, "video_url");
    item.thumbnailUrl = textOrEmpty(json, "thumbnail_url");
    item.sceneText = textOrEmpty(json, "scene_text");
    const Json *similarity = json::member(json, "similarity_score");
    const Json *match = json::member(json, "match_score");
    if (similarity && similarity->is_number()) item.similarityScore = similarity->get<double>();
    else if (match && match->is_number()) item.similarityScore = match->get<double>() / 100.0;
    return item;
}

LoopRecommendationsResponse LoopRecommendationsResponse::fromJson(const Json &json) {
    if (!json.is_object()) throw std::runtime_error("recommendations reply is not a map");
    const Json *videos = json::member(json, "videos");
    const Json *total = json::member(json, "total_count");
    const Json *type = json::member(json, "recommendation_type");
    const Json *profile = json::member(json, "user_profile_used");
    if (!videos || !videos->is_array()) throw std::runtime_error("\"videos\" is not a list");
    if (!total || !total->is_number_integer()) throw std::runtime_error("\"total_count\" is not an integer");
    if (!type || !type->is_string()) throw std::runtime_error("\"recommendation_type\" is not a text");
    if (!profile || !profile->is_boolean()) throw std::runtime_error("\"user_profile_used\" is not a boolean");
    LoopRecommendationsResponse response;
    response.totalCount = total->get<qint64>();
    for (const Json &element : *videos) {
        if (!element.is_object()) throw std::runtime_error("a recommended loop is not a map");
        LoopItem item = LoopItem::fromJson(element);
        if (!item.id.isEmpty()) response.videos.append(std::move(item));
    }
    return response;
}

QString VideoRecommendationService::requestPath(const QString &avatarId, int limit, int offset,
                                                const QStringList &excludeIds) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    query.addQueryItem(QStringLiteral("offset"), QString::number(offset));
    if (!excludeIds.isEmpty()) {
        // Each id encoded on its own so that no id can add a parameter; the commas stay.
        QStringList encoded;
        for (const QString &id : excludeIds) encoded << QString::fromLatin1(QUrl::toPercentEncoding(id));
        query.addQueryItem(QStringLiteral("exclude_ids"), encoded.join(u','));
    }
    return QStringLiteral("/videos/recommendations/") + QString::fromLatin1(QUrl::toPercentEncoding(avatarId)) +
           u'?' + query.toString(QUrl::FullyEncoded);
}

QCoro::Task<LoopRecommendationsResponse> VideoRecommendationService::getRecommendations(std::optional<QString> avatarId,
                                                                                        int limit, int offset,
                                                                                        QStringList excludeIds) {
    try {
        if (!avatarId || avatarId->isEmpty()) throw VideoRecommendationError(QStringLiteral("Avatar ID is required"));
        auto asking = ApiClient::get(requestPath(*avatarId, limit, offset, excludeIds), {},
                                     std::chrono::milliseconds(Timeout));
        const ApiClient::Response response = co_await std::move(asking);
        if (response.status == 503)
            throw VideoRecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
        if (response.status != 200)
            throw VideoRecommendationError(QStringLiteral("Failed to get recommendations: %1").arg(response.status));
        const Json body = Json::parse(response.body.constData(), response.body.constData() + response.body.size());
        co_return LoopRecommendationsResponse::fromJson(body);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error fetching recommendations: ") + QString::fromUtf8(e.what());
        throw;
    }
}

} // namespace qh
