/*
 * Gives tools access to the stop token of their step, lets them register a handler that interrupts
 * their work, and builds the result reported after a stop. Handlers on a step token are counted,
 * so that the token can tell whether the step was interruptible.
 */
#include "services/agent/tools/tool_cancel.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/step_cancel_token.h"

namespace qh {

std::shared_ptr<platform::CancelSignal> currentToolCancel(const RunContext &context) { return context.toolCancel(); }

bool stepStopped(const RunContext &context) {
    return platform::isCancelled(context.toolCancel());
}

platform::Subscription onStepStop(const RunContext &context, std::function<void()> handler) {
    const auto token = context.toolCancel();
    if (!token) return {};
    // Another kind of token still gets the handler, but has no count to keep.
    const auto step = std::dynamic_pointer_cast<StepCancelToken>(token);
    if (step) step->honour();
    auto registered = std::make_shared<platform::Subscription>(token->onCancel(std::move(handler)));
    // The handle owns the inner registration and the token, and takes the handler off before it
    // gives back the count.
    return platform::Subscription([step, registered] {
        registered->cancel();
        if (step) step->release();
    });
}

Json stoppedToolResult(bool mayStillFinish) {
    Json r = Json::object();
    r["success"] = false;
    r["ok"] = false;
    r["stopped_by_user"] = true;
    if (mayStillFinish) {
        r["may_still_finish"] = true;
        r["error"] = "Stopped by the user. This step could not be interrupted once it had started, so it may still "
                     "finish on its own. Do not run it again unless they ask; say in one line that it may still complete.";
    } else {
        r["error"] = "Stopped by the user. Do not run this again unless they ask; carry on with the rest of the task "
                     "or ask what they want instead.";
    }
    return r;
}

} // namespace qh
