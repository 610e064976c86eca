#pragma once

namespace qh {

// Remembers that the signed-in person's avatar was verified.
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
