#pragma once
#include <QString>

class QQuickWindow;
#include <qcorotask.h>

namespace qh {

// What start-up and the first-screen choice use of the desktop shell.
// Still to come: the desktop window service, approval mode, server intent check, the now-playing
// and update registrations, and the desktop root.
class DesktopEntry {
public:
    DesktopEntry() = delete;

    // Prepares the window service, the approval mode and the server intent check; awaited by
    // start-up, whose start stops when it fails.
    static QCoro::Task<> initializeBeforeRunApp();

    // The route of the desktop workspace, the first screen of a returning or checked person;
    // registers the shell controller first.
    static QString homeScreenOrNull();

    // Registers the permanent shell controller once and points the application channel and
    // the agent dock at it.
    static void ensureShellController();

    // Puts the window service over the application window (registered for the process) and
    // runs its start-up: saved bounds, shown.
    static void attachWindow(QQuickWindow *window);
};

} // namespace qh
