#pragma once

#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Small rules the agent loop consults during a turn.
namespace turn_guards {

// The result waits for the person's input or OK.
bool pendsDecision(const Json &result);
// The plan message's content; with the replaces-earlier heading when copies exist.
QString planNote(const QString &plan, bool earlierCopies);
// The reply with the model's notice after it, once.
QString withModelNotice(const QString &reply, const std::optional<QString> &notice);

} // namespace turn_guards
} // namespace qh
