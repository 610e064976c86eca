/*
 * Finds a run's ledger through its context and shares ownership of it.
 */
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/runs/run_context.h"

namespace qh {

std::shared_ptr<RunFailureLedger> RunFailureLedger::current(const RunContext &context) { return context.failureLedger(); }

} // namespace qh
