#include "features/cloud_screen/remote_touch_layer.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace qh {

namespace {
platform::Micros micros(std::chrono::milliseconds d) { return std::chrono::duration_cast<platform::Micros>(d); }
double length(QPointF p) { return std::hypot(p.x(), p.y()); }
} // namespace

void RemoteTouchLayer::reset() {
    _holdTimer.cancel();
    _fingers.clear();
    _travel = 0;
    _maxFingers = 0;
    _pendingMove = {};
    _moved = false;
    _mode.reset();
    _lastSpread.reset();
    _startSpread = 0;
    _twoTravel = {};
    _scrollTravel = {};
    _horizontal = false;
}

void RemoteTouchLayer::dispose() {
    _holdTimer.cancel();
    _tapTimer.cancel();
    _pendingTaps = 0;
}

double RemoteTouchLayer::spread() const {
    if (_fingers.size() < 2) return 0;
    return QLineF(_fingers[0].second, _fingers[1].second).length();
}

QPointF RemoteTouchLayer::focal() const {
    if (_fingers.size() < 2) return _downAt;
    return (_fingers[0].second + _fingers[1].second) / 2;
}

bool RemoteTouchLayer::removeFinger(int id) {
    for (auto it = _fingers.begin(); it != _fingers.end(); ++it)
        if (it->first == id) {
            _fingers.erase(it);
            return true;
        }
    return false;
}

void RemoteTouchLayer::flushClicks() {
    _tapTimer.cancel();
    const int taps = std::exchange(_pendingTaps, 0);
    for (int i = 0; i < taps; ++i)
        if (_cb.click) _cb.click(1);
}

void RemoteTouchLayer::down(int id, QPointF at, qint64 timeMs) {
    if (_fingers.empty()) {
        reset();
        _downTime = timeMs;
        _downAt = at;
        _dragActive = false;
        _secondTap = _tapTimer.isActive();
        _tapTimer.cancel();
    }
    removeFinger(id);
    _fingers.emplace_back(id, at);
    _maxFingers = std::max(_maxFingers, int(_fingers.size()));
    if (_fingers.size() == 1) {
        _holdTimer = platform::Clock::current().singleShot(micros(Hold), [this] {
            if (_fingers.size() != 1 || _moved || _maxFingers >= 2) return;
            _pendingTaps = 0;
            _dragActive = true;
            if (_cb.dragStart) _cb.dragStart();
        });
    } else {
        flushClicks();
        _holdTimer.cancel();
        _startSpread = spread();
        _lastSpread = _startSpread;
    }
}

void RemoteTouchLayer::move(int id, QPointF at) {
    auto it = std::find_if(_fingers.begin(), _fingers.end(), [id](const auto &f) { return f.first == id; });
    if (it == _fingers.end()) return;
    QPointF delta = at - it->second;
    it->second = at;
    _travel += length(delta);
    if (_fingers.size() > 1) {
        twoFingerMove(delta);
        return;
    }
    // A finger left over from a two-finger gesture moves nothing.
    if (_maxFingers >= 2) return;
    if (!_dragActive && !_moved) {
        if (_travel <= Slop) {
            _pendingMove += delta;
            return;
        }
        if (_secondTap) {
            _pendingTaps = 0;
            _holdTimer.cancel();
            _dragActive = true;
            if (_cb.dragStart) _cb.dragStart();
        } else {
            _moved = true;
            _holdTimer.cancel();
        }
        delta += std::exchange(_pendingMove, QPointF());
    }
    if (_cb.move) _cb.move(delta);
}

void RemoteTouchLayer::twoFingerMove(QPointF delta) {
    const QPointF avg = delta / double(_fingers.size());
    _twoTravel += avg;
    const double now = spread();
    if (!_mode) {
        const double ratio = _startSpread > 1 ? now / _startSpread : 1;
        if (std::abs(ratio - 1) > PinchStart) {
            _mode = TwoFingers::Pinch;
            if (_startSpread > 1 && now > 1 && _cb.pinch) _cb.pinch(now / _startSpread, focal());
        } else if (length(_twoTravel) > ScrollStart) {
            _mode = TwoFingers::Scroll;
            _horizontal = std::abs(_twoTravel.x()) > std::abs(_twoTravel.y());
            _scrollTravel = _twoTravel;
            emitScroll();
        }
    } else if (*_mode == TwoFingers::Scroll) {
        _scrollTravel += avg;
        emitScroll();
    } else if (_lastSpread && *_lastSpread > 1 && now > 1) {
        const double step = now / *_lastSpread - 1;
        if (std::abs(step) > PinchStep && _cb.pinch) _cb.pinch(now / *_lastSpread, focal());
    }
    _lastSpread = now;
}

void RemoteTouchLayer::emitScroll() {
    const QPointF travel = std::exchange(_scrollTravel, QPointF());
    const double d = _horizontal ? travel.x() : travel.y();
    if (d == 0 || !_cb.scroll) return;
    const double notches = -d / PixelsPerNotch;
    if (_horizontal) _cb.scroll(0, notches);
    else _cb.scroll(notches, 0);
}

void RemoteTouchLayer::up(int id, qint64 timeMs) {
    if (!removeFinger(id)) return;
    if (!_fingers.empty()) {
        _lastSpread.reset();
        return;
    }
    const bool quick = timeMs - _downTime < Hold.count();
    if (_dragActive) {
        _dragActive = false;
        if (_cb.dragEnd) _cb.dragEnd();
    } else if (_maxFingers == 1 && !_moved && quick) {
        ++_pendingTaps;
        if (_secondTap) flushClicks();
        else _tapTimer = platform::Clock::current().singleShot(micros(TapWait), [this] { flushClicks(); });
    } else if (_maxFingers == 2 && !_mode && _travel < TwoFingerTapTravel && quick) {
        if (_cb.click) _cb.click(3);
    }
    if (!_tapTimer.isActive()) flushClicks();
    reset();
}

void RemoteTouchLayer::cancel(int id) {
    if (!removeFinger(id)) return;
    if (!_fingers.empty()) return;
    if (_dragActive) {
        _dragActive = false;
        if (_cb.dragEnd) _cb.dragEnd();
    } else {
        flushClicks();
    }
    reset();
}

} // namespace qh
