/*
 * Connects one QWindow to the window service in both directions: the window's signals become
 * listener calls, and the service's requests become geometry, flag, state and visibility changes.
 * The listener is attached after construction, and signals before that are not reported. Without a
 * window, requests do nothing and questions about it answer empty or false.
 */
#include "desktop/core/qt_window_control.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include "desktop/core/desktop_window_service.h"

namespace qh {

QtWindowControl::QtWindowControl(QWindow *window, QObject *parent) : QObject(parent), _window(window) {
    if (!window) return;
    _lastStates = window->windowStates();
    // A diagonal move changes x and y and so can report twice; the same holds for width and height
    // below.
    connect(window, &QWindow::xChanged, this, [this] { if (_service) _service->onMoved(); });
    connect(window, &QWindow::yChanged, this, [this] { if (_service) _service->onMoved(); });
    connect(window, &QWindow::widthChanged, this, [this] { if (_service) _service->onResized(); });
    connect(window, &QWindow::heightChanged, this, [this] { if (_service) _service->onResized(); });
    connect(window, &QWindow::visibleChanged, this, [this] {
        // Every hide arrives here, including one made through hide(), so telling a morph's own
        // hide apart is left to the listener.
        if (_service && _window && !_window->isVisible()) _service->onHiddenOutsideMorph();
    });
    connect(window, &QWindow::activeChanged, this, [this] {
        if (_service && _window && _window->isActive()) _service->onFocus();
    });
    connect(window, &QWindow::windowStateChanged, this, [this] {
        if (!_window) return;
        const Qt::WindowStates now = _window->windowStates();
        // The old states are swapped out before the listener check, so changes made while nobody
        // listens are still recorded and a later listener is not told of a stale transition.
        const Qt::WindowStates was = std::exchange(_lastStates, now);
        if (!_service) return;
        // Comparing both sides reports edges only. Going from maximized to maximized and minimized
        // calls onMinimize alone, because the maximized bit did not change.
        if ((now & Qt::WindowMinimized) && !(was & Qt::WindowMinimized)) _service->onMinimize();
        if (!(now & Qt::WindowMinimized) && (was & Qt::WindowMinimized)) _service->onRestore();
        if ((now & Qt::WindowMaximized) != (was & Qt::WindowMaximized)) _service->onMaximizeChanged(now & Qt::WindowMaximized);
    });
}

void QtWindowControl::setListener(DesktopWindowService *service) { _service = service; }

QRectF QtWindowControl::bounds() const { return _window ? QRectF(_window->geometry()) : QRectF(); }

void QtWindowControl::setBounds(const QRectF &bounds) {
    if (_window) _window->setGeometry(bounds.toRect());
}

void QtWindowControl::setSizeLimits(const QSizeF &minimum, const QSizeF &maximum) {
    if (!_window) return;
    // QWindow takes whole pixels, so fractional limits are rounded: 400.6 becomes 401.
    _window->setMinimumSize(minimum.toSize());
    _window->setMaximumSize(maximum.toSize());
}

void QtWindowControl::applyRules(const WindowRules &rules) {
    if (!_window) return;
    // Starting from the current flags keeps those that the rules do not cover.
    Qt::WindowFlags flags = _window->flags();
    flags.setFlag(Qt::FramelessWindowHint, !rules.windowButtons);
    flags.setFlag(Qt::WindowStaysOnTopHint, rules.alwaysOnTop);
    if (flags != _window->flags()) _window->setFlags(flags);
}

bool QtWindowControl::isMaximized() const { return _window && (_window->windowStates() & Qt::WindowMaximized); }

void QtWindowControl::setMaximized(bool maximized) {
    if (!_window) return;
    // showMaximized also makes the window visible and replaces its other states, while the
    // opposite branch clears one bit and leaves minimized or full screen alone.
    if (maximized) _window->showMaximized();
    else _window->setWindowStates(_window->windowStates() & ~Qt::WindowMaximized);
}

bool QtWindowControl::isMinimized() const { return _window && (_window->windowStates() & Qt::WindowMinimized); }

void QtWindowControl::restore() {
    if (_window) _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
}

bool QtWindowControl::isFullScreen() const { return _window && (_window->windowStates() & Qt::WindowFullScreen); }

void QtWindowControl::leaveFullScreen() {
    if (_window) _window->setWindowStates(_window->windowStates() & ~Qt::WindowFullScreen);
}

bool QtWindowControl::isVisible() const { return _window && _window->isVisible(); }

void QtWindowControl::show(bool focus) {
    if (!_window) return;
    _window->setVisible(true);
    // Raising happens even without focus; only the activation request is optional.
    _window->raise();
    if (focus) _window->requestActivate();
}

void QtWindowControl::hide() {
    if (_window) _window->hide();
}

QList<QRectF> QtWindowControl::workAreas() const {
    QList<QRectF> areas;
    // The primary screen goes first and is skipped in the loop, so callers can take the first
    // entry as the main one. With no screen the list is empty.
    if (QScreen *primary = QGuiApplication::primaryScreen()) areas << QRectF(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas << QRectF(screen->availableGeometry());
    return areas;
}

} // namespace qh
