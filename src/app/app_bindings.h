#pragma once

namespace qh {
namespace platform {
class Registry;
}
struct DeviceChannelPeers;

// The registrations every whole-stack navigation brings along. Running it again adds only
// what is missing.
class AppBindings {
public:
    AppBindings() = delete;
    static void dependencies(platform::Registry &registry);
    // What the device tools reach of the layers above them: profiles, the shell, the file rules.
    // Start-up binds them before the device channel can take a call.
    static void bindDeviceTools(platform::Registry &registry);
    // Lends the file tool the shell's secret-file names and "runs later" rows (the shell
    // rules sit above the device tools). An existing binding stays.
    static void bindLocalFilesRules();
    // Puts the agent layer's services behind the hooks the lower layers call: the requests'
    // hooks, the media hooks, the account approval mode. Running it again adds only what is
    // missing.
    static void installAgentHooks();
    // The requests' contract words, answer channels and typed-reply hooks.
    static void installRequestHooks();
    // The device channel's view of the app's services, as start-up hands it to DeviceRuntime.
    static DeviceChannelPeers deviceChannelPeers();
    // Gives the sign-in-again card the app's ways out of the account. An existing binding stays.
    static void bindSignInAgain();
    // The settings' sign-out and account deletion: the app's stores, caches and screens.
    static void bindAccountExits();
    // The notification routing's reach into the shell, the agent chat and the window.
    static void bindNotificationRoutes();
    // The media cards' actions: image takes through the chat controller, the video
    // publisher's snackbar and toast.
    static void installMediaHooks();
    // The app's one audio player behind the tray's now-playing rows, the now-playing view and
    // the music_control tool. Running it again keeps what is there.
    static void installPlayerHooks();
};

} // namespace qh
