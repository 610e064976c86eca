#pragma once

namespace qh {

// Avatar creation during onboarding; the splash registers one before the avatar confirmation.
// Still to come: the whole first-time flow controller.
class FirstTimeFlowController {
public:
    FirstTimeFlowController() = default;
};

} // namespace qh
