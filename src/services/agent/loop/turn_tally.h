#pragma once
#include <QString>
#include <optional>

namespace qh {

// The counts and flags one turn keeps from round to round.
struct TurnTally {
    double spent = 0;                   // credits charged so far
    std::optional<QString> notice;      // the model's first notice, told once at the end
    int planOnly = 0;                   // replies in a row that only rewrote the plan
    bool emptyRetried = false;
    bool proseRetried = false;          // a production reply without tools was sent back once
    bool reminderGiven = false;         // the open-items reminder went out
    bool decisionPending = false;       // a result waits for the person's input
    bool repairUsed = false;            // the one editor hand-off repair was asked for
    bool askEditorMade = false;         // a reply of this turn called ask_editor
};

} // namespace qh
