#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "native/app_menu.h"
#include "native/autostart_entry.h"
#include "native/window_backend.h"

class QQmlApplicationEngine;
class QQuickWindow;

namespace qh {

namespace platform::channels {
class Messenger;
}
class QuarnholdAppLifecycle;
class QuarnholdMacPermissions;
class QuarnholdMediaSession;
class QuarnholdNotificationCategories;
class QuarnholdWindowChrome;

// Where the native side comes together: owns the channel handlers for its life and, once the
// application's root view is loaded, takes the engine's window as the main window.
class MainWindow : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The session bus when empty, connected on a worker: with no bus in the environment
        // connecting starts one, which the first frame need not wait for.
        std::optional<QDBusConnection> bus;
        AutostartEntry autostart = AutostartEntry::standard();
        // An X11WindowBackend when empty.
        std::unique_ptr<WindowBackend> windowBackend;
        // The cache folder's "now-playing" when empty.
        QString artworkFolder;
    };

    // Creates the handlers, in this order: window chrome, media session, permissions (none on
    // this platform, so the application takes its missing-handler path), application
    // lifecycle, notification categories.
    explicit MainWindow(platform::channels::Messenger &messenger, QObject *parent = nullptr);
    MainWindow(platform::channels::Messenger &messenger, Options options, QObject *parent = nullptr);
    ~MainWindow() override;

    // Once the application's root view is loaded: the engine's first window becomes the main
    // window, and the menu is adjusted and bound to it. False when the engine has no window.
    bool attach(QQmlApplicationEngine &engine);

    QQuickWindow *window() const;
    // Shown and not minimised.
    bool hasVisibleWindows() const;

    QuarnholdWindowChrome *windowChrome() const { return _windowChrome.get(); }
    QuarnholdMediaSession *mediaSession() const { return _mediaSession.get(); }
    QuarnholdMacPermissions *macPermissions() const { return _macPermissions.get(); }
    QuarnholdAppLifecycle *appLifecycle() const { return _appLifecycle.get(); }
    QuarnholdNotificationCategories *notificationCategories() const { return _notificationCategories.get(); }
    const AppMenu &menu() const { return _menu; }

private:
    QPointer<QQuickWindow> _window;
    AppMenu _menu;
    std::unique_ptr<QuarnholdWindowChrome> _windowChrome;
    std::unique_ptr<QuarnholdMediaSession> _mediaSession;
    std::unique_ptr<QuarnholdMacPermissions> _macPermissions;
    std::unique_ptr<QuarnholdAppLifecycle> _appLifecycle;
    std::unique_ptr<QuarnholdNotificationCategories> _notificationCategories;
};

} // namespace qh
