#pragma once
#include <QColor>
#include <QString>
#include <optional>

namespace qh {

enum class AppToastType { success, error, info, warning };

// The colours of one toast kind, and the rules that derive text and border colours from any
// background (the bottom snackbar's caller-chosen colour).
class ToastPalette {
public:
    QColor toastBackground;
    QColor toastBorder;
    QColor toastForeground;

    static ToastPalette forKind(AppToastType type, bool light);
    // The kind's Font Awesome icon: its code point and whether it is the solid style.
    static char32_t iconCodePoint(AppToastType type);
    static bool iconIsSolid(AppToastType type);
    static QString kindName(AppToastType type);

    // (L + 0.05)² ≤ 0.15, L the relative luminance.
    static bool isDark(const QColor &background);
    static QColor textColorForBackground(const QColor &background);
    static QColor messageColorForBackground(const QColor &background);
    static QColor borderColorForBackground(const QColor &background);
    // A reddish colour: red > 0.6 and more than 0.24 above both green and blue.
    static bool looksLikeError(const std::optional<QColor> &color);
};

} // namespace qh
