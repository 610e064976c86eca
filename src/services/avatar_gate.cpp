#include "services/avatar_gate.h"

#include "platform/prefs/prefs.h"

namespace qh {

void AvatarGate::invalidate() {
    _verified = false;
    try {
        platform::prefs::Prefs::instance().remove(QStringLiteral("onboardingComplete"));
    } catch (...) {
        // The removal's failure is ignored.
    }
}

} // namespace qh
