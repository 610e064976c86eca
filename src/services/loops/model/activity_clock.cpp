/*
 * Supplies the current time and a 60-second tick built on it. The first listener starts the timer,
 * each tick stores a fresh time before passing it on, and removing the last listener stops it.
 */
#include "services/loops/model/activity_clock.h"

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"

#include <chrono>

namespace qh {

platform::Timestamp ActivityClock::now() {
    const platform::Timestamp own = platform::now();
    auto *project = platform::cloud::CloudProject::instance();
    // Without a cloud project the local time is returned unadjusted.
    return project ? project->db().onServerClock(own) : own;
}

MinuteClock::MinuteClock() : _value(ActivityClock::now()) {}

MinuteClock::~MinuteClock() { _timer.cancel(); }

int MinuteClock::addListener(Listener listener) {
    const int id = _nextId++;
    _listeners.insert(id, std::move(listener));
    // Later listeners join the running timer: one added 45 seconds into a period gets its first
    // call about 15 seconds later.
    if (!_timer.isActive()) {
        _timer = platform::Clock::current().periodic(std::chrono::seconds(60), [this] {
            _value = ActivityClock::now();
            // A listener may remove itself (or another) while being told.
            const QList<Listener> listeners = _listeners.values();
            for (const Listener &l : listeners)
                if (l) l(_value);
        });
    }
    return id;
}

void MinuteClock::removeListener(int id) {
    _listeners.remove(id);
    if (_listeners.isEmpty()) {
        _timer.cancel();
        _timer = {};
    }
}

MinuteClock &BoardClock::minute() {
    static MinuteClock clock;
    return clock;
}

} // namespace qh
