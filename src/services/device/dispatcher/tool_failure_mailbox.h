#pragma once
#include "platform/json.h"

namespace qh {

// The calling run's failure ledger as the device tools reach it (the agent layer adapts its
// own to this). Editor tools leave their retryable failure here.
class ToolFailureMailbox {
public:
    virtual ~ToolFailureMailbox() = default;
    // The failure map ({code, retryable, message}) becomes the run's pending tool failure.
    virtual void putToolFailure(Json failure) = 0;
    // Takes the pending tool failure away.
    virtual void clearToolFailure() = 0;
};

} // namespace qh
