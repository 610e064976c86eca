#pragma once
#include <optional>
#include "platform/json.h"

namespace qh {

// A copy of an approval card: a map whose trimmed "approval_id" text is not empty; else nullopt.
std::optional<Json> approvalCardOf(const Json *value);

} // namespace qh
