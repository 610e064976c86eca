/*
 * Sends two boolean window settings over a method channel. Both setters go through invoke, which
 * consults a flag shared across the process and sends nothing once it is set.
 */
#include "kit/core/zq_window_chrome.h"

#include <QDebug>
#include "platform/channels/channel_exception.h"
#include "platform/channels/method_channel.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct WindowChromeState {
    bool disabled = false;
};
} // namespace

bool ZqWindowChrome::disabled() { return platform::processInstance<WindowChromeState>().disabled; }

QCoro::Task<> ZqWindowChrome::setFloating(bool floating) { return invoke(QStringLiteral("setFloatingChrome"), floating); }

QCoro::Task<> ZqWindowChrome::setDarkMode(bool dark) { return invoke(QStringLiteral("setDarkMode"), dark); }

// The arguments are taken by value so that they outlive the caller while the coroutine is
// suspended.
QCoro::Task<> ZqWindowChrome::invoke(QString method, bool value) {
    if (disabled()) co_return;
    try {
        QCoro::Task<QVariant> call = platform::channels::MethodChannel(ChannelName).invokeMethod(method, value);
        co_await std::move(call);
    } catch (const platform::channels::MissingPluginException &) {
        // Only a missing plugin sets the flag; after other failures the next call tries the
        // channel again.
        platform::processInstance<WindowChromeState>().disabled = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[zq-window] window chrome " + method + " failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
