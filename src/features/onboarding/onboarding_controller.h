#pragma once

namespace qh {

// The onboarding controller, registered lazily by the application's bindings.
// Still to come: the whole onboarding controller.
class OnboardingController {
public:
    OnboardingController() = default;
};

} // namespace qh
