#pragma once
#include "kit/theme/zq_dt_colors.h"
#include "kit/theme/zq_dt_text.h"
#include "services/theme/app_theme_data.h"

namespace qh {

// Entry to the desktop tokens. The token objects only wrap the registry's theme service, so
// making one per read is cheap and always current.
class ZqDt {
public:
    static ZqDtColors colors() { return ZqDtColors(); }
    static ZqDtText text() { return ZqDtText(); }
    // A copy of base with the desktop's font, tooltips, menus, dialogs, cards, sheets and
    // pointer feedback, from the current tokens.
    static AppThemeData applyDesktopOverrides(const AppThemeData &base);
    static AppThemeData applyDesktopOverrides(const AppThemeData &base, const ZqDtColors &colors,
                                              const ZqDtText &text);
};

} // namespace qh
