#pragma once
#include <functional>
#include <memory>
#include "platform/json.h"
#include "platform/async/cancellation_token.h"

namespace qh {

class RunContext;

// What a tool reads of its step's stop token (zqToolCancel of its run context).

// The step's token, or null outside a step.
std::shared_ptr<platform::CancelSignal> currentToolCancel(const RunContext &context);
// True when the step's token is cancelled.
bool stepStopped(const RunContext &context);

// Registers a handler that really interrupts the tool; on a step token it counts as honoured.
// Cancelling or dropping the handle removes it and releases the honour, once. Without a token
// nothing is registered.
platform::Subscription onStepStop(const RunContext &context, std::function<void()> handler);

// The tool result of a step the person stopped.
Json stoppedToolResult(bool mayStillFinish = false);

} // namespace qh
