#include "native/main_window.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "native/quarnhold_app_lifecycle.h"
#include "native/quarnhold_mac_permissions.h"
#include "native/quarnhold_media_session.h"
#include "native/quarnhold_notification_categories.h"
#include "native/quarnhold_window_chrome.h"
#include "native/x11_window_backend.h"
#include "platform/os/desktop_notifier.h"

namespace qh {

MainWindow::MainWindow(platform::channels::Messenger &messenger, QObject *parent)
    : MainWindow(messenger, Options{}, parent) {}

MainWindow::MainWindow(platform::channels::Messenger &messenger, Options options, QObject *parent)
    : QObject(parent), _menu(AppMenu::standard()) {
    std::unique_ptr<WindowBackend> backend = std::move(options.windowBackend);
    if (!backend) backend = std::make_unique<X11WindowBackend>();
    _windowChrome = std::make_unique<QuarnholdWindowChrome>(std::move(backend), messenger);
    _mediaSession =
        options.bus ? std::make_unique<QuarnholdMediaSession>(messenger, *options.bus, options.artworkFolder)
                    : std::make_unique<QuarnholdMediaSession>(
                          messenger, QtConcurrent::run([] { return QDBusConnection::sessionBus(); }),
                          options.artworkFolder);
    // No permission service here: "quarnhold/mac_permissions" stays without a handler.
    _appLifecycle = std::make_unique<QuarnholdAppLifecycle>(messenger, options.autostart);
    _notificationCategories = std::make_unique<QuarnholdNotificationCategories>(messenger);
    // Notifications name a category; their buttons come from this end's table.
    platform::DesktopNotifier::instance().setCategoryResolver(
        [](const QString &id) -> std::optional<QList<platform::DesktopNotifier::Action>> {
            const auto category = NotificationCategoryStore::instance().category(id);
            if (!category) return std::nullopt;
            return category->actions;
        });
}

MainWindow::~MainWindow() = default;

bool MainWindow::attach(QQmlApplicationEngine &engine) {
    const auto roots = engine.rootObjects();
    for (QObject *root : roots) {
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            _window = window;
            break;
        }
    }
    if (!_window) return false;
    _windowChrome->backend().setWindow(_window);
    // Launching has finished: the menu changes happen once. Its chords are not bound here: the
    // app's shortcut map binds them, and a second binding of a key makes both ambiguous, so
    // neither fires.
    _appLifecycle->installMenuItems(_menu);
    return true;
}

QQuickWindow *MainWindow::window() const { return _window; }

bool MainWindow::hasVisibleWindows() const {
    return _window && _window->isVisible() && _window->visibility() != QWindow::Minimized;
}

} // namespace qh
