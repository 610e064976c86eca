#pragma once
#include "services/shell/shell_tool.h"

namespace qh {

class RunContext;

// The shell runner's view of the tool step running in context: its stop token, the step's
// stop registration and stop result, and the process-tree stop.
ShellStep shellStepOf(const RunContext &context);

} // namespace qh
