#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// The transcript entries the agent loop writes, and the two reads it makes of them.
namespace loop_messages {

Json system(const QString &content);
Json user(const QString &content);
Json assistant(const QString &content);

// The message's content as text: a string as is, absent or null as empty, anything else dumped.
QString contentOf(const Json &message);
// The key holds true (a boolean, nothing else).
bool isTrue(const Json &map, const char *key);

} // namespace loop_messages
} // namespace qh
