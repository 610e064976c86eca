#pragma once
#include <QList>
#include <optional>
#include "platform/json.h"
#include "services/studio/studio_model_catalog.h"

namespace qh {

// The settings sheet's agent-model options with the catalogue's added agent models placed
// after the last option of the same provider.
Json agentModelOptions(const Json &options, const std::optional<QList<StudioModel>> &catalogueAgentModels);

} // namespace qh
