#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/agent/loop/context_budget.h"

namespace qh {

// What the server's model list says about each model's context: its length in tokens and an
// optional window scale. Process-wide, filled by each refresh of the list, never cleared.
// Ids are compared trimmed.
class ModelContext {
public:
    ModelContext() = delete;

    // Adds or replaces entries from the `models` array of the model list; never removes one.
    static void learn(const Json &models);

    static std::optional<qint64> of(const QString &modelId);
    static std::optional<double> scaleOf(const QString &modelId);
    // The scale's budget when one is learned, else the context length's (default when none).
    static ContextBudget budgetFor(const QString &modelId);

    // Moves whenever what was learnt may have changed (a learn, the table made or dropped), so
    // a budget kept under an unchanged version is still the one budgetFor gives.
    static quint64 version();

    // One model's budget, looked up again only when the version moved: the loop asks every round.
    class KeptBudget {
    public:
        const ContextBudget &of(const QString &modelId);

    private:
        quint64 _version = 0;  // never a version
        QString _model;
        ContextBudget _budget;
    };
};

} // namespace qh
