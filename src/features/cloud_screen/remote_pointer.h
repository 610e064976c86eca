#pragma once
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>
#include "features/cloud_screen/trailing_throttle.h"
#include "platform/json.h"

namespace qh {

class RemoteInputSender;

// Wheel travel not yet sent, in 1/120 of a notch.
struct WheelAccumulator {
    double dx = 0, dy = 0;
    void add(double h, double v) {
        dx += h;
        dy += v;
    }
    // The whole units of each axis; the fractions stay for later. None when both are 0.
    std::optional<std::pair<int, int>> take();
    void reset() { dx = dy = 0; }
};

// The mouse, trackpad and touch-layer side of the remote pointer: positions on the picture as
// fractions of the remote frame, button presses and releases with the held modifiers, wheel and
// pan scrolling in notches, and the cursor and zoom the touch layer drives.
class RemotePointer {
public:
    static constexpr double PixelsPerNotch = 100;

    struct Event {
        enum Kind { Down, Move, Up, Cancel, Hover };
        Kind kind = Move;
        QPointF at;  // in the video area
        int id = 0;
        int buttons = 0;  // Qt's mask: left 1, right 2, middle 4, back 8, forward 16
        bool shift = false, ctrl = false, alt = false;
    };

    // changed: the cursor, zoom or pointer-shown flag moved (the view follows).
    RemotePointer(RemoteInputSender &sender, std::function<void()> changed);
    ~RemotePointer();

    void setFrame(int width, int height) {
        _frameWidth = width;
        _frameHeight = height;
    }
    // Where the frame shows in an area: fitted with its shape, or all of it while unknown.
    static QRectF videoRect(QSizeF area, int frameWidth, int frameHeight);
    QPointF normalize(QPointF at, QSizeF area) const;

    void pointer(const Event &event, QSizeF area);
    void scrollPixels(QPointF at, QSizeF area, double dx, double dy, bool shift);
    void scrollNotches(QPointF at, double horizontal, double vertical);
    void panStart(QPointF at);
    void panUpdate(QPointF total, QSizeF area, bool shift);
    void panEnd() { _lastPan = {}; }

    // The touch layer's cursor.
    void cursorAt(double x, double y);
    void cursorBy(QPointF delta, QSizeF size);
    void clickRemote(int button);
    void dragStart();
    void dragEnd();
    void touchScroll(double vertical, double horizontal) { scrollNotches(QPointF(_cursorX, _cursorY), horizontal, vertical); }
    void pinch(double scale);
    QPointF zoomOffset(QSizeF size) const;

    double cursorX() const { return _cursorX; }
    double cursorY() const { return _cursorY; }
    double zoom() const { return _zoom; }
    bool pointerShown() const { return _pointerShown; }
    bool dragging() const { return _dragging; }

    // The connection went: nothing is held any more (nothing is sent).
    void forgetButtons() {
        _lastButtons = 0;
        _dragging = false;
    }
    // The session was released: travel not yet sent is dropped.
    void release();

private:
    Json touchAt(int action, QPointF at, QSizeF area, int id, int button) const;
    void sendAt(int action, QPointF at, QSizeF area, int id, int button, const QStringList &mods);
    void flushWheel(QPointF at);
    void showPointerBriefly();

    RemoteInputSender &_sender;
    std::function<void()> _changed;
    int _frameWidth = 0, _frameHeight = 0;
    double _cursorX = 0.5, _cursorY = 0.5, _zoom = 1;
    int _lastButtons = 0;
    bool _dragging = false;
    double _scrollRemainder = 0;
    QPointF _panStart, _lastPan;
    bool _pointerShown = false;
    platform::TimerHandle _pointerTimer;
    WheelAccumulator _wheel;
    TrailingThrottle<QPointF> _wheelFlush;
};

} // namespace qh
