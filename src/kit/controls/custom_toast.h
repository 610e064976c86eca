#pragma once
#include <QColor>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include "kit/controls/toast_palette.h"

namespace qh::platform { class Navigator; }

namespace qh {

// Toasts and the bottom snackbar. The optional context is the navigator whose overlays show
// the message (the process navigator when absent). None of these throws: a failure is logged.
void showSuccessToast(const QString &message, platform::Navigator *context = nullptr);
void showErrorToast(const QString &message, platform::Navigator *context = nullptr);
void showInfoToast(const QString &message, platform::Navigator *context = nullptr);
void showWarningToast(platform::Navigator *context, const QString &message);
void showCopiedToast(const QString &message, platform::Navigator *context = nullptr);
// Always shown through the page messenger, 140 above the bottom; tapping the label hides the
// toast first, then runs the action.
void showActionToast(const QString &actionLabel, const QString &message, std::function<void()> action,
                     std::optional<std::chrono::milliseconds> duration = std::nullopt);
// Shown after the current frame, so it is safe while a view is being built.
void showBottomSnackbar(const QString &message, const QString &title,
                        std::optional<QColor> backgroundColor = std::nullopt,
                        std::chrono::milliseconds duration = std::chrono::seconds(3));

// The common path of every toast; returns whether a toast was shown.
bool _showFToast(platform::Navigator *context, std::chrono::milliseconds duration, const QString &message,
                 AppToastType type, const QString &actionLabel = {}, std::function<void()> action = {},
                 std::optional<double> bottomInset = std::nullopt, bool preferMessenger = false);

} // namespace qh
