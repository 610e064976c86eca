#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "services/agent/loop/round_step.h"

namespace qh {

struct LoopTurn;

// The person's messages typed while the turn ran, taken in before the next model call: a
// plain stop word ends the turn, anything else becomes a correction of the request.
class RoundSteering {
public:
    // Empties the run's steer queue. A stop word among the steers (the first) comes back and
    // nothing else is done; otherwise the steers are taken in as one correction and the
    // step holds its steer event.
    struct Taken {
        std::optional<QString> stopWord;
        RoundStep step;
    };
    static Taken take(LoopTurn &turn);

    // Stops the turn's running activity for a typed stop word; the turn ends with what the
    // stopped card said, or as stopped when it said nothing or the stop failed.
    static QCoro::Task<TurnEnd> stopFor(LoopTurn &turn, QString stopWord);
};

} // namespace qh
