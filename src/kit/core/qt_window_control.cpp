/*
 * Carries the window service's requests to a QWindow and reports that window's changes back as
 * service events. setWindow hooks up the event filter and the signals, and setListener chooses who
 * hears them. Without a window, requests do nothing and queries return false or an empty
 * rectangle; workAreas reads the screens and needs no window.
 */
#include "kit/core/qt_window_control.h"

#include <QGuiApplication>
#include <QScreen>
#include <QQuickWindow>
#include <QWindow>
#include "kit/core/desktop_window_service.h"

namespace qh {

QtWindowControl::QtWindowControl(QWindow *window, QObject *parent) : QObject(parent) { setWindow(window); }

bool QtWindowControl::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Close && _onCloseRequest) {
        event->ignore();
        // Handled after the event: the handler may hide or reshape the window.
        QMetaObject::invokeMethod(this, [handler = _onCloseRequest] { handler(); }, Qt::QueuedConnection);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowControl::preventClose(std::function<void()> onCloseRequest) { _onCloseRequest = std::move(onCloseRequest); }

QWindow *QtWindowControl::window() const { return _window; }

void QtWindowControl::setWindow(QWindow *window) {
    // Setting the same window again must stop here, or each signal would be connected twice.
    if (_window == window) return;
    if (_window) {
        _window->removeEventFilter(this);
        disconnect(_window, nullptr, this, nullptr);
    }
    _window = window;
    if (!window) return;
    window->installEventFilter(this);
    // The baseline for windowStateChanged: states the window already has are not reported as
    // changes.
    _lastStates = window->windowStates();
    // x and y signal separately, so a diagonal move can call onMoved twice; width and height do
    // the same with onResized.
    connect(window, &QWindow::xChanged, this, [this] { if (_service) _service->onMoved(); });
    connect(window, &QWindow::yChanged, this, [this] { if (_service) _service->onMoved(); });
    connect(window, &QWindow::widthChanged, this, [this] { if (_service) _service->onResized(); });
    connect(window, &QWindow::heightChanged, this, [this] { if (_service) _service->onResized(); });
    // Only disappearing is reported, and that includes a hide() made through this class.
    connect(window, &QWindow::visibleChanged, this, [this] {
        if (_service && _window && !_window->isVisible()) _service->onHiddenOutsideMorph();
    });
    connect(window, &QWindow::activeChanged, this, [this] {
        if (_service && _window && _window->isActive()) _service->onFocus();
    });
    connect(window, &QWindow::windowStateChanged, this, [this] {
        if (!_window) return;
        const Qt::WindowStates now = _window->windowStates();
        // Updated before the listener check, so a service attached later gets only changes from
        // then on.
        const Qt::WindowStates was = std::exchange(_lastStates, now);
        if (!_service) return;
        // Each bit is compared by itself, so one signal can cause several events: from minimized
        // to maximized calls onRestore, then onMaximizeChanged(true).
        if ((now & Qt::WindowMinimized) && !(was & Qt::WindowMinimized)) _service->onMinimize();
        if (!(now & Qt::WindowMinimized) && (was & Qt::WindowMinimized)) _service->onRestore();
        if ((now & Qt::WindowMaximized) != (was & Qt::WindowMaximized)) _service->onMaximizeChanged(now & Qt::WindowMaximized);
        if ((now & Qt::WindowFullScreen) != (was & Qt::WindowFullScreen)) _service->onFullScreenChanged(now & Qt::WindowFullScreen);
    });
}

void QtWindowControl::setListener(DesktopWindowService *service) { _service = service; }

QRectF QtWindowControl::bounds() const { return _window ? QRectF(_window->geometry()) : QRectF(); }

void QtWindowControl::setBounds(const QRectF &bounds) {
    if (_window) _window->setGeometry(bounds.toRect());
}

void QtWindowControl::setSizeLimits(const QSizeF &minimum, const QSizeF &maximum) {
    if (!_window) return;
    _window->setMinimumSize(minimum.toSize());
    _window->setMaximumSize(maximum.toSize());
}

void QtWindowControl::applyRules(const WindowRules &rules) {
    if (!_window) return;
    // Starts from the current flags, so those not set below survive.
    Qt::WindowFlags flags = _window->flags();
    flags.setFlag(Qt::FramelessWindowHint, !rules.windowButtons);
    flags.setFlag(Qt::WindowStaysOnTopHint, rules.alwaysOnTop);
    // The floating surfaces never take the keyboard from the person's application.
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, rules.transparent);
    if (flags != _window->flags()) _window->setFlags(flags);
    // Acts only when transparency changes. Saving the colour on a second transparent call would
    // store transparent as the opaque colour, and the normal background would be lost.
    if (auto *quick = qobject_cast<QQuickWindow *>(_window.data()); quick && rules.transparent != _transparent) {
        // Transparent shows as black without a compositing window manager; the pill and the
        // bubble paint their own rounded shapes either way.
        if (rules.transparent) {
            _opaqueColor = quick->color();
            quick->setColor(Qt::transparent);
        } else {
            quick->setColor(_opaqueColor);
        }
        _transparent = rules.transparent;
    }
}

bool QtWindowControl::isMaximized() const { return _window && (_window->windowStates() & Qt::WindowMaximized); }

void QtWindowControl::setMaximized(bool maximized) {
    if (!_window) return;
    // showMaximized also makes the window visible, while the other branch only clears the
    // maximized bit.
    if (maximized) _window->showMaximized();
    else _window->setWindowStates(_window->windowStates() & ~Qt::WindowMaximized);
}

bool QtWindowControl::isMinimized() const { return _window && (_window->windowStates() & Qt::WindowMinimized); }

void QtWindowControl::restore() {
    // Only the minimized bit is cleared, so a window that was also maximized comes back maximized.
    if (_window) _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
}

bool QtWindowControl::isFullScreen() const { return _window && (_window->windowStates() & Qt::WindowFullScreen); }

void QtWindowControl::leaveFullScreen() {
    if (_window) _window->setWindowStates(_window->windowStates() & ~Qt::WindowFullScreen);
}

void QtWindowControl::enterFullScreen() {
    // Adding the bit keeps the others: maximized becomes maximized plus full screen, and
    // leaveFullScreen then returns it to maximized.
    if (_window) _window->setWindowStates(_window->windowStates() | Qt::WindowFullScreen);
}

bool QtWindowControl::isVisible() const { return _window && _window->isVisible(); }

void QtWindowControl::show(bool focus) {
    if (!_window) return;
    _window->setVisible(true);
    _window->raise();
    if (focus) _window->requestActivate();
}

void QtWindowControl::hide() {
    if (_window) _window->hide();
}

QList<QRectF> QtWindowControl::workAreas() const {
    QList<QRectF> areas;
    // The primary screen goes in first and the loop skips it, so it is listed once; with no
    // screens the list is empty.
    if (QScreen *primary = QGuiApplication::primaryScreen()) areas << QRectF(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas << QRectF(screen->availableGeometry());
    return areas;
}

} // namespace qh
