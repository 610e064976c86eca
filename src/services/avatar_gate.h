#pragma once

namespace qh {

// Remembers that the signed-in person's avatar was verified.
// Still to come: sending the person to the first-time flow or the avatar confirmation when no avatar is ready.
class AvatarGate {
public:
    AvatarGate() = delete;

    static bool isVerified();
    static void markVerified();
    // Forgets the verification and removes the preference "onboardingComplete".
    static void invalidate();
};

} // namespace qh
