/*
 * Forwards toast requests to the free toast functions, adapting durations and script callbacks on
 * the way.
 */
#include "widgets/kit/app_toasts.h"

#include <algorithm>
#include "widgets/kit/custom_toast.h"

namespace qh {

void AppToasts::info(const QString &message) { showInfoToast(message); }
void AppToasts::error(const QString &message) { showErrorToast(message); }
void AppToasts::success(const QString &message) { showSuccessToast(message); }
void AppToasts::copied(const QString &message) { showCopiedToast(message); }
void AppToasts::message(const QString &message, int durationMs) {
    // A negative duration becomes 0.
    _showFToast(nullptr, std::chrono::milliseconds(std::max(durationMs, 0)), message, AppToastType::info);
}

void AppToasts::action(const QString &actionLabel, const QString &message, QJSValue action, int durationMs) {
    std::optional<std::chrono::milliseconds> duration;
    // Zero or less leaves the duration unset, so showActionToast() receives no value.
    if (durationMs > 0) duration = std::chrono::milliseconds(durationMs);
    showActionToast(actionLabel, message, [action]() mutable {
        // A value that is not a function makes the action do nothing.
        if (action.isCallable()) action.call();
    }, duration);
}

} // namespace qh
