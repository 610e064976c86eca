/*
 * Fills a ShellStep with a RunContext's stop token and the callbacks for stopping a step.
 */
#include "services/agent/loop/shell_step_context.h"

#include "services/agent/loop/process_tree.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_cancel.h"

namespace qh {

ShellStep shellStepOf(const RunContext &context) {
    ShellStep step;
    step.stop = context.toolCancel();
    // Captures the context by value, because the callback can run after the caller's reference is
    // gone.
    step.onStop = [context](std::function<void()> handler) { return onStepStop(context, std::move(handler)); };
    step.stoppedResult = [] { return stoppedToolResult(); };
    step.killTree = [](QProcess *process) { return ProcessTree::killProcessTree(process); };
    return step;
}

} // namespace qh
