#pragma once
#include <QtGlobal>

class QWindow;

namespace qh {

// What the window chrome needs of the window manager, so that its rules can be tested
// without one. The main window's backend holds its window weakly.
class WindowBackend {
public:
    // Collection-behaviour bits, with the raw values the application's window service uses.
    enum : quint64 {
        CanJoinAllSpaces = 1,
        Stationary = 16,
        FullScreenAuxiliary = 256,
    };

    virtual ~WindowBackend() = default;

    // The window to act on, held weakly; nullptr detaches.
    virtual void setWindow(QWindow *window) = 0;

    // False once the window is gone (or before it exists).
    virtual bool hasWindow() const = 0;
    virtual quint64 collectionBehavior() const = 0;
    virtual void setCollectionBehavior(quint64 behavior) = 0;
    virtual bool isMovableByBackground() const = 0;
    virtual void setMovableByBackground(bool movable) = 0;
    virtual void invalidateShadow() = 0;
    // The whole application's appearance; works without a window.
    virtual void setApplicationAppearance(bool dark) = 0;
    virtual void setWindowAppearance(bool dark) = 0;
};

} // namespace qh
