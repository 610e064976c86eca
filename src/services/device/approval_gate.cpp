#include "services/device/approval_gate.h"

#include "platform/time/clock.h"

namespace qh {

QCoro::Task<GateOutcome> ApprovalGate::check(ApprovalFacts facts, ApprovalRun, QString kind,
                                             std::function<void(const QString &)> onAsked) {
    if (facts.approvalClass == ApprovalClass::forbidden)
        co_return GateOutcome::refused(facts.reason.isEmpty() ? facts.what : facts.reason);
    if (facts.approvalClass == ApprovalClass::ordinary || facts.approvalClass == ApprovalClass::read)
        co_return GateOutcome::run();
    if (onAsked) onAsked(kind + QLatin1Char('_') + QString::number(platform::now().micros()));
    co_return GateOutcome::answered(ApprovalAnswer::unreachable);
}

} // namespace qh
