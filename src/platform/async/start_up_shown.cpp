/*
 * Queues work between begin() and shown(), and runs it directly at other times.
 */
#include "platform/async/start_up_shown.h"

#include <QList>
#include <QPointer>

#include "platform/registry/process_instance.h"

namespace qh::platform::startup {

namespace {
struct Waiting {
    bool pending = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> work;
};
Waiting &waiting() { return processInstance<Waiting>(); }
} // namespace

void begin() { waiting().pending = true; }

void shown() {
    Waiting &state = waiting();
    if (!state.pending) return;
    // Cleared before the loop, so whenShown() called from running work executes immediately; the
    // list is swapped out first, leaving the stored one empty.
    state.pending = false;
    for (auto &[context, work] : std::exchange(state.work, {}))
        if (context) work();
}

bool pending() { return waiting().pending; }

void whenShown(QObject *context, std::function<void()> work) {
    Waiting &state = waiting();
    // On this path context is not checked, even when null.
    if (!state.pending) {
        work();
        return;
    }
    state.work.append({QPointer<QObject>(context), std::move(work)});
}

} // namespace qh::platform::startup
