#pragma once
#include "platform/json.h"

namespace qh {

// The product server's tool endpoint answers in several shapes; the loop's tool result form
// is one. Both functions never fail: unreadable shapes become explicit error results.

// The tool result for a decoded reply map of "/api/agent/server-tools/<tool>/execute".
Json websiteToolResult(const Json &reply);

// The result of a step the server holds for the person's OK; `held["needs_approval"]` is a map.
// It tells the model not to try the step again in this turn.
Json heldStepResult(const Json &held);

} // namespace qh
