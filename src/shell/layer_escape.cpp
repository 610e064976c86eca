#include "shell/layer_escape.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "shell/desktop_shortcuts.h"

namespace qh {

LayerEscape::LayerEscape(QQuickItem *parent) : QQuickItem(parent) {}

LayerEscape::~LayerEscape() { watch(nullptr); }

void LayerEscape::itemChange(ItemChange change, const ItemChangeData &value) {
    if (change == ItemSceneChange) watch(value.window);
    QQuickItem::itemChange(change, value);
}

void LayerEscape::watch(QQuickWindow *window) {
    if (_window == window) return;
    if (_window) _window->removeEventFilter(this);
    _window = window;
    if (_window) _window->installEventFilter(this);
}

bool LayerEscape::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _window || _delivering || event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !isEnabled()) return false;
    // The window delivers it first: to the keyboard's item and up its parents, or to the popup
    // that holds it.
    _delivering = true;
    QCoreApplication::sendEvent(watched, event);
    _delivering = false;
    if (event->isAccepted()) return true;
    // A popup that keeps the keyboard and lets Escape be (a progress box) is still on top.
    for (QQuickItem *up = _window->activeFocusItem(); up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem")) return true;
    // A dialog or sheet of the navigator lies over every layer of the shell: one the keyboard
    // is not in (it takes Escape itself from inside) goes as a tap beside it would.
    auto &modals = platform::Navigator::instance().modals();
    if (modals.count() > 0) {
        modals.dismiss(modals.topId());
        event->accept();
        return true;
    }
    if (DesktopShortcuts::hasLayer() && DesktopShortcuts::dismissTopLayer()) {
        event->accept();
        return true;
    }
    return true;
}

} // namespace qh
