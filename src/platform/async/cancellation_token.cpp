/*
 * Delivers a stop synchronously to registered callbacks. The flag and the callback list sit in a
 * shared State: cancel() holds it strongly while draining the list, whereas each Subscription
 * holds it weakly and erases its entry by id. The either-view keeps no list; it registers with
 * both signals and bundles the two handles into one.
 */
#include "platform/async/cancellation_token.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qh::platform {

struct CancellationToken::State {
    bool cancelled = false;
    std::uint64_t lastId = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};

CancellationToken::CancellationToken() : _state(std::make_shared<State>()) {}

CancellationToken::~CancellationToken() = default;

void CancellationToken::cancel() {
    // Only the local copy is used from here on: a callback may destroy this token.
    auto state = _state;
    if (state->cancelled) return;
    // Set before the loop, so a nested cancel() returns at once and an onCancel() made from a
    // callback does not grow the list being drained.
    state->cancelled = true;
    // One at a time, so a callback that unregisters a later one keeps it from running.
    while (!state->callbacks.empty()) {
        auto fn = std::move(state->callbacks.front().second);
        // Erased before the call, since fn may itself change the list and invalidate references
        // into it.
        state->callbacks.erase(state->callbacks.begin());
        if (fn) fn();
    }
}

bool CancellationToken::isCancelled() const { return _state->cancelled; }

Subscription CancellationToken::onCancel(std::function<void()> fn) {
    if (!fn) return {};
    if (_state->cancelled) {
        fn();
        return {};
    }
    // Ids are not reused: after 1, 2 and 3, with 2 removed, the next is 4, so an old handle cannot
    // erase a newer entry.
    const auto id = ++_state->lastId;
    _state->callbacks.emplace_back(id, std::move(fn));
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock())
            std::erase_if(state->callbacks, [id](const auto &entry) { return entry.first == id; });
    });
}

qsizetype CancellationToken::listenerCount() const { return qsizetype(_state->callbacks.size()); }

namespace {

class EitherCancelled final : public CancelSignal {
public:
    EitherCancelled(std::shared_ptr<CancelSignal> first, std::shared_ptr<CancelSignal> second)
        : _first(std::move(first)), _second(std::move(second)) {}

    bool isCancelled() const override { return platform::isCancelled(_first) || platform::isCancelled(_second); }

    Subscription onCancel(std::function<void()> fn) override {
        auto both = std::make_shared<std::pair<Subscription, Subscription>>();
        both->first = platform::onCancel(_first, fn);
        both->second = platform::onCancel(_second, std::move(fn));
        // Both are inactive when, for example, each signal was already cancelled and ran fn above.
        if (!both->first.isActive() && !both->second.isActive()) return {};
        return Subscription([both] {
            both->first.cancel();
            both->second.cancel();
        });
    }

private:
    std::shared_ptr<CancelSignal> _first;
    std::shared_ptr<CancelSignal> _second;
};

} // namespace

std::shared_ptr<CancelSignal> eitherCancelled(std::shared_ptr<CancelSignal> first, std::shared_ptr<CancelSignal> second) {
    return std::make_shared<EitherCancelled>(std::move(first), std::move(second));
}

} // namespace qh::platform
