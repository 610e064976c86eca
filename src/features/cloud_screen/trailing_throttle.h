#pragma once
#include <functional>
#include <optional>
#include "platform/time/clock.h"

namespace qh {

// Passes at most one value per interval to its sink: the first of a burst at once, and always
// the last one of a burst when the interval is over.
template <typename T>
class TrailingThrottle {
public:
    explicit TrailingThrottle(std::function<void(T)> sink, std::chrono::milliseconds interval = std::chrono::milliseconds(16))
        : _sink(std::move(sink)), _interval(std::chrono::duration_cast<platform::Micros>(interval)) {}
    ~TrailingThrottle() { cancel(); }
    TrailingThrottle(const TrailingThrottle &) = delete;
    TrailingThrottle &operator=(const TrailingThrottle &) = delete;

    void add(T value) {
        const platform::Micros elapsed(platform::now().micros() - _lastEmit.micros());
        if (!_timer.isActive() && elapsed >= _interval) {
            _lastEmit = platform::now();
            _sink(std::move(value));
            return;
        }
        _pending = std::move(value);
        if (!_timer.isActive())
            _timer = platform::Clock::current().singleShot(_interval - elapsed, [this] { fire(); });
    }
    void cancel() {
        _timer.cancel();
        _pending.reset();
    }
    bool pending() const { return _pending.has_value(); }

private:
    void fire() {
        _timer = {};
        if (!_pending) return;
        T value = std::move(*_pending);
        _pending.reset();
        _lastEmit = platform::now();
        _sink(std::move(value));
    }

    std::function<void(T)> _sink;
    platform::Micros _interval;
    platform::Timestamp _lastEmit = platform::Timestamp::fromMicros(0);
    platform::TimerHandle _timer;
    std::optional<T> _pending;
};

} // namespace qh
