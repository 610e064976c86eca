/*
 * Puts an icon and menu in the system tray and routes menu clicks to the window, the companion
 * dock or the quit sequence. init() runs first: it builds the icon and menu, picks the close rule
 * from whether the icon really shows, and then hooks up the application channel. The menu is
 * derived data: state() takes a snapshot, menuItems() turns it into a list, and refreshMenu()
 * rebuilds the QMenu from that list. Where a DesktopWindowService is registered it takes
 * precedence over the plain QWindow held here.
 */
#include "services/desktop/desktop_tray_service.h"

#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

#include "desktop/agent/agent_dock_controller.h"
#include "desktop/core/desktop_window_service.h"
#include "desktop/core/mac_app_channel.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

TrayMenuItem trayItem(const char *key, const QString &label) { return TrayMenuItem{QString::fromLatin1(key), label}; }
TrayMenuItem traySeparator() { return TrayMenuItem{{}, {}, true}; }

// A plain monochrome mark: the desktop's tray shows it as is (there is no template tinting).
QIcon trayIconImage() {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xEA, 0xF0));
    // The square spans 4 to 32 on a 36 pixel canvas, leaving a margin of 4 on each side.
    p.drawRoundedRect(QRectF(4, 4, 28, 28), 8, 8);
    p.setBrush(QColor(0x20, 0x24, 0x30));
    // Centred in the square: 11 + 14 / 2 = 18, half of 36.
    p.drawEllipse(QRectF(11, 11, 14, 14));
    return QIcon(pixmap);
}

} // namespace

DesktopTrayService::DesktopTrayService() = default;
DesktopTrayService::~DesktopTrayService() = default;

DesktopTrayService &DesktopTrayService::instance() { return platform::processInstance<DesktopTrayService>(); }

// A registered window service handles the request alone, so the window argument is then ignored
// and may be null. The steps below are the fallback for a plain window.
bool DesktopTrayService::showWindow(QWindow *window) {
    if (DesktopWindowService *service = DesktopWindowService::registered()) {
        service->showFromAnywhere();
        return true;
    }
    if (!window) return false;
    if (window->windowStates() & Qt::WindowMinimized) window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->setVisible(true);
    window->raise();
    window->requestActivate();
    return true;
}

// Falls back from title to file name, and from artist to avatar name to the application's name, so
// an empty field never leaves a bare dash when a file name is known.
QString DesktopTrayService::nowPlayingLabel(const TrayMenuState::Track &track) {
    const QString title = track.title.isEmpty() ? track.fileName : track.title;
    const QString artist = !track.artist.isEmpty() ? track.artist
                           : !track.avatarName.isEmpty() ? track.avatarName
                                                         : QStringLiteral("Quarnhold");
    const QString label = title + QStringLiteral(" — ") + artist;
    // A label of 49 characters becomes 47 plus the ellipsis, 48 in all; one of exactly 48 stays
    // whole.
    return label.size() > 48 ? label.left(47) + QStringLiteral("…") : label;
}

QList<TrayMenuItem> DesktopTrayService::menuItems(const TrayMenuState &state) {
    QList<TrayMenuItem> items{trayItem("show", QStringLiteral("Open Quarnhold")),
                              trayItem("agent", QStringLiteral("Ask your companion…"))};
    if (state.track) {
        items << traySeparator();
        TrayMenuItem playing = trayItem("nowplaying", nowPlayingLabel(*state.track));
        // A caption rather than a command, so it is disabled and cannot be clicked.
        playing.enabled = false;
        items << playing << trayItem("playpause", state.playing ? QStringLiteral("Pause") : QStringLiteral("Play"))
              << trayItem("next", QStringLiteral("Next track")) << trayItem("previous", QStringLiteral("Previous track"))
              << trayItem("pill", QStringLiteral("Show floating player"));
    }
    items << traySeparator()
          << trayItem("assistant", state.windowHidden ? QStringLiteral("Show Companion") : QStringLiteral("Hide Companion"));
    TrayMenuItem onTop = trayItem("ontop", QStringLiteral("Keep Companion on top"));
    onTop.checkable = true;
    onTop.checked = state.floatingOnTop;
    items << onTop << traySeparator() << trayItem("quit", QStringLiteral("Quit Quarnhold"));
    return items;
}

bool DesktopTrayService::trayIconShown() const { return _icon && _icon->isVisible(); }

// Without a window service the window's visibility decides, and a window that is missing or
// already destroyed counts as hidden. The menu then offers "Show Companion".
TrayMenuState DesktopTrayService::state() const {
    return TrayMenuState{.track = std::nullopt,
                         .playing = false,
                         .windowHidden = DesktopWindowService::registered()
                                             ? DesktopWindowService::registered()->mode() == ZqWindowMode::hidden
                                             : !_window || !_window->isVisible(),
                         .floatingOnTop = _floatingOnTop};
}

void DesktopTrayService::init(QWindow *mainWindow) {
    // The flag is set before any work, so a second call does nothing, even after a first one that
    // failed.
    if (std::exchange(_initialized, true)) return;
    try {
        if (!QGuiApplication::instance()) throw std::runtime_error("no application object");
        _window = mainWindow;
        // QSystemTrayIcon and its menu are widgets: only a QApplication can show them.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable()) {
            _icon = std::make_unique<QSystemTrayIcon>();
            _icon->setIcon(trayIconImage());
            _icon->setToolTip(QStringLiteral("Quarnhold"));
            _menu = std::make_unique<QMenu>();
            // QSystemTrayIcon does not take ownership of its context menu, which is why the menu
            // is kept in a member of its own.
            _icon->setContextMenu(_menu.get());
            refreshMenu();
            // The menu is rebuilt as it opens, so it always shows the window's state.
            connect(_menu.get(), &QMenu::aboutToShow, this, &DesktopTrayService::refreshMenu);
            _icon->show();
        } else {
            qDebug().noquote() << "[tray] no system tray on this desktop; closing the window quits";
        }
        // Asks the icon itself rather than repeating the test above, so the rule follows what is
        // actually on screen.
        QGuiApplication::setQuitOnLastWindowClosed(quitsOnLastWindowClosed(trayIconShown()));

        // The hooks below are stored outside this object and may run after the window is gone. The
        // QPointer then reads as null, so they report false or log instead of touching a dead
        // window.
        QPointer<QWindow> window(mainWindow);
        MacAppChannel::windowIsNormal = [window] {
            if (DesktopWindowService *service = DesktopWindowService::registered())
                return service->mode() == ZqWindowMode::normal && !service->isBusy() && window && !(window->windowStates() & Qt::WindowMinimized);
            return window && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
        };
        MacAppChannel::showWindow = [window] {
            if (!showWindow(window)) qDebug().noquote() << "[tray] show failed: no window";
        };
        // Started last, once both hooks are in place.
        MacAppChannel::start();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] init failed: " + QString::fromUtf8(e.what());
    }
}

void DesktopTrayService::refreshMenu() {
    _menuItems = menuItems(state());
    if (!_menu) return;
    try {
        // Clearing deletes the actions the menu owns, and their click connections go with them, so
        // repeated refreshes do not pile up handlers.
        _menu->clear();
        for (const TrayMenuItem &item : std::as_const(_menuItems)) {
            if (item.separator) {
                _menu->addSeparator();
                continue;
            }
            QAction *action = _menu->addAction(item.label);
            action->setEnabled(item.enabled);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            // Copied for the handler, because the item belongs to a list that the next refresh
            // replaces.
            const QString key = item.key;
            connect(action, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] menu refresh failed: " + QString::fromUtf8(e.what());
    }
}

void DesktopTrayService::onTrayMenuItemClick(const QString &key) {
    if (key == u"show") {
        if (!showWindow(_window)) qDebug().noquote() << "[tray] show failed: no window";
    } else if (key == u"agent") {
        // Registration comes before instance() is used. The dock opens in the background and the
        // window is raised without waiting for it.
        AgentDockController::ensureRegistered();
        platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[tray] agent"));
        showWindow(_window);
    } else if (key == u"assistant") {
        // The floating resting modes have no views yet: the companion rests hidden in the tray.
        if (state().windowHidden) showWindow(_window);
        else if (DesktopWindowService *service = DesktopWindowService::registered()) service->hideToTray();
        else if (_window) _window->hide();
    } else if (key == u"ontop") {
        setFloatingOnTop(!_floatingOnTop);
    } else if (key == u"quit") {
        quit();
    }
    refreshMenu();
}

void DesktopTrayService::setFloatingOnTop(bool onTop) {
    // Kept even when there is no window, since the menu's tick is drawn from this field.
    _floatingOnTop = onTop;
    if (_window) _window->setFlag(Qt::WindowStaysOnTopHint, onTop);
}

// Runs once; later calls return at the guard. The signal goes out while the icon and window are
// still there, so directly connected receivers run before anything is torn down.
void DesktopTrayService::quit() {
    if (std::exchange(_quitting, true)) return;
    emit quitting();
    try {
        if (_icon) _icon->hide();
        _icon.reset();
        // init() turns this off when a tray icon shows. Left off, closing the last window would
        // not end the process.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        if (_window) _window->close();
        else QCoreApplication::quit();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] quit failed, forcing exit: " + QString::fromUtf8(e.what());
        QCoreApplication::exit(0);
        return;
    }
    // A window that did not close (or other windows still open) must not keep the process.
    platform::Clock::current().singleShot(std::chrono::seconds(5), [] {
        qDebug().noquote() << "[tray] close did not end the app; ending the message loop";
        QCoreApplication::exit(0);
    });
}

} // namespace qh
