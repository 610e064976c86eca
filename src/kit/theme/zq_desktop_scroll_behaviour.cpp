/*
 * Builds the scrollbar description for vertical scrollables from the struct's defaults, with the
 * thumb colour worked out from the given tokens at the moment of the call.
 */
#include "kit/theme/zq_desktop_scroll_behaviour.h"

#include "common/color_math.h"
#include "kit/theme/zq_dt_colors.h"

namespace qh {

std::optional<ZqDesktopScrollBehaviour::Scrollbar> ZqDesktopScrollBehaviour::scrollbarFor(Qt::Orientation orientation,
                                                                                          const ZqDtColors &colors) {
    if (orientation == Qt::Horizontal) return std::nullopt;
    Scrollbar bar;
    bar.color = ColorMath::withOpacity(colors.textTertiary(), bar.thumbOpacity);
    return bar;
}

} // namespace qh
