#pragma once
#include <optional>
#include <vector>
#include "services/agent/runs/agent_event.h"
#include "services/agent/loop/turn_end.h"

namespace qh {

// What a phase of a round hands back: the events to emit, in order; then the turn's end, or
// the next round, or (neither) the round goes on to its next phase.
struct RoundStep {
    std::vector<AgentEvent> events;
    std::optional<TurnEnd> end;
    bool nextRound = false;

    static RoundStep ending(TurnEnd end) {
        RoundStep step;
        step.end = std::move(end);
        return step;
    }
    static RoundStep again() {
        RoundStep step;
        step.nextRound = true;
        return step;
    }
    bool goesOn() const { return !end && !nextRound; }
};

} // namespace qh
