#pragma once
#include <QtGlobal>
#include <functional>

namespace qh {

using CancelListener = std::function<void()>;
// Listeners are removed by the handle addListener gave, since callbacks have no identity.
using CancelListenerId = quint64;

// What a stop reaches: a token of the turn, of one tool step, or either of two tokens.
// Listeners run synchronously inside cancel(); any of them may run more than once when it
// was given to an either-token, so every listener must tolerate a second call.
class CancelSignal {
public:
    virtual ~CancelSignal() = default;

    virtual bool isCancelled() const = 0;

    // Runs the listener at once (and does not hold it) when already cancelled.
    CancelListenerId addListener(CancelListener listener) {
        const CancelListenerId id = nextListenerId();
        addListenerAs(id, std::move(listener));
        return id;
    }
    virtual void removeListener(CancelListenerId id) = 0;

    // Registers under a handle chosen by the caller, so one handle can name the same
    // listener on several tokens.
    virtual void addListenerAs(CancelListenerId id, CancelListener listener) = 0;

    static CancelListenerId nextListenerId();
};

} // namespace qh
