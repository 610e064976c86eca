#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A recommendation call that failed: its text is the message for the caller.
class RecommendationError : public std::runtime_error {
public:
    explicit RecommendationError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One recommended character: its id and name (the other keys are checked, not kept).
struct CharacterItem {
    QString characterId;
    QString name;
    // Throws RecommendationError for a missing id or a key of the wrong type.
    static CharacterItem fromJson(const Json &json);
};

struct CharacterRecommendationsResponse {
    QList<CharacterItem> recommendations;
    QString recommendationType = QStringLiteral("trending");
    bool userProfileUsed = false;
    // Strict: a value of the wrong type fails the whole response.
    static CharacterRecommendationsResponse fromJson(const Json &json);
};

// The characters the product server recommends to an avatar. No state; one per caller.
class CharacterRecommendationService {
public:
    // Throws RecommendationError ("Avatar ID is required", "Recommendation service
    // temporarily unavailable", "Failed to get recommendations: " + status, a reader's
    // error) or the HTTP client's error.
    QCoro::Task<CharacterRecommendationsResponse> getRecommendations(QString userId, std::optional<QString> avatarId, int limit) const;

    // The request's path and query, the avatar id encoded as one segment.
    static QString requestPath(const QString &kind, const QString &avatarId, int limit);
};

} // namespace qh
