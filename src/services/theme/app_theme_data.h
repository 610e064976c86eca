#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include "services/theme/app_theme_enums.h"
#include "services/theme/theme_text_style.h"

namespace qh {

// What the system UI overlay is set to (status and navigation bars). Desktop windows have
// neither bar; the root view may use it for the window frame.
struct SystemUiOverlayStyle {
    QColor statusBarColor;
    QColor systemNavigationBarColor;
    Brightness systemNavigationBarIconBrightness = Brightness::dark;
    Brightness statusBarBrightness = Brightness::light;
    Brightness statusBarIconBrightness = Brightness::dark;
    bool operator==(const SystemUiOverlayStyle &) const = default;
};

struct ThemeColorScheme {
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background,
        onBackground;
    bool operator==(const ThemeColorScheme &) const = default;
};

// A rounded rectangle with an optional side (border).
struct ThemeShape {
    qreal radius = 0;
    // Only the two top corners are rounded (bottom sheets).
    bool topOnly = false;
    qreal sideWidth = 0;
    QColor sideColor;
    bool operator==(const ThemeShape &) const = default;
};

struct SnackBarTheme {
    QColor backgroundColor;
    QColor actionTextColor;
    ThemeTextStyle contentTextStyle;
    qreal elevation = 0;
    ThemeShape shape;
    bool floating = true;
    bool operator==(const SnackBarTheme &) const = default;
};

struct TooltipTheme {
    qreal paddingHorizontal = 0, paddingVertical = 0, margin = 0, verticalOffset = 0;
    int waitDurationMs = 0;
    QColor color;
    ThemeShape shape;
    ThemeTextStyle textStyle;
    bool operator==(const TooltipTheme &) const = default;
};

// Popup menus, menus and drop-down menus share this form.
struct MenuTheme {
    QColor color;
    qreal elevation = 0;
    ThemeShape shape;
    std::optional<ThemeTextStyle> textStyle;
    bool operator==(const MenuTheme &) const = default;
};

struct DialogTheme {
    QColor backgroundColor;
    qreal elevation = 0;
    QColor surfaceTintColor;
    ThemeShape shape;
    bool operator==(const DialogTheme &) const = default;
};

struct CardTheme {
    std::optional<QColor> color;
    std::optional<QColor> surfaceTintColor;
    std::optional<qreal> elevation;
    bool operator==(const CardTheme &) const = default;
};

struct BottomSheetTheme {
    std::optional<QColor> backgroundColor;
    std::optional<QColor> modalBackgroundColor;
    std::optional<QColor> surfaceTintColor;
    std::optional<ThemeShape> shape;
    bool antiAliasClip = false;
    std::optional<qreal> maxWidth;
    bool operator==(const BottomSheetTheme &) const = default;
};

// The theme data the root view hands to the view tree: the base built by AppThemeService,
// and the desktop overrides (ZqDt::applyDesktopOverrides) that set the optional parts.
struct AppThemeData {
    Brightness brightness = Brightness::light;
    QString fontFamily;
    bool useMaterial3 = true;
    QColor scaffoldBackgroundColor;
    Brightness cupertinoBrightness = Brightness::light;
    ThemeColorScheme colorScheme;
    SnackBarTheme snackBarTheme;
    SystemUiOverlayStyle appBarSystemOverlayStyle;

    // Font of every style of the text and primary text themes (unset: the toolkit's).
    std::optional<QString> textThemeFamily;
    QStringList textThemeFamilyFallback;
    std::optional<TooltipTheme> tooltipTheme;
    std::optional<MenuTheme> popupMenuTheme;
    std::optional<MenuTheme> menuTheme;
    std::optional<MenuTheme> dropdownMenuTheme;
    std::optional<DialogTheme> dialogTheme;
    CardTheme cardTheme;
    BottomSheetTheme bottomSheetTheme;
    bool inkSplash = true;
    std::optional<QColor> highlightColor;
    std::optional<QColor> hoverColor;

    bool operator==(const AppThemeData &) const = default;
};

} // namespace qh
