#pragma once
#include <qcorotask.h>

namespace qh {

// The system's media-key and now-playing integration, enabled over the executable's
// "quarnhold/media_session" channel (MPRIS). Stays off when the executable declines.
// Still to come: keeping Now Playing in step with the player, and the executable's media commands.
class DesktopMediaSession {
public:
    static DesktopMediaSession &instance();

    // Once per process; started, not awaited.
    void initialize();
    // Asks the executable; true when it enabled the integration. Never fails.
    static QCoro::Task<bool> enable();
    bool isEnabled() const { return _enabled; }

private:
    bool _started = false;
    bool _enabled = false;
};

} // namespace qh
