#pragma once

namespace qh {

// Remembers that the signed-in person's avatar was verified.
// Still to come: sending the person to the first-time flow or the avatar confirmation when no avatar is ready.
class AvatarGate {
public:
    AvatarGate() = delete;

    static bool isVerified() { return _verified; }
    static void markVerified() { _verified = true; }
    // Forgets the verification and removes the preference "onboardingComplete".
    static void invalidate();

private:
    static inline bool _verified = false;
};

} // namespace qh
