/*
 * Compares the saved launch-at-login choice with the state the executable reports over a method
 * channel, and writes only when the two differ. initialize() starts sync() in the background,
 * while sync() can also be awaited. Neither keeps state between calls, so running sync() again
 * simply repeats the comparison.
 */
#include "services/desktop/desktop_autostart_service.h"

#include <QDebug>

#include "platform/registry/process_instance.h"
#include "platform/async/fire_and_forget.h"
#include "platform/channels/method_channel.h"
#include "platform/prefs/prefs.h"

namespace qh {

DesktopAutostartService &DesktopAutostartService::instance() { return platform::processInstance<DesktopAutostartService>(); }

void DesktopAutostartService::initialize() { platform::fireAndForget(sync(), QStringLiteral("[autostart]")); }

QCoro::Task<> DesktopAutostartService::sync() {
    try {
        const bool wanted = platform::prefs::Prefs::instance().getBool(PrefKey, true);
        const platform::channels::MethodChannel channel(ChannelName);
        QCoro::Task<QVariant> asking = channel.invokeMethod(QStringLiteral("launchAtStartupIsEnabled"));
        const QVariant state = co_await std::move(asking);
        // No answer is not "off": registering on a guess could duplicate an entry.
        if (state.typeId() != QMetaType::Bool) throw std::runtime_error("launchAtStartupIsEnabled gave no answer");
        // With the preference true and the reported state false, the set call goes out with true.
        // When both are equal the coroutine ends here and nothing is written.
        if (state.toBool() == wanted) co_return;
        const QVariantMap arguments{{QStringLiteral("setEnabledValue"), wanted}};
        QCoro::Task<QVariant> setting = channel.invokeMethod(QStringLiteral("launchAtStartupSetEnabled"), arguments);
        (void)co_await std::move(setting);
        if (wanted) qDebug().noquote() << "[autostart] registered — now listed in OS startup apps";
    } catch (const std::exception &e) {
        qDebug().noquote() << "[autostart] setup failed (non-fatal): " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
