#pragma once
#include <functional>
#include <memory>
#include "platform/json.h"
#include "services/agent/cancel_signal.h"

namespace qh {

class RunContext;

// What a tool reads of its step's stop token (zqToolCancel of its run context).

// The step's token, or null outside a step.
std::shared_ptr<CancelSignal> currentToolCancel(const RunContext &context);
// True when the step's token is cancelled.
bool stepStopped(const RunContext &context);

// Registers a handler that really interrupts the tool; on a step token it counts as honoured.
// The returned function removes it (and releases the honour) once; later calls do nothing.
// Without a token it gives a function that does nothing.
std::function<void()> onStepStop(const RunContext &context, CancelListener handler);

// The tool result of a step the person stopped.
Json stoppedToolResult(bool mayStillFinish = false);

} // namespace qh
