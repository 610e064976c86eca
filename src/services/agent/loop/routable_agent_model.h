#pragma once
#include <QString>
#include <optional>

namespace qh {

// The model name the loop sends to the model proxy: trimmed, or none (the proxy chooses) for
// none, a blank name, "auto" and "quarnhold/auto".
std::optional<QString> routableAgentModel(const std::optional<QString> &model);

} // namespace qh
