/*
 * Lays the desktop look over a base theme and returns the result as a new value. The one-argument
 * form passes the current tokens to the full one, which works on a copy and leaves the base
 * untouched. Colours are stored as plain values, so the result does not follow a later palette
 * change until it is built again.
 */
#include "kit/theme/zq_dt.h"

namespace qh {

AppThemeData ZqDt::applyDesktopOverrides(const AppThemeData &base) {
    return applyDesktopOverrides(base, colors(), text());
}

AppThemeData ZqDt::applyDesktopOverrides(const AppThemeData &base, const ZqDtColors &c, const ZqDtText &t) {
    AppThemeData d = base;
    const QColor transparent(0, 0, 0, 0);
    const ThemeShape radius8{8, false, 1, c.borderStrong()};

    d.textThemeFamily = ZqDtText::family();
    d.textThemeFamilyFallback = ZqDtText::familyFallback();

    TooltipTheme tooltip;
    tooltip.paddingHorizontal = 8;
    tooltip.paddingVertical = 6;
    tooltip.margin = 4;
    tooltip.verticalOffset = 20;
    tooltip.waitDurationMs = 500;
    tooltip.color = c.elevatedBg();
    tooltip.shape = ThemeShape{6, false, 1, c.borderStrong()};
    // The caption style brings its own colour, so the colour has to be set after this copy.
    tooltip.textStyle = t.caption();
    tooltip.textStyle.color = c.textPrimary();
    d.tooltipTheme = tooltip;

    d.popupMenuTheme = MenuTheme{c.elevatedBg(), 0, radius8, t.body()};
    d.menuTheme = MenuTheme{c.elevatedBg(), 0, radius8, std::nullopt};
    d.dropdownMenuTheme = MenuTheme{c.elevatedBg(), 0, radius8, t.body()};
    d.dialogTheme = DialogTheme{c.elevatedBg(), 0, transparent, ThemeShape{12, false, 1, c.borderStrong()}};

    // Set field by field, unlike the menus and dialog above, so other card settings in the base
    // survive.
    d.cardTheme.color = c.panelBg();
    d.cardTheme.surfaceTintColor = transparent;
    d.cardTheme.elevation = 0;

    d.bottomSheetTheme.backgroundColor = c.elevatedBg();
    d.bottomSheetTheme.modalBackgroundColor = c.elevatedBg();
    d.bottomSheetTheme.surfaceTintColor = transparent;
    d.bottomSheetTheme.shape = ThemeShape{16, true, 0, QColor()};
    d.bottomSheetTheme.antiAliasClip = true;
    d.bottomSheetTheme.maxWidth = 640;

    d.inkSplash = false;
    d.highlightColor = transparent;
    d.hoverColor = c.hover();
    return d;
}

} // namespace qh
