#pragma once
#include <memory>
#include <optional>
#include "services/agent/loop/failure.h"

namespace qh {

class RunContext;

// The failures of one claimed loop run, left by the loop and the tools where the runner finds
// them when it reports the run. Lives in the run context under zqRunFailureLedger.
class RunFailureLedger {
public:
    static std::shared_ptr<RunFailureLedger> create() { return std::make_shared<RunFailureLedger>(); }

    // The ledger of the context's run; null outside a claimed run, where writes are skipped.
    static std::shared_ptr<RunFailureLedger> current(const RunContext &context);

    // The one-place mailbox: gives toolFailure and empties it.
    std::optional<Failure> takeToolFailure() { return std::exchange(toolFailure, std::nullopt); }

    void noteEditorStep(bool failed, std::optional<Failure> failure) {
        editorStepNoted = true;
        editorStepFailed = failed;
        editorFailure = failed ? std::move(failure) : std::nullopt;
    }

    // Each step the run took, and whether the person said no to it: a run whose every step was
    // refused ends as their refusal, not as work done.
    void noteStep(bool declined) {
        ++stepsTaken;
        if (declined) ++stepsDeclined;
    }
    bool everyStepDeclined() const { return stepsTaken > 0 && stepsDeclined == stepsTaken; }

    std::optional<Failure> turnFailure;
    int stepsTaken = 0;
    int stepsDeclined = 0;
    bool editorStepFailed = false;
    std::optional<Failure> editorFailure;
    bool editorStepNoted = false;
    std::optional<Failure> toolFailure;
};

} // namespace qh
