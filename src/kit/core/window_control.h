#pragma once
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace qh {

// How a visible mode treats its window.
struct WindowRules {
    bool floatingChrome = false;   // sticky on every desktop, moved by its background
    bool windowButtons = true;     // our own close/minimise/maximise in the title bar
    bool resizable = true;
    bool onAllDesktops = false;
    bool alwaysOnTop = false;
    bool transparent = false;      // no background, no shadow
    bool operator==(const WindowRules &) const = default;
};

// What the window service asks of the one application window, so that its rules run over a
// fake in tests and over the real window (and the window manager) in the app.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    // False while there is no window yet: the service then changes nothing.
    virtual bool exists() const { return true; }

    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF &bounds) = 0;
    virtual void setSizeLimits(const QSizeF &minimum, const QSizeF &maximum) = 0;
    virtual void applyRules(const WindowRules &rules) = 0;

    virtual bool isMaximized() const = 0;
    virtual void setMaximized(bool maximized) = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void leaveFullScreen() = 0;
    virtual void enterFullScreen() = 0;
    virtual bool isVisible() const = 0;
    // Shows the window, taking the keyboard only when asked.
    virtual void show(bool focus) = 0;
    virtual void hide() = 0;

    // The screens' available areas, the primary one first.
    virtual QList<QRectF> workAreas() const = 0;
};

} // namespace qh
