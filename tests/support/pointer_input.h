#pragma once
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace qh::test {

// A left click in the middle of `item`, delivered through its window as a person's would be.
inline void clickItem(QQuickItem *item) {
    QQuickWindow *window = item->window();
    const QPointF local(item->width() / 2, item->height() / 2);
    const QPointF scene = item->mapToScene(local);
    const QPointF global = window->mapToGlobal(scene.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, scene, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

// Mouse input delivered straight to a window at a window point (QtTest is not linked).
inline void mouse(QWindow *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    // Each event later than the last, as a person's are: Qt Quick takes a repeated time stamp
    // for the same pointer event and can drop its hover update.
    static ulong stamp = 1000;
    stamp += 20;
    event.setTimestamp(stamp);
    QCoreApplication::sendEvent(w, &event);
}
inline void move(QWindow *w, QPoint at, bool held = false) {
    mouse(w, QEvent::MouseMove, at, held ? Qt::LeftButton : Qt::NoButton);
}
inline void press(QWindow *w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
inline void release(QWindow *w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }
inline void click(QWindow *w, QPoint at) { move(w, at); press(w, at); release(w, at); }

// A key pressed and released in a window, as the keyboard sends it (Shift+Tab is Backtab).
inline void keyClick(QWindow *w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (key == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(w, &release);
}

} // namespace qh::test
