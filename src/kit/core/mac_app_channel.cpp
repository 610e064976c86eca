/*
 * Answers the application channel's two calls by driving the hooks and LaterLaunches. The handler
 * set up by start passes each call to handle, whose result decides between success and not
 * implemented.
 */
#include "kit/core/mac_app_channel.h"

#include "kit/core/later_launches.h"
#include "platform/channels/method_channel.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct MacAppChannelStarted {
    bool started = false;
};
constexpr int kSettingsDestination = 16;  // ZqDest::settings
} // namespace

bool MacAppChannel::handle(const QString &method, const QVariant &arguments) {
    const bool reopen = method == u"reopen";
    const bool settings = method == u"openSettings";
    if (!reopen && !settings) return false;
    // An unset windowIsNormal counts as not normal, so showWindow runs whenever it is set.
    if (!(windowIsNormal && windowIsNormal()) && showWindow) showWindow();
    if (settings && go) go(kSettingsDestination);
    // A later launch's own arguments (a link it was opened with, among them) follow the window.
    if (reopen) LaterLaunches::instance().receive(arguments.toMap().value(QStringLiteral("arguments")).toStringList());
    return true;
}

void MacAppChannel::start() {
    bool &started = platform::processInstance<MacAppChannelStarted>().started;
    // The exchange marks the start and returns the earlier value, so a second call leaves here.
    if (std::exchange(started, true)) return;
    platform::channels::MethodChannel(ChannelName).setMethodCallHandler(
        [](const QString &method, const QVariant &arguments, platform::channels::MethodResult result) {
            if (handle(method, arguments)) result.success();
            else result.notImplemented();
        });
}

} // namespace qh
