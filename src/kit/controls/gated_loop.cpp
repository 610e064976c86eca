/*
 * Drives an animation value from a periodic clock timer that exists only while all gates are open.
 * Gate setters store their flag and go through one decision point, which starts or cancels the
 * timer and puts t back to rest. Ticks add to the animated time, from which t is computed afresh.
 */
#include "kit/controls/gated_loop.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace qh {

GatedLoop::GatedLoop(Params params, QObject *parent) : QObject(parent), _params(params), _t(params.restValue) {}

GatedLoop::~GatedLoop() { _timer.cancel(); }

void GatedLoop::setParams(Params params) {
    _params = params;
    _reconsider();
}

void GatedLoop::setTickerOn(bool on) {
    _tickerOn = on;
    _reconsider();
}
void GatedLoop::setRouteCurrent(bool current) {
    _routeCurrent = current;
    _reconsider();
}
void GatedLoop::setReduceMotion(bool reduce) {
    _reduceMotion = reduce;
    _reconsider();
}
void GatedLoop::setResumed(bool resumed) {
    _resumed = resumed;
    _reconsider();
}

void GatedLoop::onScrolled() {
    if (_disposed) return;
    const bool onScreen = _measure ? _measure() : true;
    if (onScreen == _onScreen) return;
    _onScreen = onScreen;
    _reconsider();
}

void GatedLoop::dispose() {
    _disposed = true;
    _timer.cancel();
}

bool GatedLoop::_shouldRun() const {
    return !_disposed && !_finished && _tickerOn && _routeCurrent && !_reduceMotion && _resumed && _onScreen;
}

// The running state is read before anything changes, so runningChanged is emitted only on a real
// start or stop. Calling this repeatedly is harmless: an active timer is left alone.
void GatedLoop::_reconsider() {
    const bool wasRunning = _timer.isActive();
    if (!_shouldRun()) {
        _timer.cancel();
        _timer = {};
        setT(_params.restValue);
    } else if (!wasRunning) {
        _tickInterval = tickInterval(_params.fps);
        // The guarded pointer turns a callback arriving after destruction into a no-op.
        QPointer<GatedLoop> self(this);
        _timer = platform::Clock::current().periodic(_tickInterval, [self] {
            if (self) self->_onTick();
        });
    }
    if (wasRunning != _timer.isActive()) emit runningChanged();
}

void GatedLoop::_onTick() {
    if (++_ticks > 9) {
        _ticks = 0;
        // Leaving the screen stops the ticks and with them this measuring, so only onScrolled can
        // open the gate again.
        if (_measure && !_measure()) {
            _onScreen = false;
            _reconsider();
            return;
        }
    }
    // Adds the nominal interval, not measured time, so a late tick does not make the phase jump.
    _elapsed += _tickInterval;
    if (_elapsed >= _params.maxRun) {
        _finished = true;
        // Stopping comes before the signal: listeners of finishedChanged already see t at rest and
        // running false.
        _reconsider();
        emit finishedChanged();
        return;
    }
    if (_params.period.count() <= 0) return;
    setT(valueAt(_elapsed, _params.period, _params.reverse));
}

void GatedLoop::setT(double t) {
    if (_t == t) return;
    _t = t;
    emit tChanged();
}

double GatedLoop::valueAt(Micros elapsed, Micros period, bool reverse) {
    if (period.count() <= 0) return 0;
    const double c = double(elapsed.count()) / double(period.count());
    const double whole = std::floor(c);
    const double phase = c - whole;
    // With period 1600 ms and elapsed 2000 ms, c is 1.25: t is 0.25, or 0.75 with reverse, as
    // cycle 1 is odd.
    const bool odd = std::fmod(whole, 2.0) == 1.0;
    return (reverse && odd) ? 1 - phase : phase;
}

GatedLoop::Micros GatedLoop::tickInterval(int fps) {
    const int f = std::clamp(fps, 1, 60);
    // 30 fps gives 33 ms and 60 gives 17; 0 is raised to 1 fps, so the division is defined.
    return std::chrono::milliseconds(std::lround(1000.0 / f));
}

bool GatedLoop::isOnScreen(const std::optional<QRectF> &component, const std::optional<QRectF> &scrollViewport,
                           const QRectF &window) {
    if (!component) return true;
    const QRectF viewport = scrollViewport.value_or(window);
    const QRectF &c = *component;
    return c.right() > viewport.left() && viewport.right() > c.left() && c.bottom() > viewport.top()
           && viewport.bottom() > c.top();
}

} // namespace qh
