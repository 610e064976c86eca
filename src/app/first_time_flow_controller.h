#pragma once

namespace qh {

// Avatar creation during onboarding; the splash registers one before the avatar confirmation.
class FirstTimeFlowController {
public:
    FirstTimeFlowController() = default;
};

} // namespace qh
