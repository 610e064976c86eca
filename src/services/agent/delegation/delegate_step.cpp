/*
 * Puts step states into words and derives a changed step from an existing one, which itself stays
 * as it was.
 */
#include "services/agent/delegation/delegate_step.h"

namespace qh {

QString delegateStepStateName(DelegateStepState state) {
    switch (state) {
    case DelegateStepState::running: return QStringLiteral("running");
    case DelegateStepState::waiting: return QStringLiteral("waiting");
    case DelegateStepState::done: return QStringLiteral("done");
    case DelegateStepState::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum, since each named state returns above.
    return QStringLiteral("running");
}

QString delegateStepStateText(DelegateStepState state) {
    return QStringLiteral("DelegateStepState.") + delegateStepStateName(state);
}

// The id carries over, which ties the settled step to the one begun. An empty string counts as a
// given detail and replaces the old one; only nullopt keeps it.
DelegateStep DelegateStep::copyWith(const QString &newTitle, DelegateStepState newState,
                                    std::optional<QString> newDetail) const {
    return DelegateStep{id, newTitle, newDetail ? std::move(newDetail) : detail, newState};
}

QString DelegateStep::toString() const {
    return QStringLiteral("DelegateStep(") + id + QStringLiteral(", ") + delegateStepStateName(state) +
           QStringLiteral(", ") + title + QLatin1Char(')');
}

} // namespace qh
