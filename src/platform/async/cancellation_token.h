#pragma once
#include <QtGlobal>
#include <functional>
#include <memory>
#include "platform/async/subscription.h"

namespace qh::platform {

// What a stop reaches: a token, or a view that is cancelled when either of two tokens is.
// Callbacks run synchronously inside the token's cancel(). One given to an either-view goes to
// both of its tokens and may run twice, so every stop callback must tolerate a second call.
class CancelSignal {
public:
    virtual ~CancelSignal() = default;

    virtual bool isCancelled() const = 0;
    // Runs fn when cancelled; at once (inside this call, and not held) when already cancelled.
    // Dropping the handle unregisters fn: from then on it is never called, not even by a
    // cancel() that is under way, so fn may touch whatever the handle's owner owns.
    virtual Subscription onCancel(std::function<void()> fn) = 0;
};

// Goes once from live to cancelled. Held by shared_ptr (create()): a stop reaches code that
// may outlive whoever made the token. Single-threaded (the owner's thread).
class CancellationToken : public CancelSignal {
    struct State;

public:
    CancellationToken();
    ~CancellationToken() override;
    static std::shared_ptr<CancellationToken> create() { return std::make_shared<CancellationToken>(); }

    // Calls the callbacks held when it starts, one at a time in the order they were added,
    // then holds none. One added meanwhile runs at once (the token is already cancelled); one
    // unregistered meanwhile is skipped. A callback may drop the last owner of the token.
    void cancel();

    bool isCancelled() const override;
    Subscription onCancel(std::function<void()> fn) override;

    // Callbacks held now (none once cancelled).
    qsizetype listenerCount() const;

private:
    std::shared_ptr<State> _state;
};

// Cancelled while either token is (an absent one never is). A callback is given to both and
// so may run twice; its handle unregisters it from both.
std::shared_ptr<CancelSignal> eitherCancelled(std::shared_ptr<CancelSignal> first, std::shared_ptr<CancelSignal> second);

// The same for a token that may be absent (never cancelled, holds nothing).
inline bool isCancelled(const std::shared_ptr<CancelSignal> &token) { return token && token->isCancelled(); }
inline Subscription onCancel(const std::shared_ptr<CancelSignal> &token, std::function<void()> fn) {
    return token ? token->onCancel(std::move(fn)) : Subscription();
}

} // namespace qh::platform
