#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Tool results that end the agent's turn by themselves, and results that say the person
// declined a step. Pure rules over result maps; a missing key or a value of another kind
// gives absent or false.
namespace turn_endings {

// "success" or "ok" is false.
bool failed(const Json &result);
// The result, or a copy of its "data" map when it has one and neither "say" nor "status".
Json resultBody(const Json &result);

std::optional<QString> sayEndsTurn(const QString &tool, const Json &result, int callsInReply, bool steersWaiting);
std::optional<QString> coordinatorTurnEnd(const QString &tool, const Json &arguments, const Json &result,
                                          const QString &replyContent);
bool approvalDeclined(const Json &result);
std::optional<QString> stopSayOf(const Json &result);

} // namespace turn_endings

} // namespace qh
