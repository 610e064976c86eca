/*
 * Normalises a requested model name before routing.
 */
#include "services/agent/loop/routable_agent_model.h"

namespace qh {

std::optional<QString> routableAgentModel(const std::optional<QString> &model) {
    if (!model) return std::nullopt;
    const QString name = model->trimmed();
    // The comparison is case-sensitive and runs on the trimmed text, so " auto " also gives none.
    if (name.isEmpty() || name == QLatin1String("auto") || name == QLatin1String("quarnhold/auto")) return std::nullopt;
    return name;
}

} // namespace qh
