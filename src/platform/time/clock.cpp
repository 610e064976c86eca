#include "platform/time/clock.h"
#include "platform/time/timer_state.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <ctime>
#include <utility>
#include <vector>

namespace qh::platform {

namespace detail {
// A QTimer kept for reuse: a call sets up and drops several timers, and deleting each one
// posts an event that wakes the loop.
struct TimerSlot {
    QPointer<QTimer> timer;
    // Owns the state while the timer runs; the handles only observe.
    std::shared_ptr<TimerState> state;
};
} // namespace detail

namespace {
constexpr std::size_t kIdleTimersKept = 32;

// Set as a thread's kept timers go at the thread's end. An owner that ends after them (a
// static, or a thread_local made earlier) still stops its timers then, and must find no list.
// Trivially destructible, so it can still be read at that point.
thread_local bool t_idleTimersGone = false;

// Per thread, since a timer only runs in the thread that owns it.
struct IdleTimers {
    std::vector<std::shared_ptr<detail::TimerSlot>> kept;
    // A worker thread's timers have no parent to delete them.
    ~IdleTimers() {
        t_idleTimersGone = true;
        for (auto &s : kept)
            if (s->timer && !s->timer->parent() && s->timer->thread() == QThread::currentThread()) delete s->timer;
    }
};

// Null once the thread's kept timers are gone.
std::vector<std::shared_ptr<detail::TimerSlot>> *idleTimers() {
    if (t_idleTimersGone) return nullptr;
    thread_local IdleTimers idle;
    return &idle.kept;
}

// The slot's timer is stopped and the state already detached.
void releaseSlot(const std::shared_ptr<detail::TimerSlot> &slot) {
    auto *idle = idleTimers();
    if (idle && idle->size() < kIdleTimersKept) idle->push_back(slot);
    else if (slot->timer) slot->timer->deleteLater();  // may be inside its own signal
}
} // namespace

void TimerHandle::cancel() {
    if (!_state) return;
    _state->active = false;
    _state->fn = nullptr;
    auto slot = std::exchange(_state->slot, {}).lock();
    // A handle kept after its timer fired must not stop the timer's next user.
    if (!slot || slot->state != _state) return;
    if (slot->timer) slot->timer->stop();
    slot->state.reset();
    releaseSlot(slot);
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
    SleepAwaiter waiter{*this, d};  // named: see the compiler traps in docs/development.md
    co_await waiter;
}

// ---- RealClock

Micros Clock::monotonic() const {
#ifdef CLOCK_BOOTTIME
    // Counts a suspended computer's sleep too, as the wall clock does: waking is no set clock.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return Micros(std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
#endif
    using namespace std::chrono;
    return duration_cast<Micros>(steady_clock::now().time_since_epoch());
}

Timestamp RealClock::now() const {
    using namespace std::chrono;
    return Timestamp::fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

static std::shared_ptr<detail::TimerSlot> newSlot() {
    auto slot = std::make_shared<detail::TimerSlot>();
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    slot->timer = timer;
    std::weak_ptr<detail::TimerSlot> weak = slot;
    // Connected once for the timer's life, so reuse never connects inside its own signal.
    QObject::connect(timer, &QTimer::timeout, timer, [weak] {
        auto slot = weak.lock();
        if (!slot) return;
        auto s = slot->state;
        if (!s || !s->active) return;
        if (slot->timer && slot->timer->isSingleShot()) {
            // Freed before the call, so the timers it sets up can take this one.
            auto fn = std::move(s->fn);
            s->active = false;
            s->fn = nullptr;
            s->slot.reset();
            slot->state.reset();
            releaseSlot(slot);
            if (fn) fn();
            return;
        }
        auto fn = s->fn;  // the callback may cancel its own timer
        if (fn) fn();
    });
    QObject::connect(timer, &QObject::destroyed, [slot] {
        if (auto s = std::exchange(slot->state, nullptr)) s->active = false;
    });
    return slot;
}

static std::shared_ptr<detail::TimerSlot> takeSlot() {
    auto *idle = idleTimers();
    while (idle && !idle->empty()) {
        auto slot = std::move(idle->back());
        idle->pop_back();
        // Gone with the application that owned it, or moved to another thread.
        if (slot->timer && slot->timer->thread() == QThread::currentThread()) return slot;
    }
    return newSlot();
}

static TimerHandle startQTimer(Micros delay, std::function<void()> fn, bool repeat) {
    auto state = std::make_shared<detail::TimerState>();
    // A thread without an event loop runs no timer: one outside a QThread, or the main thread
    // once the application is gone (what it deletes last may still stop and start timers).
    if (!QAbstractEventDispatcher::instance()) {
        state->active = false;
        return TimerHandle(state);
    }
    state->fn = std::move(fn);
    auto slot = takeSlot();
    QTimer *timer = slot->timer;
    timer->setSingleShot(!repeat);
    // Round up so a timer never fires before its time.
    const auto ms = (std::max<std::int64_t>(delay.count(), 0) + 999) / 1000;
    timer->setInterval(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
    state->slot = slot;
    slot->state = state;
    timer->start();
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
        if (state->due > _now) {
            _monotonic += Micros(state->due.micros() - _now.micros());
            _now = state->due;
        }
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
    if (target > _now) {
        _monotonic += Micros(target.micros() - _now.micros());
        _now = target;
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

} // namespace qh::platform
