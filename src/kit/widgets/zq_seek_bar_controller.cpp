/*
 * Turns pointer positions into fractions and reports them. Taps and drags all end in _emit(),
 * which keeps the dragged fraction in _dragValue; while that is set, display() prefers it to
 * _value, and the end of the gesture clears it.
 */
#include "kit/widgets/zq_seek_bar_controller.h"

#include <algorithm>

namespace qh {

void ZqSeekBarController::setValue(double value) {
    if (_value == value) return;
    // Stored as given, even during a drag; display() does the clamping.
    _value = value;
    emit stateChanged();
}

void ZqSeekBarController::setEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    emit stateChanged();
}

void ZqSeekBarController::setHovered(bool hovered) {
    if (_hovered == hovered) return;
    _hovered = hovered;
    emit stateChanged();
}

void ZqSeekBarController::setBarHeights(double rest, double active) {
    _barHeight = rest;
    _activeBarHeight = active;
    emit stateChanged();
}

double ZqSeekBarController::display() const { return std::clamp(_dragValue.value_or(_value), 0.0, 1.0); }

void ZqSeekBarController::tapDown(double x, double width) { _emit(x, width, true); }

void ZqSeekBarController::dragStart(double x, double width) {
    _dragging = true;
    emit stateChanged();
    _emit(x, width, false);
}

void ZqSeekBarController::dragUpdate(double x, double width) { _emit(x, width, false); }

void ZqSeekBarController::dragEnd(double width) {
    // The final fraction is the one last shown, not a new reading of the pointer.
    _emit(display() * width, width, true);
    // Cleared after _emit(), so changeEnd handlers still see dragging as true.
    _dragging = false;
    emit stateChanged();
}

void ZqSeekBarController::_emit(double x, double width, bool end) {
    if (!_enabled || width <= 0) return;
    // A pointer beyond the bar counts as its end: width 200 gives 0.25 at x 50 and 0 at x -10.
    const double f = std::clamp(x / width, 0.0, 1.0);
    _dragValue = f;
    emit stateChanged();
    emit changed(f);
    if (end) {
        emit changeEnd(f);
        // Reset only after changeEnd, so a handler that sets value there directly leaves no moment
        // in which the old value shows.
        _dragValue.reset();
        emit stateChanged();
    }
}

} // namespace qh
