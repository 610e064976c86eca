#pragma once
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace qh {
namespace platform {
template <typename T> class ResultSlot;
}

// Lets one asynchronous write run at a time: a write asked for while another runs is dropped,
// not queued, so a slow write never piles up the ones behind it. UI thread only.
class PendingWrite {
public:
    PendingWrite();
    ~PendingWrite();
    PendingWrite(const PendingWrite &) = delete;
    PendingWrite &operator=(const PendingWrite &) = delete;

    // Starts the write unless one is in flight or the guard was stopped (then the function is
    // not called). The write's error reaches the caller; the guard is free again either way.
    QCoro::Task<> run(std::function<QCoro::Task<>()> write);
    // Waits for the write in flight, if any, ignoring its error.
    QCoro::Task<> idle();
    // Every later run is dropped.
    void stop();

    bool busy() const;
    bool stopped() const;

private:
    // Shared with the write in flight, so the guard may go away while a write still runs.
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace qh
