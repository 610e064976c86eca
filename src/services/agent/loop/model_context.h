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
};

} // namespace qh
