/*
 * Builds the default menu as plain data and turns its items into keyboard shortcuts of a window.
 * standard() makes the model, which can still be edited until realize() reads it and creates a
 * QShortcut for each item that has both an action and a key. An activated shortcut ends in
 * trigger(), which picks the receiver and calls the slot by its name.
 */
#include "native/app_menu.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWindow>

namespace qh {

AppMenu AppMenu::standard() {
    AppMenu menu;
    menu.menus.append(Menu{QStringLiteral("Quarnhold"),
                           {Item{QStringLiteral("Preferences…"), QStringLiteral(","), {}, std::nullopt},
                            Item{QStringLiteral("Quit Quarnhold"), QStringLiteral("q"), QByteArrayLiteral("quit"),
                                 QPointer<QObject>(QCoreApplication::instance())}}});
    menu.menus.append(Menu{QStringLiteral("Window"),
                           {Item{QStringLiteral("Minimize"), QStringLiteral("m"), QByteArrayLiteral("showMinimized"), std::nullopt}}});
    // An index into menus: 0 is the application menu, 1 the Window menu. A menu inserted before it
    // would need this moved too.
    menu.windowsMenu = 1;
    return menu;
}

void AppMenu::realize(QWindow *window) const {
    if (!window) return;
    for (const Menu &menu : menus) {
        for (const Item &item : menu.items) {
            if (item.action.isEmpty() || item.keyEquivalent.isEmpty()) continue;
            auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+") + item.keyEquivalent.toUpper()), window);
            shortcut->setObjectName(item.title);
            // The item is captured by value, so later changes to the model don't reach a shortcut
            // already made.
            QObject::connect(shortcut, &QShortcut::activated, window,
                             [item, w = QPointer<QWindow>(window)] { trigger(item, w); });
        }
    }
}

bool AppMenu::trigger(const Item &item, QWindow *fallbackWindow) {
    QObject *receiver = nullptr;
    if (item.target) {
        receiver = item.target->data();
    } else {
        QWindow *key = QGuiApplication::focusWindow();
        receiver = key ? key : fallbackWindow;
    }
    if (!receiver) return false;
    // The slot is looked up by name at run time and called without arguments, so a misspelt action
    // shows up only here, as false.
    const bool ok = QMetaObject::invokeMethod(receiver, item.action.constData());
    if (!ok) qDebug().noquote() << "[app] menu action" << item.action << "not found on its target";
    return ok;
}

} // namespace qh
