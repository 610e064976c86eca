#include "services/agent/cancellation_token.h"
#include <algorithm>

namespace qh {

CancelListenerId CancelSignal::nextListenerId() {
    static CancelListenerId next = 0;
    return ++next;
}

void CancellationToken::cancel() {
    if (_cancelled) return;
    _cancelled = true;
    // A listener may drop the last owner of this token.
    const auto keep = weak_from_this().lock();
    const auto copy = std::move(_listeners);
    _listeners.clear();
    for (const auto &entry : copy) entry.second();
    // Listeners added meanwhile ran at once and were not held.
    _listeners.clear();
}

void CancellationToken::removeListener(CancelListenerId id) {
    std::erase_if(_listeners, [id](const auto &entry) { return entry.first == id; });
}

void CancellationToken::addListenerAs(CancelListenerId id, CancelListener listener) {
    if (!listener) return;
    if (_cancelled) {
        listener();
        return;
    }
    const bool held = std::any_of(_listeners.begin(), _listeners.end(), [id](const auto &e) { return e.first == id; });
    if (!held) _listeners.emplace_back(id, std::move(listener));
}

} // namespace qh
