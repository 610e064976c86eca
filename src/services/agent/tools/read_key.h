#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// The key of a read from its arguments: the `path` (else `url`) with backslashes made
// slashes, trimmed and lower-cased, then "|" offset "|" max_lines (0 when missing).
QString readKey(const Json &arguments);

} // namespace qh
