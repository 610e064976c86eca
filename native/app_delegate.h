#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace qh {

class MainWindow;

// Decides how the application ends and forwards a reopen (on this platform, a later launch
// reaching the running instance) to the application.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);

    // The main window, held weakly.
    void setMainWindow(MainWindow *window) { _mainWindow = window; }

    // Closing the last window quits the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // Sends "reopen" with the flag as given when the main window has its lifecycle handler;
    // always true, so the default handling (bringing the window forward) runs as well.
    bool applicationShouldHandleReopen(bool hasVisibleWindows, const QStringList &arguments = {});

    // A later launch reached this instance. "--settings" among its arguments stands for the
    // Settings… menu item, which this platform's launchers offer as an action of the program.
    void handleSecondLaunch(const QStringList &arguments);

    static inline const QString SettingsArgument = QStringLiteral("--settings");

private:
    QPointer<MainWindow> _mainWindow;
};

} // namespace qh
