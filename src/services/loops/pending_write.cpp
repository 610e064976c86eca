/*
 * Overlapping writes are dropped by holding one result slot in a state block shared by the guard
 * and the running coroutine, and waiters await that same slot.
 */
#include "services/loops/pending_write.h"

#include <exception>
#include "platform/async/result_slot.h"

namespace qh {

struct PendingWrite::State {
    std::shared_ptr<platform::ResultSlot<void>> inFlight;
    bool stopped = false;
};

PendingWrite::PendingWrite() : _state(std::make_shared<State>()) {}
PendingWrite::~PendingWrite() = default;

void PendingWrite::stop() { _state->stopped = true; }
bool PendingWrite::busy() const { return bool(_state->inFlight); }
bool PendingWrite::stopped() const { return _state->stopped; }

QCoro::Task<> PendingWrite::run(std::function<QCoro::Task<>()> write) {
    // The local copy keeps the state alive if the guard is destroyed during the await.
    const std::shared_ptr<State> state = _state;
    if (state->inFlight || state->stopped || !write) co_return;
    auto slot = std::make_shared<platform::ResultSlot<void>>();
    state->inFlight = slot;
    std::exception_ptr error;
    try {
        auto writing = write();
        co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    // The slot is cleared before waiters wake, so one that resumes inside setValue can already
    // start the next write. The error is rethrown last.
    if (state->inFlight == slot) state->inFlight.reset();
    slot->setValue({});
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> PendingWrite::idle() {
    const std::shared_ptr<platform::ResultSlot<void>> slot = _state->inFlight;
    if (!slot) co_return;
    co_await slot->wait();
}

} // namespace qh
