#include "platform/time/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace qh::platform {

namespace detail {
struct TimerState {
    std::function<void()> fn;
    bool active = true;
    // Real clock
    QPointer<QTimer> timer;
    // Manual clock
    Timestamp due;
    Micros interval{0};
    std::uint64_t seq = 0;
};
} // namespace detail

void TimerHandle::cancel() {
    if (!_state) return;
    _state->active = false;
    _state->fn = nullptr;
    if (_state->timer) _state->timer->deleteLater();
}

bool TimerHandle::isActive() const { return _state && _state->active; }

namespace {
RealClock &realClock() {
    static RealClock clock;
    return clock;
}
Clock *g_current = nullptr;

struct SleepAwaiter {
    Clock &clock;
    Micros delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { clock.singleShot(delay, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
};
} // namespace

Clock &Clock::current() { return g_current ? *g_current : realClock(); }
void Clock::setCurrent(Clock *clock) { g_current = clock; }

QCoro::Task<> Clock::sleep(Micros d) {
    SleepAwaiter waiter{*this, d};  // named: see the README's compiler traps
    co_await waiter;
}

// ---- RealClock

Timestamp RealClock::now() const {
    using namespace std::chrono;
    return Timestamp::fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

static TimerHandle startQTimer(Micros delay, std::function<void()> fn, bool repeat) {
    auto state = std::make_shared<detail::TimerState>();
    state->fn = std::move(fn);
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    // Round up so a timer never fires before its time.
    const auto ms = (std::max<std::int64_t>(delay.count(), 0) + 999) / 1000;
    timer->setInterval(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
    state->timer = timer;
    std::weak_ptr<detail::TimerState> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer, repeat] {
        auto s = weak.lock();
        if (!s || !s->active) { timer->deleteLater(); return; }
        auto fn = s->fn;  // the callback may cancel its own timer
        if (!repeat) { s->active = false; s->fn = nullptr; timer->deleteLater(); }
        if (fn) fn();
    });
    timer->start();
    // The timer owns the state while it runs; the handle only observes.
    QObject::connect(timer, &QObject::destroyed, [state] { state->active = false; });
    return TimerHandle(state);
}

TimerHandle RealClock::singleShot(Micros delay, std::function<void()> fn) {
    return startQTimer(delay, std::move(fn), false);
}

TimerHandle RealClock::periodic(Micros interval, std::function<void()> fn) {
    return startQTimer(std::max(interval, Micros(1000)), std::move(fn), true);
}

// ---- ManualClock

ManualClock::ManualClock(Timestamp start) : _now(start) {}
ManualClock::~ManualClock() {
    *_alive = false;
    for (auto &t : _timers) { t->active = false; t->fn = nullptr; }
}

TimerHandle ManualClock::add(Micros delay, Micros interval, std::function<void()> fn) {
    auto state = std::make_shared<detail::TimerState>();
    state->fn = std::move(fn);
    state->due = Timestamp::fromMicros(_now.micros() + std::max<std::int64_t>(delay.count(), 0));
    state->interval = interval;
    state->seq = ++_seq;
    _timers.push_back(state);
    if (state->due <= _now) scheduleDueFire();
    return TimerHandle(state);
}

TimerHandle ManualClock::singleShot(Micros delay, std::function<void()> fn) {
    return add(delay, Micros(0), std::move(fn));
}

TimerHandle ManualClock::periodic(Micros interval, std::function<void()> fn) {
    // A zero interval would spin forever inside advance().
    const Micros step = std::max(interval, Micros(1));
    return add(step, step, std::move(fn));
}

void ManualClock::scheduleDueFire() {
    if (_dueFirePosted || !QCoreApplication::instance()) return;
    _dueFirePosted = true;
    std::weak_ptr<bool> alive = _alive;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        _dueFirePosted = false;
        runDue();
    }, Qt::QueuedConnection);
}

int ManualClock::pendingTimers() const {
    return static_cast<int>(std::count_if(_timers.begin(), _timers.end(), [](auto &t) { return t->active; }));
}

std::optional<Timestamp> ManualClock::nextDue() const {
    std::optional<Timestamp> earliest;
    for (const auto &t : _timers)
        if (t->active && (!earliest || t->due < *earliest)) earliest = t->due;
    return earliest;
}

void ManualClock::advance(Micros d) {
    const Timestamp target = Timestamp::fromMicros(_now.micros() + std::max<std::int64_t>(d.count(), 0));
    std::weak_ptr<bool> alive = _alive;
    for (;;) {
        std::erase_if(_timers, [](auto &t) { return !t->active; });
        auto next = std::min_element(_timers.begin(), _timers.end(), [](auto &a, auto &b) {
            return a->due != b->due ? a->due < b->due : a->seq < b->seq;
        });
        if (next == _timers.end() || (*next)->due > target) break;
        auto state = *next;
        if (state->due > _now) _now = state->due;
        auto fn = state->fn;
        if (state->interval.count() > 0) {
            state->due = Timestamp::fromMicros(state->due.micros() + state->interval.count());
            state->seq = ++_seq;
        } else {
            state->active = false;
            state->fn = nullptr;
        }
        if (fn) fn();
        if (alive.expired()) return;
        // Let whatever the timer woke run up to its next wait before time moves on.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        if (alive.expired()) return;
    }
    if (target > _now) _now = target;
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

} // namespace qh::platform
