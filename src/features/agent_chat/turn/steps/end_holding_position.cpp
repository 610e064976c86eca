/*
 * Follows the end of growing content with a scroll offset until something lets go. The view
 * reports extents, viewport size and offsets; release() is the shared way out of holding, and
 * setters signal only real changes, while absorb always signals its offset.
 */
#include "features/agent_chat/turn/steps/end_holding_position.h"

#include <cmath>

namespace qh {

EndHoldingPosition::EndHoldingPosition(QObject *parent) : QObject(parent) {}

void EndHoldingPosition::release() {
    if (!_holdingEnd) return;
    _holdingEnd = false;
    emit holdingEndChanged();
}

// True means the layout stands. At offset 0 with extents 0 to 500 the offset becomes 500 and the
// answer is false; the repeated layout then finds it at the end and gets true.
bool EndHoldingPosition::applyContentDimensions(double minExtent, double maxExtent) {
    _minExtent = minExtent;
    _maxExtent = maxExtent;
    if (!_holdingEnd) return true;
    const double end = std::max(minExtent, maxExtent);
    if (std::fabs(_offset - end) < kEpsilon) return true;
    _offset = end;
    emit offsetChanged();
    return false;
}

bool EndHoldingPosition::applyViewportDimension(double dimension) {
    if (_holdingEnd && _viewport && std::fabs(dimension - *_viewport) >= kEpsilon) release();
    _viewport = dimension;
    return true;
}

void EndHoldingPosition::setPixels(double offset) {
    // Until both extents are known the end is unknown, so early offsets do not let go.
    if (_holdingEnd && _minExtent && _maxExtent && offset < *_maxExtent - kEpsilon) release();
    if (offset == _offset) return;
    _offset = offset;
    emit offsetChanged();
}

void EndHoldingPosition::userScroll() {
    release();
}

void EndHoldingPosition::holdAgain() {
    if (_holdingEnd) return;
    _holdingEnd = true;
    emit holdingEndChanged();
}

bool EndHoldingPosition::applyNewDimensions(bool ballistic) {
    const std::optional<double> previous = _lastMinExtent;
    _lastMinExtent = _minExtent && _maxExtent ? _minExtent : std::nullopt;
    // With a previous minimum of 0, a new one of -300 and an offset of -50, a running fling must
    // stop.
    return previous && _minExtent && *_minExtent < *previous - kEpsilon && _offset < *previous - kEpsilon && ballistic;
}

void EndHoldingPosition::absorb(const EndHoldingPosition &other) {
    _offset = other._offset;
    if (_holdingEnd != other._holdingEnd) {
        _holdingEnd = other._holdingEnd;
        emit holdingEndChanged();
    }
    emit offsetChanged();
}

void ThreadScrollController::attach(EndHoldingPosition *position) {
    if (position && !_positions.contains(QPointer<EndHoldingPosition>(position))) _positions << position;
}

void ThreadScrollController::detach(EndHoldingPosition *position) {
    _positions.removeIf([position](const QPointer<EndHoldingPosition> &p) { return !p || p == position; });
}

bool ThreadScrollController::holdingEnd() const {
    QList<EndHoldingPosition *> live;
    for (const auto &p : _positions)
        if (p) live << p.data();
    return live.size() == 1 && live.first()->holdingEnd();
}

} // namespace qh
