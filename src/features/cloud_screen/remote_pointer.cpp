/*
 * Translates local mouse, wheel, pan and touchpad-style gestures into pointer messages with
 * coordinates from 0 to 1 across the remote frame. Real pointer events are mapped through the
 * fitted picture's rectangle, while the cursor methods keep their own position and move it by
 * steps. Moves may be thinned by the sender's throttle, but presses and releases go out directly.
 * The remainders, the last button mask and the cursor state persist between calls, so events have
 * to arrive in order.
 */
#include "features/cloud_screen/remote_pointer.h"

#include <algorithm>
#include <cmath>
#include "features/cloud_screen/remote_input_sender.h"
#include "features/cloud_screen/remote_keyboard.h"

namespace qh {

using namespace std::chrono_literals;

// Takes the whole units and leaves the fraction for later: a sum of -130.5 yields -130 and keeps
// -0.5. Truncating toward zero treats both directions alike.
std::optional<std::pair<int, int>> WheelAccumulator::take() {
    const int x = int(std::trunc(dx)), y = int(std::trunc(dy));
    if (x == 0 && y == 0) return std::nullopt;
    dx -= x;
    dy -= y;
    return std::pair{x, y};
}

RemotePointer::RemotePointer(RemoteInputSender &sender, std::function<void()> changed)
    : _sender(sender), _changed(std::move(changed)), _wheelFlush([this](QPointF at) { flushWheel(at); }) {}

// The timer's callback uses this object, so it must not outlive it.
RemotePointer::~RemotePointer() { _pointerTimer.cancel(); }

QRectF RemotePointer::videoRect(QSizeF area, int fw, int fh) {
    if (fw <= 0 || fh <= 0) return QRectF(QPointF(0, 0), area);
    const double byHeight = area.height() / fh;
    // The smaller of the two ratios fits the frame inside the area. A 1600x900 frame in 800x600
    // gets 0.5, not 0.67, and so fills 800x450 at top 75. The inner max keeps the upper bound from
    // falling below zero, which clamp requires.
    const double scale = std::clamp(area.width() / fw, 0.0, std::max(0.0, byHeight));
    const double w = fw * scale, h = fh * scale;
    return QRectF((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

QPointF RemotePointer::normalize(QPointF at, QSizeF area) const {
    const QRectF r = videoRect(area, _frameWidth, _frameHeight);
    const double x = r.width() > 0 ? (at.x() - r.left()) / r.width() : 0;
    const double y = r.height() > 0 ? (at.y() - r.top()) / r.height() : 0;
    // Points on the bars beside the picture snap to its nearest edge; in that 800x600 example, a y
    // of 30 becomes 0.
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

Json RemotePointer::touchAt(int action, QPointF at, QSizeF area, int id, int button) const {
    const QPointF n = normalize(at, area);
    return Json{{"t", "touch"}, {"a", action < 0 ? 2 : action}, {"x", n.x()}, {"y", n.y()}, {"id", id}, {"b", button}};
}

void RemotePointer::sendAt(int action, QPointF at, QSizeF area, int id, int button, const QStringList &mods) {
    Json m = touchAt(action, at, area, id, button);
    // Modifiers travel only with a press, and only if there are any.
    if (action == 0 && !mods.isEmpty()) {
        Json list = Json::array();
        for (const QString &w : mods) list.push_back(toStd(w));
        m["m"] = std::move(list);
    }
    _sender.send(std::move(m));
}

void RemotePointer::pointer(const Event &e, QSizeF area) {
    if (e.kind == Event::Hover || e.kind == Event::Move) {
        _sender.move(touchAt(2, e.at, area, e.id, 0));
        if (e.kind == Event::Hover) return;
    } else {
        // The position message sent next is itself a move, which send() does not treat as a reason
        // to drop a waiting one, so the throttle is cancelled by hand. The host then has the exact
        // place before any button changes.
        _sender.cancelMove();
        sendAt(-1, e.at, area, e.id, 0, {});
    }
    // Up and Cancel release every button still held, whatever mask the event carries.
    const int now = (e.kind == Event::Up || e.kind == Event::Cancel) ? 0 : e.buttons;
    if (now == _lastButtons) return;
    const int was = std::exchange(_lastButtons, now);
    const QStringList mods = RemoteKeyboard::mods(e.shift, e.ctrl, e.alt, _sender.hostCaps());
    static constexpr std::pair<int, int> kButtons[] = {{1, 1}, {4, 2}, {2, 3}, {8, 8}, {16, 9}};
    for (const auto &[mask, button] : kButtons) {
        // Only changed bits send a message: going from mask 1 to 3 presses button 3 and leaves
        // button 1 alone.
        if ((was & mask) == (now & mask)) continue;
        const bool pressed = now & mask;
        sendAt(pressed ? 0 : 1, e.at, area, e.id, button, pressed ? mods : QStringList());
    }
}

void RemotePointer::scrollPixels(QPointF at, QSizeF area, double dx, double dy, bool shift) {
    const QPointF n = normalize(at, area);
    // Shift turns a purely vertical scroll sideways; a scroll with its own horizontal part is left
    // as it is.
    if (dx == 0 && shift) std::swap(dx, dy);
    scrollNotches(n, dx / PixelsPerNotch, dy / PixelsPerNotch);
}

void RemotePointer::scrollNotches(QPointF at, double h, double v) {
    if (_sender.hostCaps().contains(QStringLiteral("wheel"))) {
        // Hosts with "wheel" get 120 units per notch with the vertical sign flipped, so half a
        // notch of +0.5 adds -60. The sum waits for the flush, which sends whole units at the
        // point it was given.
        _wheel.add(h * 120, -v * 120);
        _wheelFlush.add(at);
        return;
    }
    _scrollRemainder += v;
    const int n = int(std::trunc(_scrollRemainder));
    if (n == 0) return;
    // The full count is taken off even though at most five messages go out: 7.5 notches send five,
    // keep 0.5 and let the other two go, which bounds a burst. Horizontal movement is not sent on
    // this path.
    _scrollRemainder -= n;
    for (int i = 0; i < std::min(std::abs(n), 5); ++i)
        _sender.send(Json{{"t", "scroll"}, {"x", at.x()}, {"y", at.y()}, {"dx", 0}, {"dy", n < 0 ? 1 : -1}});
}

void RemotePointer::flushWheel(QPointF at) {
    const auto whole = _wheel.take();
    if (!whole) return;
    _sender.send(Json{{"t", "wheel"}, {"x", at.x()}, {"y", at.y()}, {"dx", whole->first}, {"dy", whole->second}});
}

void RemotePointer::panStart(QPointF at) {
    _panStart = at;
    _lastPan = {};
}

void RemotePointer::panUpdate(QPointF total, QSizeF area, bool shift) {
    // The total is measured from the start of the pan, so the step is the difference from the last
    // one. It is negated: dragging 30 down scrolls by -30. The scroll stays anchored where the pan
    // began.
    const QPointF delta = _lastPan - total;
    _lastPan = total;
    scrollPixels(_panStart, area, delta.x(), delta.y(), shift);
}

void RemotePointer::showPointerBriefly() {
    _pointerShown = true;
    // Each call restarts the 900 ms, so the pointer hides only after a quiet spell. If the timer
    // fires during a drag it leaves the pointer shown, and dragEnd() starts a new one.
    _pointerTimer.cancel();
    _pointerTimer = platform::Clock::current().singleShot(platform::Micros(900'000), [this] {
        if (_dragging) return;
        _pointerShown = false;
        if (_changed) _changed();
    });
}

void RemotePointer::cursorAt(double x, double y) {
    _cursorX = std::clamp(x, 0.0, 1.0);
    _cursorY = std::clamp(y, 0.0, 1.0);
    _sender.move(Json{{"t", "touch"}, {"a", 2}, {"x", _cursorX}, {"y", _cursorY}, {"id", 0}, {"b", 0}});
    showPointerBriefly();
    if (_changed) _changed();
}

void RemotePointer::cursorBy(QPointF d, QSizeF size) {
    if (size.width() <= 0 || size.height() <= 0) return;
    // Dividing by the zoom makes the cursor slower in remote terms when magnified: 100 pixels
    // across a width of 1000 move it 0.1 at zoom 1 and 0.05 at zoom 2.
    cursorAt(_cursorX + d.x() / (size.width() * _zoom), _cursorY + d.y() / (size.height() * _zoom));
}

void RemotePointer::clickRemote(int button) {
    const auto at = [&](int a, int b) { return Json{{"t", "touch"}, {"a", a}, {"x", _cursorX}, {"y", _cursorY}, {"id", 0}, {"b", b}}; };
    // The move comes first and unthrottled, so the press lands at the current cursor even if an
    // earlier throttled move was still waiting.
    _sender.send(at(2, 0));
    _sender.send(at(0, button));
    _sender.send(at(1, button));
    showPointerBriefly();
    if (_changed) _changed();
}

void RemotePointer::dragStart() {
    _dragging = true;
    _sender.send(Json{{"t", "touch"}, {"a", 0}, {"x", _cursorX}, {"y", _cursorY}, {"id", 0}, {"b", 1}});
}

void RemotePointer::dragEnd() {
    // A drag end without a start sends no stray release.
    if (!_dragging) return;
    _dragging = false;
    _sender.send(Json{{"t", "touch"}, {"a", 1}, {"x", _cursorX}, {"y", _cursorY}, {"id", 0}, {"b", 1}});
    showPointerBriefly();
    if (_changed) _changed();
}

void RemotePointer::pinch(double scale) {
    const double next = std::clamp(_zoom * scale, 1.0, 4.0);
    // At the limits of 1 and 4 further pinching changes nothing, so no change is announced.
    if (std::abs(next - _zoom) < 0.001) return;
    _zoom = next;
    if (_changed) _changed();
}

QPointF RemotePointer::zoomOffset(QSizeF size) const {
    if (_zoom <= 1) return {};
    const double mx = size.width() * (_zoom - 1) / 2, my = size.height() * (_zoom - 1) / 2;
    // The picture shifts against the cursor: at zoom 2 and width 1000, a cursor at 0.75 gives
    // -250, and one at the right edge gives the limit of -500.
    return QPointF(std::clamp((0.5 - _cursorX) * size.width() * (_zoom - 1), -mx, mx),
                   std::clamp((0.5 - _cursorY) * size.height() * (_zoom - 1), -my, my));
}

void RemotePointer::release() {
    // Cancelling the flush and clearing both remainders keeps a leftover fraction from adding to
    // the first scroll afterwards.
    _wheelFlush.cancel();
    _wheel.reset();
    _scrollRemainder = 0;
}

} // namespace qh
