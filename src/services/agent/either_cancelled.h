#pragma once
#include <memory>
#include "services/agent/cancel_signal.h"

namespace qh {

// Cancelled when either of two tokens is: what a model call receives (the run's token, which
// may be absent, and the model-call token). A listener goes to both tokens and so may run twice.
class EitherCancelled : public CancelSignal {
public:
    EitherCancelled(std::shared_ptr<CancelSignal> first, std::shared_ptr<CancelSignal> second)
        : _first(std::move(first)), _second(std::move(second)) {}

    static std::shared_ptr<EitherCancelled> of(std::shared_ptr<CancelSignal> first, std::shared_ptr<CancelSignal> second) {
        return std::make_shared<EitherCancelled>(std::move(first), std::move(second));
    }

    bool isCancelled() const override {
        return (_first && _first->isCancelled()) || (_second && _second->isCancelled());
    }

    void addListenerAs(CancelListenerId id, CancelListener listener) override {
        if (_first) _first->addListenerAs(id, listener);
        if (_second) _second->addListenerAs(id, std::move(listener));
    }

    void removeListener(CancelListenerId id) override {
        if (_first) _first->removeListener(id);
        if (_second) _second->removeListener(id);
    }

    const std::shared_ptr<CancelSignal> &first() const { return _first; }
    const std::shared_ptr<CancelSignal> &second() const { return _second; }

private:
    std::shared_ptr<CancelSignal> _first;
    std::shared_ptr<CancelSignal> _second;
};

} // namespace qh
