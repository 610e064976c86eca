/*
 * Reports the open conversation through onWrite and its end through onClear. open() and tick() set
 * the active conversation, activity() refreshes it, and due() holds back repeated writes. Opening
 * a different conversation writes at once, whatever the interval.
 */
#include "services/presence/active_conversation_presence.h"

#include "platform/time/clock.h"

namespace qh {

ActiveConversationPresence::ActiveConversationPresence(OnWrite onWrite, OnClear onClear,
                                                       std::chrono::microseconds minInterval, ClockFn clock)
    : _onWrite(std::move(onWrite)), _onClear(std::move(onClear)), _minInterval(minInterval),
      _clock(clock ? std::move(clock) : ClockFn([] { return platform::now(); })) {}

bool ActiveConversationPresence::due() const {
    return !_lastWriteAt || _clock().micros() - _lastWriteAt->micros() >= _minInterval.count();
}

QCoro::Task<> ActiveConversationPresence::write(QString conversationId) {
    _lastWriteAt = _clock();
    if (_onWrite) co_await _onWrite(conversationId);
}

QCoro::Task<> ActiveConversationPresence::open(QString conversationId) {
    if (_active != conversationId) {
        _active = conversationId;
        co_await write(conversationId);
    } else if (due()) {
        co_await write(conversationId);
    }
}

QCoro::Task<> ActiveConversationPresence::tick(QString conversationId, bool inForeground, bool routeIsCurrent) {
    if (!routeIsCurrent) co_return;
    if (!_active) {
        _active = conversationId;
        // A conversation first seen in the background is active but unwritten. With no last write,
        // due() is true, so the first foreground tick writes without waiting.
        _lastWriteAt.reset();
        if (inForeground) co_await write(conversationId);
    } else if (*_active == conversationId && inForeground && due()) {
        co_await write(conversationId);
    }
}

QCoro::Task<> ActiveConversationPresence::activity(bool inForeground) {
    if (inForeground && _active && due()) co_await write(*_active);
}

QCoro::Task<> ActiveConversationPresence::close(QString conversationId) {
    // A late close of an earlier conversation must not end the one now open.
    if (_active != conversationId) co_return;
    // Taken before the reset below, so onClear runs only if a write was begun.
    const bool wrote = _lastWriteAt.has_value();
    _active.reset();
    _lastWriteAt.reset();
    if (wrote && _onClear) co_await _onClear();
}

} // namespace qh
