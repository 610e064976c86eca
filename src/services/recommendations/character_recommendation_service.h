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

// The field checks the recommendation responses share; a field of another kind throws
// RecommendationError naming it.
namespace recommendation_fields {
using Is = bool (Json::*)() const noexcept;
[[noreturn]] void wrongType(const char *key, const char *kind);
// Absent or null passes; anything else must have the kind.
const Json *optionalOf(const Json &map, const char *key, Is is, const char *kind);
const Json &required(const Json &map, const char *key, Is is, const char *kind);
} // namespace recommendation_fields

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
