#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "core/cards/scenario_card.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Reads scenes from the shared "scenarios" collection and keeps the person's likes on them.
// Holds only the database handle; make one where needed. Never throws.
class ScenarioService {
public:
    struct Page {
        QList<ScenarioCard> scenarios;
        std::optional<platform::cloud::DocumentSnapshot> lastDoc;
        bool hasMore = false;
    };

    explicit ScenarioService(platform::cloud::CloudDb *db = nullptr);

    QCoro::Task<std::optional<ScenarioCard>> fetchScenarioById(QString id);
    // Public scenes in the database's document order; an unreadable document is left out and
    // paging goes on while full pages come back.
    QCoro::Task<Page> fetchScenariosWithPagination(int pageSize, std::optional<platform::cloud::DocumentSnapshot> startAfter = {});
    QCoro::Task<std::optional<bool>> toggleLikeScenario(QString id);
    QCoro::Task<bool> hasUserLikedScenario(QString id);

private:
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
