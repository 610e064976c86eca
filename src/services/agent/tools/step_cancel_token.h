#pragma once
#include "platform/async/cancellation_token.h"

namespace qh {

// The token of one tool step. The honour count says how many pieces of the step registered
// a stop handler that can really interrupt them; with none, a stopped step may still finish.
class StepCancelToken : public platform::CancellationToken {
public:
    static std::shared_ptr<StepCancelToken> create() { return std::make_shared<StepCancelToken>(); }

    // Adds one; gives the count before.
    int honour() { return _honour++; }
    // Takes one away, never below 0.
    void release() {
        if (_honour > 0) --_honour;
    }
    int honourCount() const { return _honour; }

private:
    int _honour = 0;
};

} // namespace qh
