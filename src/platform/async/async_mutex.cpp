/*
 * Passes one lock between coroutines by handing over ownership instead of freeing it. A waiter's
 * Node is shared by the queue, its awaiter and the posted resume call, and its step tells each of
 * them what is still to be done. There is no thread synchronisation, so all use must stay on one
 * thread.
 */
#include "platform/async/async_mutex.h"

#include <QCoreApplication>
#include <algorithm>

namespace qh::platform {

struct AsyncMutex::Node {
    enum class Step { Queued, Handed, Resumed, Abandoned };
    std::coroutine_handle<> handle;
    Step step = Step::Queued;
};

struct AsyncMutex::State {
    bool locked = false;
    std::deque<std::shared_ptr<Node>> queue;

    void release() {
        if (queue.empty()) {
            // The only place that frees the lock, and only with an empty queue; an unlocked state
            // therefore means nobody waits.
            locked = false;
            return;
        }
        // The lock stays taken and belongs to the next waiter from now on.
        std::shared_ptr<Node> next = std::move(queue.front());
        queue.pop_front();
        next->step = Node::Step::Handed;
        auto resume = [next] {
            if (next->step != Node::Step::Handed) return;  // its coroutine was destroyed
            // Set before resuming, because the coroutine may destroy its awaiter during resume(),
            // and a step still at Handed would release the lock twice.
            next->step = Node::Step::Resumed;
            next->handle.resume();
        };
        if (auto *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
        } else {
            // With no application object there is no event loop to post to, so the waiter resumes
            // inside this call.
            resume();
        }
    }
};

AsyncMutex::AsyncMutex() : _state(std::make_shared<State>()) {}
AsyncMutex::~AsyncMutex() = default;

std::optional<AsyncMutex::Guard> AsyncMutex::tryLock() {
    if (_state->locked) return std::nullopt;
    _state->locked = true;
    return Guard(_state);
}

bool AsyncMutex::isLocked() const { return _state->locked; }
// A waiter already handed the lock has left the queue and is not counted.
int AsyncMutex::waiting() const { return static_cast<int>(_state->queue.size()); }

// ---- Guard

AsyncMutex::Guard &AsyncMutex::Guard::operator=(Guard &&other) noexcept {
    if (this != &other) {
        unlock();
        _state = std::move(other._state);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    // Empties the guard first, so a second unlock() does nothing; the local pointer keeps the
    // state alive through release().
    if (auto state = std::move(_state)) state->release();
}

// ---- LockAwaiter

bool AsyncMutex::LockAwaiter::await_ready() {
    if (_state->locked) return false;
    // Taken without suspending, so no node is made and the destructor has nothing to undo.
    _state->locked = true;
    return true;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> h) {
    _node = std::make_shared<Node>();
    _node->handle = h;
    _state->queue.push_back(_node);
}

AsyncMutex::Guard AsyncMutex::LockAwaiter::await_resume() {
    // The lock is already taken, by await_ready() or by the handover; the guard only assumes it.
    return Guard(_state);
}

AsyncMutex::LockAwaiter::~LockAwaiter() {
    if (!_node) return;
    switch (_node->step) {
    case Node::Step::Queued:
        std::erase(_state->queue, _node);
        break;
    case Node::Step::Handed:
        // Handed the lock but destroyed before it could resume: pass it on.
        _node->step = Node::Step::Abandoned;
        // If A unlocks to B and B is destroyed before resuming, C gets the lock here, and B's
        // posted call finds Abandoned and returns.
        _state->release();
        break;
    case Node::Step::Resumed:
    case Node::Step::Abandoned:
        break;
    }
    // The posted call may keep the node after the coroutine is gone.
    _node->handle = nullptr;
}

} // namespace qh::platform
