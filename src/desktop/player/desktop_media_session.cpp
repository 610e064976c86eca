/*
 * Asks the executable over a method channel to enable media keys and stores the answer in the
 * session, without making the caller wait.
 */
#include "desktop/player/desktop_media_session.h"

#include <QDebug>

#include "platform/registry/process_instance.h"
#include "platform/async/fire_and_forget.h"
#include "platform/channels/method_channel.h"

namespace qh {

DesktopMediaSession &DesktopMediaSession::instance() { return platform::processInstance<DesktopMediaSession>(); }

void DesktopMediaSession::initialize() {
    if (std::exchange(_started, true)) return;
    std::weak_ptr<DesktopMediaSession> weak = platform::Registry::instance().tryFind<DesktopMediaSession>();
    // The session is passed as a parameter, which the coroutine frame keeps; a capture would die
    // with this local lambda. Being weak, it does not keep the session alive during the wait.
    auto run = [](std::weak_ptr<DesktopMediaSession> self) -> QCoro::Task<> {
        QCoro::Task<bool> asking = enable();
        const bool enabled = co_await std::move(asking);
        if (auto alive = self.lock()) alive->_enabled = enabled;
    };
    platform::fireAndForget(run(std::move(weak)), QStringLiteral("[media_session]"));
}

// A thrown channel error and an empty answer both end as false, so awaiting this does not fail for
// them.
QCoro::Task<bool> DesktopMediaSession::enable() {
    bool enabled = false;
    try {
        const platform::channels::MethodChannel channel(QStringLiteral("quarnhold/media_session"));
        QCoro::Task<QVariant> asking = channel.invokeMethod(QStringLiteral("enable"));
        const QVariant answer = co_await std::move(asking);
        enabled = answer.toBool();
    } catch (...) {
    }
    if (!enabled) qDebug().noquote() << "[media_session] runner declined to enable (media keys unavailable)";
    co_return enabled;
}

} // namespace qh
