#pragma once

namespace qh {

// The tray and window-close handling. Once per process: closing the window no longer quits
// the app (it lives on in the tray). A failure prints "[tray] init failed: ".
// Still to come: the tray icon and menu, closing into the floating mode, and Quit with settling.
class DesktopTrayService {
public:
    static DesktopTrayService &instance();
    void init();
    bool isInitialized() const { return _initialized; }

private:
    bool _initialized = false;
};

} // namespace qh
