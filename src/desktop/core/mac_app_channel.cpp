/*
 * Answers two application calls, reopen and openSettings, by bringing up the window and, for
 * settings, moving the shell there. Both act through replaceable hooks, which may be unset.
 */
#include "desktop/core/mac_app_channel.h"

#include "platform/channels/method_channel.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct MacAppChannelStarted {
    bool started = false;
};
constexpr int kSettingsDestination = 16;  // ZqDest::settings
} // namespace

bool MacAppChannel::handle(const QString &method) {
    const bool reopen = method == u"reopen";
    const bool settings = method == u"openSettings";
    if (!reopen && !settings) return false;
    // A missing windowIsNormal counts as not normal, so the window is still shown; this comes
    // before the navigation.
    if (!(windowIsNormal && windowIsNormal()) && showWindow) showWindow();
    if (settings && go) go(kSettingsDestination);
    return true;
}

void MacAppChannel::start() {
    bool &started = platform::processInstance<MacAppChannelStarted>().started;
    // The flag belongs to the process, so repeated starts install the handler once.
    if (std::exchange(started, true)) return;
    platform::channels::MethodChannel(ChannelName).setMethodCallHandler(
        [](const QString &method, const QVariant &, platform::channels::MethodResult result) {
            if (handle(method)) result.success();
            else result.notImplemented();
        });
}

} // namespace qh
