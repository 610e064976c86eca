#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Decides whether the signed-in person may use the main screens: a person without an avatar
// is sent to the avatar flow of onboarding instead. A person who passed is remembered for the
// rest of the process and in the preference "onboardingComplete" that the returning-person
// start reads.
class AvatarGate {
public:
    AvatarGate() = delete;

    // How the gate sends a person to the avatar flow: the avatar confirmation when a creation
    // is pending, else the first-time flow. The app's bindings register it (they own the
    // routes); without one the gate only answers no.
    class Redirect {
    public:
        virtual ~Redirect() = default;
        virtual void toAvatarFlow(bool creationPending) = 0;
    };

    // Yes when the person may go on; no when nobody is signed in or the person was redirected.
    // A failed check lets the person through without remembering, so the next call checks again.
    static QCoro::Task<bool> ensureAvatar();
    // Forgets the remembered person and removes "onboardingComplete" (errors ignored).
    static void invalidate();

    static bool isVerified();
    static void _markVerified(const QString &uid);
    static void _wireAuthListenerOnce();
    static void _redirectToAvatarFlow(bool pending);
};

} // namespace qh
