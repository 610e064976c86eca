#pragma once
#include <QString>
#include <functional>

namespace qh::platform { class Registry; }

namespace qh {

// The first screens the sign-in and onboarding flows replace the whole stack with, and the
// application's route bindings that go with such a replacement. The bindings live above these
// features, so start-up registers them here as an AppSide.
class SignInRoutes {
public:
    SignInRoutes() = delete;

    static constexpr const char *WelcomeLogin = "/welcome-login";
    static constexpr const char *Onboarding = "/onboarding";
    static constexpr const char *FirstTimeUserFlow = "/first-time-user-flow";
    static constexpr const char *AvatarConfirmation = "/avatar-confirmation";
    static constexpr const char *PhoneNumber = "/phone-number";
    static constexpr const char *PhoneOtp = "/phone-otp";
    static constexpr const char *EmailLogin = "/login";
    static constexpr const char *ForgotPassword = "/forgot-password";
    static constexpr const char *CreateAccount = "/create-account";
    static constexpr const char *OnboardingPermissions = "/onboarding-permissions";
    static constexpr const char *AvatarDescription = "/onboarding-question-2";
    static constexpr const char *Question3 = "/onboarding-question-3";
    static constexpr const char *Question4 = "/onboarding-question-4";
    static constexpr const char *Question5 = "/onboarding-question-5";
    static constexpr const char *JournalHome = "/home";

    // What the sign-in screens take from the application above them; start-up registers it.
    class AppSide {
    public:
        virtual ~AppSide() = default;
        // Registers what every whole-stack navigation brings along.
        virtual void bind(platform::Registry &registry) = 0;
        // The text of a translation key for the current locale.
        virtual QString translate(const QString &key) const = 0;
        // Where a signed-in person who has finished onboarding lands (the desktop workspace).
        virtual QString homeScreen() const = 0;
    };

    // The registered side's bindings; empty when none is registered.
    using Bindings = std::function<void(platform::Registry &)>;
    static Bindings appBindings();

    // The text of a translation key for the current locale; the key itself when no side is
    // registered.
    static QString translate(const QString &key);

    // The registered side's home screen; the journal home when no side is registered.
    static QString appHome();

    // Clears the stack and opens `route` as the only page, with the application's bindings.
    // Started, not awaited.
    static void replaceAll(const QString &route);
    // Opens `route` over the current page. Started, not awaited.
    static void push(const QString &route);
};

} // namespace qh
