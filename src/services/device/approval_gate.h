#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "services/device/approval_facts.h"
#include "services/device/approval_run.h"
#include "services/device/gate_outcome.h"

namespace qh {

// Puts an action to the approval policy and, when the policy asks, to the person.
// Still to come: the policy table and modes, remembered answers, the intent check, the
// approval request raised to the person and its 300 s wait; until then a forbidden action is
// refused, an ordinary or read one runs, and everything else is answered as unreachable.
class ApprovalGate {
public:
    ApprovalGate() = delete;

    // onAsked gets the request id when the person is asked.
    static QCoro::Task<GateOutcome> check(ApprovalFacts facts, ApprovalRun run, QString kind,
                                          std::function<void(const QString &)> onAsked = {});
};

} // namespace qh
