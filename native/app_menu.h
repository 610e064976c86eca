#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QWindow;

namespace qh {

// The executable's main menu as a model: menus of items with a key equivalent, an action
// (a slot name) and a target (none means the key window). This platform has no global menu
// bar, so the menu is realised as the main window's Ctrl shortcuts.
class AppMenu {
public:
    struct Item {
        QString title;
        QString keyEquivalent;
        QByteArray action;
        // None: the key window. A target that is gone takes no action.
        std::optional<QPointer<QObject>> target;
    };
    struct Menu {
        QString title;
        QList<Item> items;
    };

    // The first menu is the application menu.
    QList<Menu> menus;
    // The application's windows menu, when it has one.
    std::optional<qsizetype> windowsMenu;

    // The menu the executable starts with: "Preferences…" on "," (no action until the
    // application takes it), "Quit Quarnhold" on "q", and a Window menu with "Minimize" on "m".
    static AppMenu standard();

    Menu *applicationMenu() { return menus.isEmpty() ? nullptr : &menus.first(); }
    Menu *windowsMenuOrNull() {
        return windowsMenu && *windowsMenu >= 0 && *windowsMenu < menus.size() ? &menus[*windowsMenu] : nullptr;
    }

    // Makes every item with an action and a key a Ctrl shortcut of the window. Items without
    // a target go to the focused window (the window itself when none has focus).
    void realize(QWindow *window) const;

    // Runs an item's action as its shortcut would.
    static bool trigger(const Item &item, QWindow *fallbackWindow);
};

} // namespace qh
