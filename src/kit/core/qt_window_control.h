#pragma once
#include <QObject>
#include <QColor>
#include <QPointer>
#include <functional>
#include "kit/core/window_control.h"

class QWindow;

namespace qh {

class DesktopWindowService;

// The application window under the window service. On Linux the window manager draws the
// normal window's frame (there are no macOS buttons to keep room for); the floating modes are
// frameless, and the strip and the bubble clear the window to transparent. Geometry and state
// changes are passed on to the service as window events.
class QtWindowControl final : public QObject, public WindowControl {
    Q_OBJECT
public:
    explicit QtWindowControl(QWindow *window, QObject *parent = nullptr);

    // The window to control, once the application has one.
    void setWindow(QWindow *window);
    QWindow *window() const;
    // Where the window events go; nullptr stops them.
    void setListener(DesktopWindowService *service);
    // While set, a close request (the window manager's close button, Alt+F4) leaves the
    // window open and calls it instead; cleared, closing works again (quitting).
    void preventClose(std::function<void()> onCloseRequest);

    bool exists() const override { return !_window.isNull(); }
    QRectF bounds() const override;
    void setBounds(const QRectF &bounds) override;
    void setSizeLimits(const QSizeF &minimum, const QSizeF &maximum) override;
    void applyRules(const WindowRules &rules) override;
    bool isMaximized() const override;
    void setMaximized(bool maximized) override;
    bool isMinimized() const override;
    void restore() override;
    bool isFullScreen() const override;
    void leaveFullScreen() override;
    void enterFullScreen() override;
    bool isVisible() const override;
    void show(bool focus) override;
    void hide() override;
    QList<QRectF> workAreas() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> _window;
    std::function<void()> _onCloseRequest;
    QColor _opaqueColor;
    bool _transparent = false;
    QPointer<DesktopWindowService> _service;
    Qt::WindowStates _lastStates;
};

} // namespace qh
