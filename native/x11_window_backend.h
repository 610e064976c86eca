#pragma once
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QWindow>

#include "native/window_backend.h"

namespace qh {

// The window chrome on X11: all workspaces through the EWMH sticky state, dragging by the
// background through the window manager's move, the appearance through the application
// palette and the window's GTK theme variant (which window managers use for the title
// bar). Without X11 (offscreen, Wayland) it keeps the state and acts on Qt only.
class X11WindowBackend : public QObject, public WindowBackend {
    Q_OBJECT
public:
    explicit X11WindowBackend(QObject *parent = nullptr);
    ~X11WindowBackend() override;

    void setWindow(QWindow *window) override;
    QWindow *window() const { return _window; }

    bool hasWindow() const override { return !_window.isNull(); }
    quint64 collectionBehavior() const override { return _behavior; }
    void setCollectionBehavior(quint64 behavior) override;
    bool isMovableByBackground() const override { return _movable; }
    void setMovableByBackground(bool movable) override;
    void invalidateShadow() override;
    void setApplicationAppearance(bool dark) override;
    void setWindowAppearance(bool dark) override;

    // True when a press at pos (window coordinates) lands where no item takes presses.
    static bool isBackgroundAt(QWindow *window, QPointF pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> _window;
    quint64 _behavior = 0;
    bool _movable = false;
};

} // namespace qh
