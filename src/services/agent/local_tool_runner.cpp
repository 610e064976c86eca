/*
 * Turns a tool's JSON result into text by decoding dumpJson's output as UTF-8.
 */
#include "services/agent/local_tool_runner.h"

namespace qh {

QString LocalToolRunner::encodeToolResult(const Json &result) const {
    return QString::fromUtf8(dumpJson(result));
}

} // namespace qh
