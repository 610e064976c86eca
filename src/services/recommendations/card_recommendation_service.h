#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "platform/json.h"

namespace qh {

// The characters and scenes the product server recommends to an avatar, one page of ten at a
// time, as card records. No state; the hub keeps one for its life. Failures reach the caller as
// RecommendationError (or the HTTP client's error), so it can fall back to the cloud pages.
class CardRecommendationService {
public:
    static constexpr int PageSize = 10;
    static constexpr std::chrono::seconds Timeout{10};

    // No avatar id: an empty list and no request.
    QCoro::Task<QList<CharacterCard>> fetchRecommendedCharacters(std::optional<QString> avatarId, int offset) const;
    QCoro::Task<QList<ScenarioCard>> fetchRecommendedScenarios(std::optional<QString> avatarId, int offset) const;

    // "/<kind>/recommendations/<id>?limit=10&offset=<offset>", the id encoded as one segment.
    static QString requestPath(const QString &kind, const QString &avatarId, int offset);
    // The cards under "characters" / "scenarios"; unreadable entries are dropped. Throws
    // RecommendationError when the body is no object or the list is missing.
    static QList<CharacterCard> charactersOf(const Json &body);
    static QList<ScenarioCard> scenariosOf(const Json &body);

private:
    static QCoro::Task<Json> fetchPage(QString kind, QString avatarId, int offset);
};

} // namespace qh
