#pragma once
#include "platform/json.h"
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/round_step.h"
#include "services/agent/loop/turn_tally.h"

namespace qh {

class TodoTree;

// The rules on a model's reply, read in three steps because each reads the run afresh after
// the events before it went out (the person may stop or write meanwhile).
class ReplyRules {
public:
    // What the rules read of the round besides the reply, taken just before each step.
    struct Round {
        bool production = false;
        bool live = true;            // the turn's token has not fired
        bool steerWaiting = false;   // the person wrote during the turn
        bool callCut = false;        // the round's own call token fired (a steer does that)
        bool lastRound = false;      // the round limit is reached: no further round asks for tools
        double maxCredits = 0;
        bool plansOwnTasks = true;   // manage_tasks is not excluded for this loop
    };

    // The credits the reply charged and the model's first notice.
    static RoundStep count(const InferenceResult &reply, TurnTally &tally);
    // The reply's standing: a stop, a call cut short by a steer, a failure, a plan rewritten
    // over and over, a production reply in prose; then the reply's own events, and an
    // approval card that ends the turn. Goes on when the reply may be acted on.
    static RoundStep check(const InferenceResult &reply, const Round &round, TurnTally &tally, Json &messages);
    // A reply without tool calls: waits for a steer, reminds of open own items once, else
    // finishes with the text; an empty reply is sent back once.
    static RoundStep finish(const InferenceResult &reply, const Round &round, TurnTally &tally, const TodoTree &tasks,
                            Json &messages);
};

} // namespace qh
