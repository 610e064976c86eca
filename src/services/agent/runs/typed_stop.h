#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/runs/run_context.h"

namespace qh {

class DeviceTools;

// A message typed during a turn that only says "stop" (in any of its usual forms). The loop
// treats such a queued steer as a stop of the turn, not as a correction.
bool isPlainStop(const QString &text);
// Any JSON value made text; null counts as the empty text.
bool isPlainStop(const Json &value);

// The detail sent with the activity stop that a typed stop word asks for.
QString typedStopReason(const QString &typed);

// How the turn driver stops a running activity for a typed stop: (run context, device tools,
// tool name, arguments) → result map. Empty by default, which means the
// loop's own tool dispatcher; tests put a scripted tool in its place.
// Values, not references: the call may outlive its caller's temporaries.
using TypedStopTool = std::function<QCoro::Task<Json>(RunContext, DeviceTools *, QString tool, Json arguments)>;
TypedStopTool &typedStopTool();

} // namespace qh
