#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The text the model reads for a tool result: compact JSON in the map's key order, cut at
// 24000 UTF-16 units with a note saying how much was left out.
QString encodeToolResult(const Json &result);
// The same text in UTF-8, as the transcript holds it; a result under the cap is never decoded.
std::string encodeToolResultUtf8(const Json &result);

// The answer to an editor hand-off asked for in a turn the person did not start.
Json notifyTurnHandoffRefusal();
// True for a result refused because the person did not start the turn.
bool isNotifyTurnRefusal(const Json &result);

// A refusal text for a hand-off that asks an editor for one picture or one song (which the
// chat makes itself); none for a hand-off on an existing document or real editor work.
std::optional<QString> oneItemEditorRefusal(const QString &message, const QString &docId, const QString &editor);

} // namespace qh
