/*
 * Keeps its own list of timers, each backed by one real one-shot timer, and reads time as the real
 * clock plus an offset that only grows. Both public timer calls go through add() and arm(); a skip
 * raises the offset and arms the entries still active anew, so their remaining waits shrink to
 * match.
 */
#include "ahead_clock.h"

#include <algorithm>
#include "platform/time/timer_state.h"

namespace qh::platform {

// The handle given out observes `state`; the real timer under it is replaced at each skip.
struct AheadClock::Entry {
    std::shared_ptr<detail::TimerState> state;
    TimerHandle real;
};

// The armed callbacks capture this, so they are cancelled before the clock goes.
AheadClock::~AheadClock() {
    for (auto &e : _entries) e->real.cancel();
}

Timestamp AheadClock::now() const { return Timestamp::fromMicros(_real.now().micros() + _ahead.count()); }

TimerHandle AheadClock::singleShot(Micros delay, std::function<void()> fn) {
    return add(delay, Micros(0), std::move(fn));
}

TimerHandle AheadClock::periodic(Micros interval, std::function<void()> fn) {
    // An interval below 1 ms is raised to 1 ms, so a zero is never taken for a one-shot.
    const Micros step = std::max(interval, Micros(1000));
    return add(step, step, std::move(fn));
}

TimerHandle AheadClock::add(Micros delay, Micros interval, std::function<void()> fn) {
    std::erase_if(_entries, [](auto &e) { return !e->state->active; });
    auto entry = std::make_shared<Entry>();
    entry->state = std::make_shared<detail::TimerState>();
    entry->state->fn = std::move(fn);
    entry->state->due = Timestamp::fromMicros(now().micros() + std::max<std::int64_t>(delay.count(), 0));
    entry->state->interval = interval;
    _entries.push_back(entry);
    arm(entry);
    return TimerHandle(entry->state);
}

void AheadClock::arm(const std::shared_ptr<Entry> &entry) {
    entry->real.cancel();
    const Micros left(std::max<std::int64_t>(entry->state->due.micros() - now().micros(), 0));
    std::weak_ptr<Entry> weak = entry;
    entry->real = _real.singleShot(left, [this, weak] {
        auto e = weak.lock();
        if (!e || !e->state->active) return;
        auto state = e->state;
        auto fn = state->fn;  // the callback may cancel its own timer
        if (state->interval.count() > 0) {
            // Counts from the later of due time and now: a 10 s timer due at 10 s, reached by a
            // skip to 35 s, fires once and is next due at 45 s.
            state->due = Timestamp::fromMicros(std::max(state->due.micros(), now().micros()) + state->interval.count());
            arm(e);
        } else {
            state->active = false;
            state->fn = nullptr;
        }
        if (fn) fn();
    });
}

void AheadClock::skip(Micros by) {
    _ahead += std::max(by, Micros(0));
    std::erase_if(_entries, [](auto &e) { return !e->state->active; });
    for (auto &e : std::vector(_entries)) arm(e);
}

} // namespace qh::platform
