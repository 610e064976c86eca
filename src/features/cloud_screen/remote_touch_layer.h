#pragma once
#include <QPointF>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include "platform/time/clock.h"

namespace qh {

// Turns touch-screen fingers into a touchpad for the remote computer: one finger moves the
// cursor by its travel, a tap clicks, a double tap double-clicks, a hold (or a tap and then a
// drag) holds the left button, a two-finger tap right-clicks, two fingers scroll and a pinch
// zooms. It only recognises gestures; what they do is the viewer's, through the callbacks.
class RemoteTouchLayer {
public:
    struct Callbacks {
        std::function<void(QPointF delta)> move;
        std::function<void(int button)> click;
        std::function<void()> dragStart;
        std::function<void()> dragEnd;
        std::function<void(double vertical, double horizontal)> scroll;
        std::function<void(double scale, QPointF focal)> pinch;
    };

    static constexpr auto Hold = std::chrono::milliseconds(480);
    static constexpr auto TapWait = std::chrono::milliseconds(220);
    static constexpr double Slop = 14;
    static constexpr double TwoFingerTapTravel = 28;
    static constexpr double PinchStart = 0.1;
    static constexpr double ScrollStart = 12;
    static constexpr double PinchStep = 0.004;
    static constexpr double PixelsPerNotch = 34;

    explicit RemoteTouchLayer(Callbacks callbacks) : _cb(std::move(callbacks)) {}
    ~RemoteTouchLayer() { dispose(); }
    RemoteTouchLayer(const RemoteTouchLayer &) = delete;
    RemoteTouchLayer &operator=(const RemoteTouchLayer &) = delete;

    // Event times are the events' own time stamps in milliseconds.
    void down(int id, QPointF at, qint64 timeMs);
    void move(int id, QPointF at);
    void up(int id, qint64 timeMs);
    void cancel(int id);
    // Waiting taps are dropped.
    void dispose();

private:
    enum class TwoFingers { Scroll, Pinch };
    void reset();
    void flushClicks();
    void twoFingerMove(QPointF delta);
    void emitScroll();
    double spread() const;
    QPointF focal() const;
    bool removeFinger(int id);

    Callbacks _cb;
    std::vector<std::pair<int, QPointF>> _fingers;  // in the order they came down
    double _travel = 0;
    int _maxFingers = 0;
    qint64 _downTime = 0;
    QPointF _downAt;
    platform::TimerHandle _holdTimer;
    bool _dragActive = false;
    QPointF _pendingMove;
    bool _moved = false;
    std::optional<TwoFingers> _mode;
    double _startSpread = 0;
    std::optional<double> _lastSpread;
    QPointF _twoTravel;
    bool _horizontal = false;
    QPointF _scrollTravel;
    int _pendingTaps = 0;
    platform::TimerHandle _tapTimer;
    bool _secondTap = false;
};

} // namespace qh
