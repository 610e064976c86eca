#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/time/clock.h"

class QWindow;
class QSystemTrayIcon;
class QMenu;
class QQmlEngine;
class QJSEngine;

namespace qh {

// One entry of the tray menu. A separator has an empty key.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
};

// What the tray menu is built from.
struct TrayMenuState {
    struct Track {
        QString title;
        QString fileName;
        QString artist;
        QString avatarName;
    };
    std::optional<Track> track;
    bool playing = false;
    bool windowHidden = false;
    bool floatingOnTop = false;
};

// The tray icon and menu, the window's close rule and the two ways of quitting (the tray's
// Quit and the system's request to end), which first settle work that must not be lost.
// Once per process.
//
// With the window service in place a close request never ends the application: the window
// rests as the strip or the bubble. Without it (no application window) closing the last
// window quits when there is no tray icon to bring a hidden window back.
class DesktopTrayService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QString AppChannelName = QStringLiteral("quarnhold/app");
    static constexpr auto MenuRefreshDelay = std::chrono::milliseconds(400);
    static constexpr auto QuitFallback = std::chrono::seconds(5);
    static constexpr auto SystemQuitSettleLimit = std::chrono::seconds(8);

    // The audio player as the tray reads and drives it; the player installs it.
    struct Player {
        std::function<std::optional<TrayMenuState::Track>()> currentTrack;
        std::function<bool()> playing;
        std::function<void()> togglePlayPause;
        std::function<void()> playNext;
        std::function<void()> playPrevious;
        // Calls back on every change of the current song or the playing flag.
        std::function<platform::Subscription(std::function<void()> onChange)> changes;
    };
    // Work settled before the application ends, in order (the run-report outbox, the video
    // drivers); each step bounds its own wait.
    using SettleStep = std::function<QCoro::Task<>()>;

    // No default: QML must take the process's one through create().
    explicit DesktopTrayService(QObject *parent);
    ~DesktopTrayService() override;
    static DesktopTrayService &instance();
    static DesktopTrayService *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    static bool quitsOnLastWindowClosed(bool trayIconShown) { return !trayIconShown; }
    // Shows the window (out of its minimised state, keeping maximised or full screen), raises
    // it and asks for focus; through the window service when there is one. False without a window.
    static bool showWindow(QWindow *window);
    // The menu for a state, top to bottom.
    static QList<TrayMenuItem> menuItems(const TrayMenuState &state);
    // Where a menu of `size` opened at `cursor` goes so that all of it is on `screen`: down and
    // right of the cursor, flipped up or left where it would run off.
    static QPoint menuPlacement(const QPoint &cursor, const QSize &size, const QRect &screen);
    // "<title> — <artist>", cut to 47 characters and "…" beyond 48.
    static QString nowPlayingLabel(const TrayMenuState::Track &track);

    // Shows the tray icon where the desktop has a tray host, takes over the window's close
    // requests, starts the application channel and follows the player and the window mode.
    void init(QWindow *mainWindow = nullptr);
    bool isInitialized() const { return _initialized; }
    bool trayIconShown() const;
    bool isQuitting() const { return _quitting; }
    TrayMenuState state() const;

    Player player;
    void addSettleStep(SettleStep step) { _settleSteps.push_back(std::move(step)); }
    // Ends the process at once with the code; the quit paths use it when closing fails.
    std::function<void(int)> forceExit;

    // A click on a menu item, by key (the window's Ctrl+Q chord is "quit").
    Q_INVOKABLE void onTrayMenuItemClick(const QString &key);
    // The menu as it is now (after the last refresh).
    QList<TrayMenuItem> currentMenu() const { return _menuItems; }
    void refreshMenu();
    // Rebuilds the menu 400 ms after the last of a burst of changes.
    void scheduleMenuRefresh();
    // Opens the tray menu at the pointer (the bubble's secondary click).
    Q_INVOKABLE void popUpMenuAtCursor();

    // A close request of the window (its close button, Ctrl+W): it becomes the resting
    // surface instead.
    Q_INVOKABLE void onWindowClose();
    // The tray's Quit.
    QCoro::Task<> quit();
    // The system asks the application to end (a termination signal, the session ending):
    // settles for at most 8 s once, then answers that it may end.
    QCoro::Task<bool> handleMacQuitRequest();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> settleBeforeQuit();
    void destroyIcon();
    void allowClosing();
    void watchExitRequests();

    bool _initialized = false;
    bool _quitting = false;
    bool _floatingOnTop = false;
    QPointer<QWindow> _window;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _menuItems;
    QList<SettleStep> _settleSteps;
    QList<QMetaObject::Connection> _observers;
    platform::Subscription _playerChanges;
    platform::TimerHandle _refreshTimer;
    platform::TimerHandle _quitFallbackTimer;
};

} // namespace qh
