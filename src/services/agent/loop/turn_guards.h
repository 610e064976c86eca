#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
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

// The person's own messages of the transcript, leaving out notes, replays and words that
// came from a brief rather than the person.
QStringList personsWordsOf(const Json &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimed);
// The one (editor, document id) a production request names, else none.
std::optional<std::pair<QString, QString>> explicitEditorTargetForRequest(const QString &request);

} // namespace turn_guards
} // namespace qh
