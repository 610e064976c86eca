#pragma once
#include <memory>
#include <utility>
#include <vector>
#include "services/agent/cancel_signal.h"

namespace qh {

// Goes once from live to cancelled. Held by shared_ptr: a stop reaches code that may outlive
// whoever made the token.
class CancellationToken : public CancelSignal, public std::enable_shared_from_this<CancellationToken> {
public:
    static std::shared_ptr<CancellationToken> create() { return std::make_shared<CancellationToken>(); }

    bool isCancelled() const override { return _cancelled; }

    // Calls the listeners held now, in the order they were added, then forgets them all.
    // Listeners added or removed meanwhile do not change who is called by this cancel.
    void cancel();

    void removeListener(CancelListenerId id) override;
    void addListenerAs(CancelListenerId id, CancelListener listener) override;

    qsizetype listenerCount() const { return qsizetype(_listeners.size()); }

private:
    bool _cancelled = false;
    std::vector<std::pair<CancelListenerId, CancelListener>> _listeners;
};

} // namespace qh
