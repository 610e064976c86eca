#pragma once
#include <QList>
#include "platform/registry/route.h"

namespace qh {

// The named pages other parts of the application open by name, plus the first screens the
// splash and the root view choose between. A screen that does not exist yet opens as the
// placeholder page titled with its route.
class AppRoutes {
public:
    AppRoutes() = delete;

    static constexpr const char *Splash = "/splash";
    static constexpr const char *WelcomeLogin = "/welcome-login";
    static constexpr const char *Onboarding = "/onboarding";
    static constexpr const char *FirstTimeUserFlow = "/first-time-user-flow";
    static constexpr const char *AvatarConfirmation = "/avatar-confirmation";

    // The 13 named pages, built afresh on each call.
    static QList<platform::Route> getPages();
    // The first screens (login, onboarding, first-time flow, avatar confirmation, workspace).
    static QList<platform::Route> screenPages();
    // Both lists, as the navigator is given them.
    static QList<platform::Route> allPages();
};

} // namespace qh
