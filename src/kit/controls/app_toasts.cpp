/*
 * Forwards QML's toast calls to the functions of custom_toast.h, where a positive duration is
 * passed on and anything else leaves the time to them.
 */
#include "kit/controls/app_toasts.h"

#include "kit/controls/custom_toast.h"

namespace qh {

void AppToasts::info(const QString &message) { showInfoToast(message); }
void AppToasts::error(const QString &message) { showErrorToast(message); }
void AppToasts::success(const QString &message) { showSuccessToast(message); }
void AppToasts::copied(const QString &message) { showCopiedToast(message); }
void AppToasts::show(const QString &kind, const QString &message, int durationMs) {
    // The match is exact and case-sensitive, so "Error" becomes an info toast.
    const AppToastType type = kind == QLatin1String("error")     ? AppToastType::error
                              : kind == QLatin1String("success") ? AppToastType::success
                                                                 : AppToastType::info;
    if (durationMs > 0) _showFToast(nullptr, std::chrono::milliseconds(durationMs), message, type);
    else if (type == AppToastType::error) showErrorToast(message);
    else if (type == AppToastType::success) showSuccessToast(message);
    else showInfoToast(message);
}

void AppToasts::action(const QString &actionLabel, const QString &message, QJSValue action, int durationMs) {
    // Stays empty for 0 or less, which hands the choice of time on.
    std::optional<std::chrono::milliseconds> duration;
    if (durationMs > 0) duration = std::chrono::milliseconds(durationMs);
    // The lambda keeps its own copy of the function value, because it runs after this call has
    // returned.
    showActionToast(actionLabel, message, [action]() mutable {
        if (action.isCallable()) action.call();
    }, duration);
}

} // namespace qh
