#pragma once
#include <QPointer>
#include <QString>

class QWindow;

namespace qh {

// The tray and window-close handling. Once per process. Until the tray icon exists nothing
// could bring a closed window back, so closing the last window quits, and a later launch's
// "reopen" on "quarnhold/app" shows the main window again. A failure prints "[tray] init failed: ".
// Still to come: the tray icon and menu, closing into the floating mode, and Quit with settling.
class DesktopTrayService {
public:
    static inline const QString AppChannelName = QStringLiteral("quarnhold/app");

    static DesktopTrayService &instance();

    // Only a tray icon can bring back a window that was closed, so without one closing the
    // last window ends the process.
    static bool quitsOnLastWindowClosed(bool trayIconShown) { return !trayIconShown; }
    // Shows the window (out of its minimised state, keeping maximised or full screen), raises
    // it and asks for focus. False without a window.
    static bool showWindow(QWindow *window);

    // Applies the close rule and answers "reopen" by showing `mainWindow`.
    void init(QWindow *mainWindow = nullptr);
    bool isInitialized() const { return _initialized; }
    bool trayIconShown() const { return false; }

private:
    bool _initialized = false;
};

} // namespace qh
