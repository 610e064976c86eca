#pragma once
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace qh::platform {

// Awaits the next emission of a signal: true when it came, false on the time-out or when the
// sender went away. The waiter is resumed from the event loop, never inside the emission.
//
// Unlike qCoro(sender, &Signal), whose queued slot keeps a pointer into the awaiter, a signal
// emitted twice before the waiter runs (a player going Loading then Loaded) cannot resume a
// wait that is already over, or one whose frame is gone: the state is shared and settles once.
//
//     auto changed = platform::signalled(player, &QMediaPlayer::mediaStatusChanged, 10s);
//     if (!co_await changed) ...
template <typename Sender, typename Signal>
class Signalled {
public:
    Signalled(Sender *sender, Signal signal, std::chrono::milliseconds limit)
        : _state(std::make_shared<State>()), _sender(sender), _signal(signal), _limit(limit) {}
    // Copies share one wait (the compiler may copy the awaiter it is given); the last one to go
    // ends a wait still open, so a frame destroyed mid-wait is never resumed.
    ~Signalled() {
        if (!_state || _state.use_count() > 1) return;
        _state->waiter = {};
        _state->settle(false);
    }
    Signalled(const Signalled &) = default;
    Signalled &operator=(const Signalled &) = delete;

    bool await_ready() const noexcept { return !_sender; }
    void await_suspend(std::coroutine_handle<> waiter) {
        _state->waiter = waiter;
        std::weak_ptr<State> weak = _state;
        const auto settleWith = [weak](bool fired) {
            if (auto state = weak.lock()) state->settle(fired);
        };
        _state->emitted = QObject::connect(_sender, _signal, _sender, [settleWith](auto &&...) { settleWith(true); });
        _state->gone = QObject::connect(_sender, &QObject::destroyed, [settleWith] { settleWith(false); });
        if (_limit.count() >= 0) {
            _state->timer = std::make_unique<QTimer>();
            _state->timer->setSingleShot(true);
            QObject::connect(_state->timer.get(), &QTimer::timeout, [settleWith] { settleWith(false); });
            _state->timer->start(_limit);
        }
    }
    bool await_resume() const noexcept { return _state->fired; }

private:
    struct State : std::enable_shared_from_this<State> {
        std::coroutine_handle<> waiter;
        bool settled = false;
        bool fired = false;
        QMetaObject::Connection emitted, gone;
        std::unique_ptr<QTimer> timer;

        void settle(bool how) {
            if (settled) return;
            settled = true;
            fired = how;
            QObject::disconnect(emitted);
            QObject::disconnect(gone);
            if (timer) timer->stop();
            if (!waiter) return;
            QCoreApplication *app = QCoreApplication::instance();
            if (!app) return;
            std::weak_ptr<State> weak = this->weak_from_this();
            QMetaObject::invokeMethod(app, [weak] {
                if (auto state = weak.lock())
                    if (auto h = std::exchange(state->waiter, {})) h.resume();
            }, Qt::QueuedConnection);
        }
    };

    std::shared_ptr<State> _state;
    Sender *_sender;
    Signal _signal;
    std::chrono::milliseconds _limit;
};

template <typename Sender, typename Signal>
Signalled<Sender, Signal> signalled(Sender *sender, Signal signal,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
    return Signalled<Sender, Signal>(sender, signal, limit);
}

} // namespace qh::platform
