#pragma once
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace qh::platform {

// A lock for coroutines on the UI thread, served strictly in arrival order.
//
//     auto guard = co_await mutex.lock();
//
// Not re-entrant: a coroutine that locks again while holding the guard waits for itself
// forever. Unlocking hands the lock straight to the next waiter (nobody can slip in between),
// and that waiter resumes from the event loop, never inside the unlocking call, so a long queue
// of short critical sections does not nest on the stack. A waiter whose coroutine is destroyed
// leaves the queue, or passes the lock on if it had already been handed it. Guards and waiters
// keep the shared state alive, so the mutex object may go away before them.
class AsyncMutex {
    struct State;
    struct Node;

public:
    // Holds the lock until destroyed, moved from, or unlock() is called.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept : _state(std::move(other._state)) {}
        Guard &operator=(Guard &&other) noexcept;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }
        void unlock();
        bool ownsLock() const { return _state != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> state) : _state(std::move(state)) {}
        std::shared_ptr<State> _state;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        // Movable because GCC 12 moves an awaiter that await_transform hands back; the queue
        // holds the node, not the awaiter, so a move never breaks a registration.
        LockAwaiter(LockAwaiter &&) noexcept = default;
        LockAwaiter &operator=(LockAwaiter &&) = delete;
        ~LockAwaiter();
        bool await_ready();
        void await_suspend(std::coroutine_handle<> h);
        Guard await_resume();

    private:
        std::shared_ptr<State> _state;
        std::shared_ptr<Node> _node;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // co_await it for a Guard.
    LockAwaiter lock() { return LockAwaiter(_state); }
    // The lock when it is free and nobody is queued, else nothing.
    std::optional<Guard> tryLock();

    bool isLocked() const;
    // Coroutines queued for the lock (not counting the holder).
    int waiting() const;

private:
    std::shared_ptr<State> _state;
};

} // namespace qh::platform
