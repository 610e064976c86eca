#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One avatar the server recommends to one of the person's avatars.
struct RecommendedAvatar {
    QString id;
    QString name;
    QString imageUrl;
    QString description;
    QString userId;
    std::optional<double> similarityScore;
    std::optional<double> distanceKm;
    std::optional<qint64> matchScore;
    std::optional<bool> verified;

    // Throws std::runtime_error for an element that is not a map or a value of the wrong type.
    static RecommendedAvatar fromJson(const Json &json);
    Json toCacheJson() const;
    // The first non-empty picture address among the places the server has put it.
    static QString extractImageUrl(const Json &json);

    friend bool operator==(const RecommendedAvatar &, const RecommendedAvatar &) = default;
};

struct AvatarRecommendationsResponse {
    QList<RecommendedAvatar> avatars;
    // Throws std::runtime_error for a body of the wrong form.
    static AvatarRecommendationsResponse fromJson(const Json &json);
};

// Other people's avatars recommended to one of the person's avatars. Never throws: every
// failure gives an empty answer. Keeps no state; make one where needed.
class AvatarRecommendationService {
public:
    static constexpr int RequestTimeoutSeconds = 10;
    static constexpr double RadiusKm = 50.0;

    QCoro::Task<AvatarRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, int limit) const;
    // Reports the device's position; this computer has no position source, so it answers no.
    QCoro::Task<bool> updateUserLocation() const;

    // "/avatars/recommendations/<id>?user_id=…&limit=…&offset=0&radius_km=50.0", encoded.
    static QString requestPath(const QString &avatarId, const QString &userId, int limit);
};

} // namespace qh
