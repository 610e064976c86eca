#pragma once
#include <QString>
#include <optional>

namespace qh {

// Where a step of delegated work stands. The order matters to readers: the first two mean in
// progress, done completed, failed failed.
enum class DelegateStepState { running, waiting, done, failed };

// "running", "waiting", "done", "failed".
QString delegateStepStateName(DelegateStepState state);
// "DelegateStepState." followed by the name.
QString delegateStepStateText(DelegateStepState state);

// One step of a sub-agent or a coding job as the chat shows it. Immutable once made.
struct DelegateStep {
    // "ds_" and the reporter's counter: unique within one task or job only.
    QString id;
    // One line; once settled it becomes a progress line.
    QString title;
    // A multi-line block under the title (arguments, output, diff).
    std::optional<QString> detail;
    DelegateStepState state = DelegateStepState::running;

    // The same step with another title and state; the old detail unless one is given.
    DelegateStep copyWith(const QString &newTitle, DelegateStepState newState,
                          std::optional<QString> newDetail = std::nullopt) const;
    // "DelegateStep(ds_1, done, title)", for logs.
    QString toString() const;
};

} // namespace qh
