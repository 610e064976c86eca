#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

struct LoopTurn;

// The set-up of a turn, before its first round: the request it serves, the note about an
// unfinished turn, the device tools' run, and whether the turn must produce with tools.
class RoundSetup {
public:
    // `personMessage` is what the person typed for this turn (empty when the turn was not
    // started by the person).
    static void begin(LoopTurn &turn, const QString &personMessage, bool allowProseCompletion);

    // The last non-blank answer of the agent between the person's two latest messages: what
    // the person is answering now.
    static QString previousAnswerOf(const Json &messages);
};

} // namespace qh
