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

// Where a message's fields are stored: it stays put while the message lives, also when the
// list around it is rebuilt by moves, so a message can be known again. Null for a non-object.
inline const void *storageOf(const Json &message) {
    return message.is_object() ? static_cast<const void *>(message.get_ptr<const Json::object_t *>()) : nullptr;
}

} // namespace loop_messages
} // namespace qh
