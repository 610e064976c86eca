#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QWindow;
class QSystemTrayIcon;
class QMenu;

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

// The tray icon and menu, the window's close rule and the tray's Quit. Once per process.
// With a tray icon, closing the window hides it to the tray and only Quit ends the
// application; without one (no tray host on this desktop) closing the last window quits,
// since nothing could bring a hidden window back. A failure prints "[tray] init failed: ".
// Still to come: the player's items (no player exists yet), the floating modes (no window
// service yet: closing and "Show Companion" hide and show the full window), and settling the
// run-report outbox and the video drivers before quitting (neither exists yet).
class DesktopTrayService : public QObject {
    Q_OBJECT
public:
    static inline const QString AppChannelName = QStringLiteral("quarnhold/app");

    DesktopTrayService();
    ~DesktopTrayService() override;
    static DesktopTrayService &instance();

    // Only a tray icon can bring back a window that was closed, so without one closing the
    // last window ends the process.
    static bool quitsOnLastWindowClosed(bool trayIconShown) { return !trayIconShown; }
    // Shows the window (out of its minimised state, keeping maximised or full screen), raises
    // it and asks for focus. False without a window.
    static bool showWindow(QWindow *window);
    // The menu for a state, top to bottom.
    static QList<TrayMenuItem> menuItems(const TrayMenuState &state);
    // "<title> — <artist>", cut to 47 characters and "…" beyond 48.
    static QString nowPlayingLabel(const TrayMenuState::Track &track);

    // Shows the tray icon where the desktop has a tray host, applies the close rule, and
    // starts the application channel.
    void init(QWindow *mainWindow = nullptr);
    bool isInitialized() const { return _initialized; }
    bool trayIconShown() const;
    bool isQuitting() const { return _quitting; }
    TrayMenuState state() const;

    // A click on a menu item, by key.
    void onTrayMenuItemClick(const QString &key);
    // The menu as it is now (after the last refresh); empty without a tray icon.
    QList<TrayMenuItem> currentMenu() const { return _menuItems; }
    void refreshMenu();

signals:
    // Quit from the tray has begun (the window closes next).
    void quitting();

private:
    void quit();
    void setFloatingOnTop(bool onTop);

    bool _initialized = false;
    bool _quitting = false;
    bool _floatingOnTop = false;
    QPointer<QWindow> _window;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _menuItems;
};

} // namespace qh
