#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/recommendations/character_recommendation_service.h"

namespace qh {

// One recommended scene: its id (the other keys are checked, not kept).
struct ScenarioItem {
    QString scenarioId;
    static ScenarioItem fromJson(const Json &json);
};

struct ScenarioRecommendationsResponse {
    QList<ScenarioItem> scenarios;
    QString recommendationType = QStringLiteral("trending");
    bool userProfileUsed = false;
    static ScenarioRecommendationsResponse fromJson(const Json &json);
};

// The scenes the product server recommends to an avatar. No state; one per caller.
class ScenarioRecommendationService {
public:
    QCoro::Task<ScenarioRecommendationsResponse> getRecommendations(QString userId, std::optional<QString> avatarId, int limit) const;
};

} // namespace qh
