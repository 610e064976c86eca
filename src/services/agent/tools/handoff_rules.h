#pragma once
#include <QList>
#include <QString>
#include "platform/json.h"
#include "services/agent/loop/round_step.h"
#include "services/agent/loop/turn_tally.h"

namespace qh {

class RunContext;

// After a round's editor hand-offs: whether the turn goes on, asks the model to mend a failed
// hand-off once, or ends with the hand-offs' summary.
class HandoffRules {
public:
    // `results` are the round's ask_editor results (none: the round just goes on).
    static RoundStep afterRound(const QList<Json> &results, const RunContext &context, TurnTally &tally,
                                const QString &request, Json &messages);
};

} // namespace qh
