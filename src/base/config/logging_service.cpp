#include "base/config/logging_service.h"

#include "platform/log/output.h"

namespace qh {

void LoggingService::initialize() {
    // One handler does all three steps: the named loggers' root is off, their records go
    // nowhere, and the debug-print hook discards its text.
    platform::log::silenceDebugOutput();
}

} // namespace qh
