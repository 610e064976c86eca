#pragma once
#include <QString>

class QQuickWindow;
#include <qcorotask.h>

namespace qh {

// What start-up and the first-screen choice use of the desktop shell. The desktop root
// (DesktopRoot.qml) runs `wrapApp` when it is built around the application's pages.
// The account approval mode and the server intent check are installed with the agent hooks
// (AppBindings).
// The update service is registered by the start-up itself, before the root view is built.
class DesktopEntry {
public:
    DesktopEntry() = delete;

    // Prepares the window service (restored bounds, shown); awaited by start-up.
    static QCoro::Task<> initializeBeforeRunApp();

    // The route of the desktop workspace, the first screen of a returning or checked person;
    // registers the shell controller first.
    static QString homeScreenOrNull();

    // Registers the permanent shell controller once, with its before-navigation hook that
    // collapses the full player, and points the application channel and the agent dock at it.
    static void ensureShellController();

    // The registrations every build of the frame makes sure of: the shell, now-playing and
    // agent dock controllers, and the window's appearance bound to the theme.
    static void wrapApp();

    // Once per process, and only once the theme service exists: the window's light or dark
    // appearance follows the theme's brightness.
    static void bindNativeChrome();

    // Puts the window service over the application window (registered for the process) and
    // runs its start-up: saved bounds, shown.
    static void attachWindow(QQuickWindow *window);
};

} // namespace qh
