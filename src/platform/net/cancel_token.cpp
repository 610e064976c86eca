/*
 * Keeps the pending callbacks in a state shared by all copies of a token, each under its own id.
 * Registrations hold the state weakly, so they do not keep it alive and can outlast it. cancel()
 * drains the list from the front, while callbacks may still change it.
 */
#include "platform/net/cancel_token.h"

#include <algorithm>
#include <vector>

namespace qh::platform::net {

struct CancelToken::State {
    bool cancelled = false;
    std::uint64_t nextId = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};

CancelToken::CancelToken() : _state(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    auto state = _state;  // a callback may drop the last other copy
    if (state->cancelled) return;
    // Set before any callback runs: a nested cancel() returns at once, and a callback registered
    // meanwhile runs directly instead of joining the list.
    state->cancelled = true;
    // One at a time, so a callback that unregisters a later one stops it from running.
    while (!state->callbacks.empty()) {
        // Taken out of the list before the call, so a callback that drops its own registration
        // does not destroy itself while running.
        auto fn = std::move(state->callbacks.front().second);
        state->callbacks.erase(state->callbacks.begin());
        if (fn) fn();
    }
}

bool CancelToken::isCancelled() const { return _state->cancelled; }

CancelToken::Registration CancelToken::onCancel(std::function<void()> fn) const {
    if (_state->cancelled) {
        if (fn) fn();
        return {};
    }
    // Ids start at 1, leaving 0 for an empty registration.
    const auto id = ++_state->nextId;
    _state->callbacks.emplace_back(id, std::move(fn));
    return Registration(_state, id);
}

CancelToken::Registration::Registration(Registration &&other) noexcept
    : _state(std::move(other._state)), _id(std::exchange(other._id, 0)) {}

CancelToken::Registration &CancelToken::Registration::operator=(Registration &&other) noexcept {
    if (this != &other) {
        reset();
        _state = std::move(other._state);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset() {
    if (auto state = _state.lock())
        std::erase_if(state->callbacks, [id = _id](const auto &entry) { return entry.first == id; });
    _state.reset();
    _id = 0;
}

} // namespace qh::platform::net
