#pragma once
#include <QString>
#include <functional>

namespace qh::platform { class Registry; }

namespace qh {

// The first screens the sign-in and onboarding flows replace the whole stack with, and the
// application's route bindings that go with such a replacement. The bindings live above these
// features, so start-up hands them down here.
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

    using Bindings = std::function<void(platform::Registry &)>;
    static void setAppBindings(Bindings bindings);
    static const Bindings &appBindings();

    // The text of a translation key for the current locale; the key itself when none is known.
    using Translator = std::function<QString(const QString &)>;
    static void setTranslator(Translator translator);
    static QString translate(const QString &key);

    // Clears the stack and opens `route` as the only page, with the application's bindings.
    // Started, not awaited.
    static void replaceAll(const QString &route);
    // Opens `route` over the current page. Started, not awaited.
    static void push(const QString &route);
};

} // namespace qh
