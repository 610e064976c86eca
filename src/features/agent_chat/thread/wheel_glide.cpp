/*
 * Keeps wheel distance as a signed amount in pixels, spends an exponentially shrinking share of it
 * per frame, and treats exactly zero as idle, which is when the clock reading and the notch count
 * are dropped.
 */
#include "features/agent_chat/thread/wheel_glide.h"
#include <algorithm>
#include <cmath>

namespace qh {

WheelGlide::WheelGlide(QObject *parent) : QObject(parent) {}

void WheelGlide::notch(double lines) {
    if (lines == 0) return;
    const bool was = active();
    // A notch against the glide turns it: what was left the other way is dropped.
    if (!was || (_left > 0) != (lines > 0)) {
        _left = 0;
        _row = 0;
    }
    _row = std::min(_row + 1, kLongestRow);
    // From rest, notch(3) leaves 3 * 24 * 1 = 72 px; a second one the same way adds 144.
    _left = std::clamp(_left + lines * kLine * _row, -kMostLeft, kMostLeft);
    if (!was) {
        _last.reset();
        emit activeChanged();
    }
}

double WheelGlide::advance() {
    if (!active()) return 0;
    const platform::Micros now = platform::Clock::current().monotonic();
    const platform::Micros elapsed = _last ? std::max(platform::Micros(0), now - *_last) : kFirstFrame;
    _last = now;
    const double seconds = double(elapsed.count()) / 1e6;
    double moved = _left * (1 - std::exp(-double(elapsed.count()) / double(kTimeConstant.count())));
    moved = std::clamp(moved, -kFastest * seconds, kFastest * seconds);
    // An exponential never reaches zero, so the last fraction is taken whole and the subtraction
    // gives exactly 0.
    if (std::abs(_left - moved) < 0.5) moved = _left;
    _left -= moved;
    if (_left == 0) {
        _last.reset();
        _row = 0;
        emit activeChanged();
    }
    return moved;
}

void WheelGlide::stop() {
    if (!active()) return;
    _left = 0;
    _row = 0;
    _last.reset();
    emit activeChanged();
}

} // namespace qh
