#pragma once

namespace qh {

// The onboarding controller, registered lazily by the application's bindings.
class OnboardingController {
public:
    OnboardingController() = default;
};

} // namespace qh
