/*
 * Decides when a growing view should be moved to its end, and asks for that move. User input and
 * scroll reports set the attached state, while run state and a grace period after it decide
 * whether following is on at all. When both hold, maybeJump asks for one frame, and afterFrame
 * checks everything again before it emits the jump. The view has to call afterFrame after each
 * requestFrame, because no further jump is requested while one is pending.
 */
#include "features/agent_chat/turn/steps/stream_follow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <cmath>
#include "platform/time/clock.h"

namespace qh {

StreamFollow::StreamFollow(QObject *parent) : QObject(parent) {}

StreamFollow::~StreamFollow() {
    dispose();
}

void StreamFollow::setAttached(bool attached) {
    if (_attached == attached) return;
    _attached = attached;
    emit stateChanged();
}

void StreamFollow::setRunning(bool running) {
    if (_running == running) return;
    _running = running;
    if (running) {
        _followUntil.reset();
        const std::optional<double> d = distanceFromBottom();
        // An unknown distance counts as being at the end. Otherwise a run starting 119 from the
        // bottom attaches, and one starting at 120 does not.
        _attached = !d || *d < kAttachAtStart;
        emit stateChanged();
        maybeJump();
    } else {
        _followUntil = platform::Timestamp::fromMicros(platform::now().micros() + 45'000'000);
        emit stateChanged();
    }
}

void StreamFollow::latch() {
    setAttached(true);
    maybeJump();
}

void StreamFollow::dispose() {
    _disposed = true;
    if (_keyHandlerInstalled) {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
        _keyHandlerInstalled = false;
    }
}

void StreamFollow::wrap() {
    if (_keyHandlerInstalled || _disposed || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    _keyHandlerInstalled = true;
}

bool StreamFollow::following() const {
    if (_running) return true;
    return _followUntil && platform::now() < *_followUntil;
}

bool StreamFollow::byUser() const {
    if (_pointersDown > 0) return true;
    // A scroll may arrive after the press or key that caused it, so input counts for 600 ms more.
    // The stamp starts at the epoch, so nothing counts as input before the first report.
    return platform::now().micros() - _lastUserInput.micros() < 600'000;
}

void StreamFollow::markUserInput() {
    _lastUserInput = platform::now();
}

void StreamFollow::pointerDown() {
    ++_pointersDown;
    markUserInput();
}

void StreamFollow::pointerUp() {
    // The floor of zero keeps an unmatched release from cancelling out a later press.
    _pointersDown = std::max(0, _pointersDown - 1);
    markUserInput();
}

void StreamFollow::pointerCancel() {
    _pointersDown = std::max(0, _pointersDown - 1);
}

void StreamFollow::setMetrics(double maxExtent, double offset) {
    _maxExtent = maxExtent;
    _offset = offset;
}

void StreamFollow::metricsChanged(double maxExtent, double offset) {
    // Growth alone never detaches: if the extent goes from 1000 to 1200 at offset 1000, the
    // distance is 200 but the attached state stays, so a jump is requested.
    setMetrics(maxExtent, offset);
    maybeJump();
}

void StreamFollow::scrollUpdated(double delta, double maxExtent, double offset, bool dragging) {
    setMetrics(maxExtent, offset);
    const double distance = maxExtent - offset;
    const bool person = dragging || byUser();
    // Detaching needs a person behind the upward move, while any downward move that ends within 40
    // attaches again. At extent 1000 and offset 970 the distance is 30, so the direction alone
    // decides.
    if (delta < 0 && person && distance > kDetach) setAttached(false);
    else if (delta > 0 && distance < kReattach) setAttached(true);
}

std::optional<double> StreamFollow::distanceFromBottom() const {
    if (std::isnan(_maxExtent) || std::isnan(_offset)) return std::nullopt;
    return _maxExtent - _offset;
}

void StreamFollow::maybeJump() {
    if (_disposed || !following() || !_attached || _jumpPending) return;
    // Set before the signal, so a handler that calls afterFrame directly still finds the jump
    // pending.
    _jumpPending = true;
    emit requestFrame();
}

void StreamFollow::afterFrame() {
    if (!_jumpPending) return;
    // Cleared before the checks, so a dropped jump does not block the next request.
    _jumpPending = false;
    if (_disposed || !following() || !_attached || _pointersDown > 0) return;
    const std::optional<double> d = distanceFromBottom();
    if (d && (*d > kDetach || std::isnan(*d))) emit jumpTo(_maxExtent);
}

bool StreamFollow::onKey(int key, bool downOrRepeat) {
    static const int navigation[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
                                     Qt::Key_Up,     Qt::Key_Down,     Qt::Key_Space};
    if (downOrRepeat && std::find(std::begin(navigation), std::end(navigation), key) != std::end(navigation))
        markUserInput();
    return false;
}

bool StreamFollow::eventFilter(QObject *watched, QEvent *event) {
    // Each key reaches the filter once per receiver it passes through; counting it again
    // only moves the same time stamp.
    if (event->type() == QEvent::KeyPress) onKey(static_cast<QKeyEvent *>(event)->key(), true);
    return QObject::eventFilter(watched, event);
}

} // namespace qh
