#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Launch at login, kept in step with the preference "desktop_launch_at_startup" (absent =
// on) through the executable's "launch_at_startup" channel (the XDG autostart entry, which
// the executable writes for its own path, so there is nothing to set up on this side). An
// answer that is not a bool counts as a failure.
class DesktopAutostartService {
public:
    static DesktopAutostartService &instance();
    static inline const QString ChannelName = QStringLiteral("launch_at_startup");
    static inline const QString PrefKey = QStringLiteral("desktop_launch_at_startup");

    // Started, not awaited; a failure prints "[autostart] setup failed (non-fatal): ".
    void initialize();
    // The same, awaitable; never fails.
    QCoro::Task<> sync();
};

} // namespace qh
