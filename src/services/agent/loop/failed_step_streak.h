#pragma once

#include <QHash>
#include <QString>
#include "platform/json.h"
#include "services/agent/loop/failure.h"

namespace qh {

// Failed tool steps of one turn: ten in a row, or the same error ten times in the turn,
// stop the turn.
class FailedStepStreak {
public:
    static constexpr int kLimit = 10;

    // Notes one tool result; true when the turn must stop now.
    bool note(const Json &result);
    bool stopped() const { return streak >= kLimit || mostRepeats >= kLimit; }
    QString message() const;
    Failure failure() const;

    int streak = 0;
    QString lastError;
    QHash<QString, int> repeats;
    int mostRepeats = 0;
};

} // namespace qh
