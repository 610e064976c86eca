#pragma once
#include <QString>
#include "platform/json_fields.h"

namespace qh {

// The transcript entries the agent loop writes, and how it reads their content.
namespace loop_messages {

Json system(const QString &content);
Json user(const QString &content);
Json assistant(const QString &content);

// The message's content as text: a string as is, absent or null as empty, anything else dumped.
inline QString contentOf(const Json &message) { return json::jsonText(message, "content"); }

} // namespace loop_messages
} // namespace qh
