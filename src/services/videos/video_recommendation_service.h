#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One recommended loop of the server's reply.
struct LoopItem {
    QString id;
    QString creatorId;
    QString videoUrl;
    QString thumbnailUrl;
    QString sceneText;
    std::optional<double> similarityScore;

    static LoopItem fromJson(const Json &json);
};

// The whole reply of the loop recommendations. A reply whose "videos" is not a list, whose
// "total_count" is not an integer, or that lacks a text "recommendation_type" or a boolean
// "user_profile_used" fails as a whole (std::runtime_error).
struct LoopRecommendationsResponse {
    QList<LoopItem> videos;
    qint64 totalCount = 0;

    static LoopRecommendationsResponse fromJson(const Json &json);
};

class VideoRecommendationError : public std::runtime_error {
public:
    explicit VideoRecommendationError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The product server's loop recommendations for one avatar.
class VideoRecommendationService {
public:
    // The server has no limit of its own here: a hung call would keep a first load busy for
    // good, so it gives up after this long.
    static constexpr std::chrono::seconds Timeout{30};

    // "/videos/recommendations/<avatar id>?limit=…&offset=…[&exclude_ids=a,b]", each part
    // encoded; the request path the service sends.
    static QString requestPath(const QString &avatarId, int limit, int offset, const QStringList &excludeIds);

    // Fails with VideoRecommendationError ("Avatar ID is required", "Recommendation service
    // temporarily unavailable", "Failed to get recommendations: <status>"), a malformed reply,
    // a transport failure or the time-out.
    QCoro::Task<LoopRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, int limit, int offset,
                                                                QStringList excludeIds = {});
};

} // namespace qh
