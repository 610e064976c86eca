/*
 * Keeps one verified flag for the whole process, false until it is marked and false again once
 * invalidated.
 */
#include "services/avatar_gate.h"

#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct AvatarVerification {
    bool verified = false;
};

bool &verifiedFlag() { return platform::processInstance<AvatarVerification>().verified; }
} // namespace

bool AvatarGate::isVerified() { return verifiedFlag(); }

void AvatarGate::markVerified() { verifiedFlag() = true; }

void AvatarGate::invalidate() {
    // The flag is cleared first, so it ends up false even when removing the preference fails.
    verifiedFlag() = false;
    try {
        platform::prefs::Prefs::instance().remove(QStringLiteral("onboardingComplete"));
    } catch (...) {
        // The removal's failure is ignored.
    }
}

} // namespace qh
