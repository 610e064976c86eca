#pragma once

namespace qh {
namespace platform {
class Registry;
}

// The registrations every whole-stack navigation brings along. Running it again adds only
// what is missing.
class AppBindings {
public:
    AppBindings() = delete;
    static void dependencies(platform::Registry &registry);
    // Lends the file tool the shell's secret-file names and "runs later" rows (the shell
    // rules sit above the device tools). An existing binding stays.
    // What the device tools reach of the layers above them: profiles, the shell, the file rules.
    // Start-up binds them before the device channel can take a call.
    static void bindDeviceTools(platform::Registry &registry);
    static void bindLocalFilesRules();
    // Gives the sign-in-again card the app's ways out of the account. An existing binding stays.
    static void bindSignInAgain();
};

} // namespace qh
