/*
 * Keeps a tray icon and menu in step with the player and the window, and leads the ways of ending
 * the process through one settling stage. State is read into a plain struct, turned into a list of
 * items and then into menu actions, whose clicks come back by key; changes elsewhere only schedule
 * a delayed rebuild. Most window actions go through the window service when it has a window, and
 * otherwise act on the plain window given to init. The shared _quitting flag makes the first quit
 * path the one that settles, and lets later close and quit events pass. Closing must be allowed
 * again before the window is closed.
 */
#include "kit/tray/desktop_tray_service.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QGuiApplication>
#include <algorithm>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/agent/agent_dock_controller.h"
#include "kit/core/desktop_window_service.h"
#include "kit/core/mac_app_channel.h"
#include "kit/core/qt_window_control.h"
#include "kit/player/now_playing_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {

TrayMenuItem trayItem(const char *key, const QString &label) { return TrayMenuItem{QString::fromLatin1(key), label}; }
TrayMenuItem traySeparator() { return TrayMenuItem{{}, {}, true}; }

// The cast also fails for a plain QGuiApplication and when there is no application object yet;
// creating a widget in either case would abort the process.
bool widgetsAvailable() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

// The menu comes with the tray icon, or at the first secondary click when there is none: the
// first widget made brings up the whole widget style.
void ensureMenu(std::unique_ptr<QMenu> &menu) {
    if (!menu && widgetsAvailable()) menu = std::make_unique<QMenu>();
}

// A plain monochrome mark: the desktop's tray shows it as is (there is no template tinting).
QIcon trayIconImage() {
    QPixmap pixmap(36, 36);
    // A new QPixmap has undefined contents, so it is cleared before painting. The square spans 4
    // to 32 of the 36 pixels and the dot 11 to 25, so both are centred on 18.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xEA, 0xF0));
    p.drawRoundedRect(QRectF(4, 4, 28, 28), 8, 8);
    p.setBrush(QColor(0x20, 0x24, 0x30));
    p.drawEllipse(QRectF(11, 11, 14, 14));
    return QIcon(pixmap);
}

// The write end of the pipe that turns SIGTERM and SIGINT into an event of the UI thread.
int gExitSignalPipe[2] = {-1, -1};

// Runs as a signal handler, where only async-signal-safe calls are allowed. It therefore does no
// more than write one byte; the notifier on the other end does the Qt work later in the event
// loop.
void onExitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gExitSignalPipe[1], &byte, 1);
}

// The window service when it controls a window; early start-up has none.
DesktopWindowService *trayWindowService() {
    DesktopWindowService *service = DesktopWindowService::registered();
    if (!service) return nullptr;
    auto *control = service->findChild<QtWindowControl *>();
    // A service without a QtWindowControl child is accepted too; only a control that holds no
    // window rules it out. Callers look this up anew for each action, because the window can
    // arrive after start-up.
    return !control || control->window() ? service : nullptr;
}

} // namespace

// The default forceExit uses std::_Exit, which runs no static destructors and no atexit handlers,
// so nothing there can hold up the exit.
DesktopTrayService::DesktopTrayService(QObject *parent) : QObject(parent), forceExit([](int code) { std::_Exit(code); }) {}
DesktopTrayService::~DesktopTrayService() {
    // Both timer callbacks capture this, so they must not outlive the object.
    _refreshTimer.cancel();
    _quitFallbackTimer.cancel();
}

DesktopTrayService &DesktopTrayService::instance() {
    // The registry holds the object through a shared pointer, hence no QObject parent that would
    // delete it as well.
    return *platform::Registry::instance().obtain<DesktopTrayService>(
        [] { return std::make_shared<DesktopTrayService>(nullptr); }, {.permanent = true});
}

bool DesktopTrayService::showWindow(QWindow *window) {
    // The window service is preferred even when a window is passed in, so that its own mode stays
    // in step with what is on screen.
    if (DesktopWindowService *service = trayWindowService()) {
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

QString DesktopTrayService::nowPlayingLabel(const TrayMenuState::Track &track) {
    // The title falls back to the file name, and the artist to the avatar name and then the
    // application's name, so the part after the dash is filled even for an untagged file.
    const QString title = track.title.isEmpty() ? track.fileName : track.title;
    const QString artist = !track.artist.isEmpty() ? track.artist
                           : !track.avatarName.isEmpty() ? track.avatarName
                                                         : QStringLiteral("Quarnhold");
    const QString label = title + QStringLiteral(" — ") + artist;
    // Cutting to 47 leaves room for the ellipsis: a label of 60 characters becomes 47 + 1 = 48,
    // while one of exactly 48 stays whole.
    return label.size() > 48 ? label.left(47) + QStringLiteral("…") : label;
}

// A pure function of the state. Without a track it gives 7 entries, separators included; a track
// adds 6 more, making 13. The keys must match the branches in onTrayMenuItemClick.
QList<TrayMenuItem> DesktopTrayService::menuItems(const TrayMenuState &state) {
    QList<TrayMenuItem> items{trayItem("show", QStringLiteral("Open Quarnhold")),
                              trayItem("agent", QStringLiteral("Ask your companion…"))};
    if (state.track) {
        items << traySeparator();
        TrayMenuItem playing = trayItem("nowplaying", nowPlayingLabel(*state.track));
        // This row only shows the song, and its key has no branch in the click handler.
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

TrayMenuState DesktopTrayService::state() const {
    TrayMenuState state;
    // The player's functions are empty until the player installs them, so each is tested before
    // the call; with none set the state has no track and is not playing.
    if (player.currentTrack) state.track = player.currentTrack();
    state.playing = player.playing && player.playing();
    if (DesktopWindowService *service = trayWindowService()) {
        state.windowHidden = service->isHidden();
        state.floatingOnTop = service->floatingOnTop();
    } else {
        // Without the service the window itself is asked, and a missing window counts as hidden.
        // The on-top flag then comes from the member that the menu click toggles.
        state.windowHidden = !_window || !_window->isVisible();
        state.floatingOnTop = _floatingOnTop;
    }
    return state;
}

void DesktopTrayService::init(QWindow *mainWindow) {
    // The flag is set before any work, so a second call does nothing, even after a first one that
    // failed part way and was caught below.
    if (std::exchange(_initialized, true)) return;
    try {
        if (!QGuiApplication::instance()) throw std::runtime_error("no application object");
        _window = mainWindow;
        // Looked up once here and used for the close rule, the quit rule and the mode observer;
        // the callbacks further down look it up again each time they run.
        DesktopWindowService *service = trayWindowService();
        if (service) {
            // A close request only reports itself; the window then rests in the corner.
            if (auto *control = service->findChild<QtWindowControl *>()) control->preventClose([this] { onWindowClose(); });
            QGuiApplication::setQuitOnLastWindowClosed(true);
        }
        // QSystemTrayIcon and its menu are widgets: only a QApplication can show them.
        if (widgetsAvailable() && QSystemTrayIcon::isSystemTrayAvailable()) {
            ensureMenu(_menu);
            _icon = std::make_unique<QSystemTrayIcon>();
            try {
                _icon->setIcon(trayIconImage());
            } catch (const std::exception &e) {
                qDebug().noquote() << "[tray] setIcon failed (continuing without icon): " + QString::fromUtf8(e.what());
            }
            _icon->setToolTip(QStringLiteral("Quarnhold"));
            // setContextMenu does not take ownership; the menu stays with _menu and also serves
            // popUpMenuAtCursor after the icon is gone.
            _icon->setContextMenu(_menu.get());
            _icon->show();
        } else {
            qDebug().noquote() << "[tray] no system tray on this desktop";
        }
        refreshMenu();
        // Must follow the icon's show() above, because the answer depends on whether the icon is
        // visible. With an icon, closing the last window leaves the process running; without one
        // it quits, as nothing could bring the window back.
        if (!service) QGuiApplication::setQuitOnLastWindowClosed(quitsOnLastWindowClosed(trayIconShown()));

        // The channel callbacks are static and may run after the window is deleted, so they hold
        // it through a QPointer and capture no this.
        QPointer<QWindow> window(mainWindow);
        MacAppChannel::windowIsNormal = [window] {
            if (DesktopWindowService *service = trayWindowService())
                return service->mode() == ZqWindowMode::normal && !service->isBusy() && !service->isMinimized();
            return window && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
        };
        MacAppChannel::showWindow = [window] {
            if (!showWindow(window)) qDebug().noquote() << "[tray] show failed: no window";
        };
        MacAppChannel::start();
        // Only the application's own window hands the process's termination signals to us.
        if (mainWindow && mainWindow->objectName() == u"rootWindow") watchExitRequests();

        // The connections are kept in _observers so that settleBeforeQuit can cut them before the
        // icon is taken down.
        if (service) _observers << connect(service, &DesktopWindowService::modeChanged, this, &DesktopTrayService::scheduleMenuRefresh);
        NowPlayingController &nowPlaying = NowPlayingController::ensureRegistered();
        _observers << connect(&nowPlaying, &NowPlayingController::changed, this, &DesktopTrayService::scheduleMenuRefresh);
        // A new song with the same playing flag changes the now-playing row only.
        if (player.changes) _playerChanges = player.changes([this] { scheduleMenuRefresh(); });
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] init failed: " + QString::fromUtf8(e.what());
    }
}

void DesktopTrayService::watchExitRequests() {
    // The descriptors are process-wide, so a valid first one means the watch is already set up. If
    // the pair cannot be made, the function leaves before it touches the signal handlers or the
    // event filter.
    if (gExitSignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gExitSignalPipe) != 0) return;
    auto *notifier = new QSocketNotifier(gExitSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(gExitSignalPipe[0], &byte, 1);
        // Switched off after the first byte, so repeated signals do not ask again while the first
        // request is settling.
        notifier->setEnabled(false);
        // Goes through the quit filter below, which settles first.
        QCoreApplication::quit();
    });
    // Quit from the menu (Ctrl+Q) and every other quit() of the application come here too.
    qApp->installEventFilter(this);
    // The handlers are installed after the socket pair and its notifier exist, since a signal may
    // arrive at once and the handler writes to the pair. SA_RESTART lets interrupted system calls
    // resume instead of failing with EINTR.
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The session ending asks the same way.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] {
        platform::fireAndForget(handleMacQuitRequest(), QStringLiteral("[tray] session end"));
    });
}

bool DesktopTrayService::eventFilter(QObject *watched, QEvent *event) {
    // An application-wide filter sees the events of all objects, hence the check of the receiver.
    // The first Quit finds _quitting false and is held; handleMacQuitRequest sets the flag, and
    // the quit() sent after settling finds it true and goes through.
    if (watched != qApp || event->type() != QEvent::Quit || _quitting) return QObject::eventFilter(watched, event);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with this local lambda at the first suspension.
    auto answer = [](QPointer<DesktopTrayService> self) -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> asking = self->handleMacQuitRequest();
        co_await std::move(asking);
        QCoreApplication::quit();
    };
    platform::fireAndForget(answer(this), QStringLiteral("[tray] quit request"));
    return true;  // held back until settled
}

void DesktopTrayService::scheduleMenuRefresh() {
    // Cancelling before starting again is what merges a burst: changes at 0, 150 and 300 ms give
    // one rebuild at 700 ms.
    _refreshTimer.cancel();
    _refreshTimer = platform::Clock::current().singleShot(MenuRefreshDelay, [this] { refreshMenu(); });
}

void DesktopTrayService::refreshMenu() {
    try {
        // The item list is refreshed before the test for a menu, so currentMenu() is right even
        // where no widgets can be shown.
        _menuItems = menuItems(state());
        if (!_menu) return;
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
            // Copied for the lambda, because item refers into _menuItems, which the next refresh
            // replaces.
            const QString key = item.key;
            connect(action, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] menu refresh failed: " + QString::fromUtf8(e.what());
    }
}

// QRect's right() and bottom() are the last pixel inside, hence the + 1. On a screen 1920 wide
// from 0, a menu 200 wide opened at x = 1900 would reach 2100, so it flips to 1700.
QPoint DesktopTrayService::menuPlacement(const QPoint &cursor, const QSize &size, const QRect &screen) {
    int x = cursor.x(), y = cursor.y();
    if (x + size.width() > screen.right() + 1) x = cursor.x() - size.width();
    if (y + size.height() > screen.bottom() + 1) y = cursor.y() - size.height();
    // After a flip the menu may cross the left or top edge, so it is clamped. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires; a menu larger
    // than the screen therefore starts at the left or top edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void DesktopTrayService::popUpMenuAtCursor() {
    try {
        ensureMenu(_menu);
        // Refreshed before sizeHint() is read below, since the size depends on the current rows.
        refreshMenu();
        if (_menu) {
            const QPoint cursor = QCursor::pos();
            const QScreen *screen = QGuiApplication::screenAt(cursor);
            // screenAt() gives null when the pointer is on no screen; the primary screen then
            // bounds the menu, and without any screen it opens at the raw position.
            if (!screen) screen = QGuiApplication::primaryScreen();
            _menu->popup(screen ? menuPlacement(cursor, _menu->sizeHint(), screen->availableGeometry()) : cursor);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] popUpContextMenu failed: " + QString::fromUtf8(e.what());
    }
}

// Each branch acts through the window service if there is one, or on the plain window. All but
// quit end in a refresh, so check marks and labels show the new state at once and not after the
// delay.
void DesktopTrayService::onTrayMenuItemClick(const QString &key) {
    DesktopWindowService *service = trayWindowService();
    if (key == u"show") {
        if (!showWindow(_window)) qDebug().noquote() << "[tray] show failed: no window";
    } else if (key == u"agent") {
        // Registered first, because instance() is used on the next line.
        AgentDockController::ensureRegistered();
        platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[tray] agent"));
        if (!service) showWindow(_window);
    } else if (key == u"assistant") {
        if (service) {
            // Back from the tray as the resting surface, not the full window.
            if (service->isHidden()) service->morphToIndex(static_cast<int>(AgentDockController::restingMode()));
            else service->hideToTray();
        } else if (state().windowHidden) {
            showWindow(_window);
        } else if (_window) {
            _window->hide();
        }
    } else if (key == u"ontop") {
        if (service) {
            service->setFloatingOnTop(!service->floatingOnTop());
        } else {
            // The member is the only record of the choice without a service, and state() reads it
            // back for the check mark.
            _floatingOnTop = !_floatingOnTop;
            if (_window) _window->setFlag(Qt::WindowStaysOnTopHint, _floatingOnTop);
        }
    } else if (key == u"playpause") {
        if (player.togglePlayPause) player.togglePlayPause();
    } else if (key == u"next") {
        if (player.playNext) player.playNext();
    } else if (key == u"previous") {
        if (player.playPrevious) player.playPrevious();
    } else if (key == u"pill") {
        if (service) service->enterStripMode();
    } else if (key == u"quit") {
        platform::fireAndForget(quit(), QStringLiteral("[tray] quit"));
        // Leaves without the refresh, as quitting takes the icon down and stops menu updates.
        return;
    }
    refreshMenu();
}

void DesktopTrayService::onWindowClose() {
    if (_quitting) return;  // the close is part of quitting
    try {
        // The player's controller gets the first say on which resting form the window takes;
        // without it the service goes to the bubble.
        if (NowPlayingController *nowPlaying = NowPlayingController::registered()) {
            nowPlaying->handleWindowCloseRequest();
        } else if (DesktopWindowService *service = DesktopWindowService::registered()) {
            service->enterBubbleMode();
        } else {
            // Thrown so that a missing service and a failing one end in the same fallback, which
            // hides the window.
            throw std::runtime_error("no window service");
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] close handling failed, hiding: " + QString::fromUtf8(e.what());
        if (_window) _window->hide();
    }
}

QCoro::Task<> DesktopTrayService::settleBeforeQuit() {
    // Sources of menu updates are stopped first, so no scheduled or observed refresh runs while
    // the steps are awaited.
    _refreshTimer.cancel();
    for (const QMetaObject::Connection &observer : std::as_const(_observers)) disconnect(observer);
    _observers.clear();
    _playerChanges.cancel();
    // The loop runs over a copy, because a step may suspend for long and _settleSteps could change
    // or go away with the object meanwhile. Steps run strictly one after another, and one that
    // throws ends the sequence and passes its exception to the caller.
    const QList<SettleStep> steps = _settleSteps;
    for (const SettleStep &step : steps) {
        QCoro::Task<> settling = step();
        co_await std::move(settling);
    }
}

void DesktopTrayService::allowClosing() {
    // Replaces the close callback set in init with null, so a close is no longer turned into
    // resting.
    if (DesktopWindowService *service = DesktopWindowService::registered())
        if (auto *control = service->findChild<QtWindowControl *>()) control->preventClose(nullptr);
}

void DesktopTrayService::destroyIcon() {
    if (_icon) _icon->hide();
    _icon.reset();
}

QCoro::Task<> DesktopTrayService::quit() {
    // The first caller wins; a second Quit, or one that comes during a system request, returns at
    // once.
    if (std::exchange(_quitting, true)) co_return;
    QPointer<DesktopTrayService> self(this);
    try {
        QCoro::Task<> settling = settleBeforeQuit();
        co_await std::move(settling);
        // The object may have been destroyed while the steps were awaited, so no member is touched
        // before this check.
        if (!self) co_return;
        // Has to come before close() below, or the close request would be caught again. The
        // quit-on-last-window rule is also switched on, since init may have turned it off for the
        // tray icon.
        allowClosing();
        destroyIcon();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        if (_window) _window->close();
        else QCoreApplication::quit();
    } catch (...) {
        qDebug().noquote() << "[tray] quit failed, forcing exit: " + platform::errorText(std::current_exception());
        // Covers a settling step that throws as well as a failure while closing; the process then
        // ends with code 0 and no fallback timer is started.
        if (self && self->forceExit) self->forceExit(0);
        co_return;
    }
    // A window that did not close (or other windows still open) must not keep the process.
    _quitFallbackTimer = platform::Clock::current().singleShot(QuitFallback, [this] {
        qDebug().noquote() << "[tray] close did not end the app; ending the message loop";
        try {
            if (_window) _window->destroy();
            QCoreApplication::exit(0);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[tray] destroy failed, forcing exit: " + QString::fromUtf8(e.what());
            if (forceExit) forceExit(0);
        }
    });
}

// Answers true on every path, so a slow or failing step can delay the end but not refuse it.
// Unlike quit() it closes no window itself; eventFilter calls quit() once this is done.
QCoro::Task<bool> DesktopTrayService::handleMacQuitRequest() {
    if (std::exchange(_quitting, true)) co_return true;  // the tray's Quit is already settling
    QPointer<DesktopTrayService> self(this);
    // Takes the pointer as a parameter for the same reason as in eventFilter, and checks it
    // because the object may be gone before the body runs.
    auto settled = [](QPointer<DesktopTrayService> self) -> QCoro::Task<bool> {
        if (!self) co_return true;
        QCoro::Task<> settling = self->settleBeforeQuit();
        co_await std::move(settling);
        co_return true;
    };
    try {
        QCoro::Task<bool> bounded = platform::withTimeout(settled(self), SystemQuitSettleLimit);
        co_await std::move(bounded);
    } catch (...) {
        // The error is only logged, so the icon and the close rule below are handled in either
        // case.
        qDebug().noquote() << "[tray] settling before quit failed, quitting anyway: " + platform::errorText(std::current_exception());
    }
    if (self) {
        // Ending the application closes its windows, which must no longer turn into the bubble.
        self->allowClosing();
        self->destroyIcon();
    }
    co_return true;
}

} // namespace qh
