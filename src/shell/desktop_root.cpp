/*
 * Derives from the window mode and the morphing flag whether the application is parked and which
 * surface covers it.
 */
#include "shell/desktop_root.h"

#include "kit/core/window_geometry.h"
#include "shell/desktop_entry.h"

namespace qh {

bool DesktopRootState::parked(int mode, bool morphing) {
    return morphing || mode == static_cast<int>(ZqWindowMode::strip) || mode == static_cast<int>(ZqWindowMode::bubble);
}

QString DesktopRootState::surface(int mode, bool morphing) {
    // Tested before the mode, so a morph that starts in the strip gives cover, not pill.
    if (morphing) return QStringLiteral("cover");
    if (mode == static_cast<int>(ZqWindowMode::strip)) return QStringLiteral("pill");
    if (mode == static_cast<int>(ZqWindowMode::bubble)) return QStringLiteral("bubble");
    return {};
}

void DesktopRootState::wrap() { DesktopEntry::wrapApp(); }

} // namespace qh
