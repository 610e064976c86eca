/*
 * Coroutines that wait on a latch released by either the awaited event or a cancel, then check the
 * cancel signal to choose their result.
 */
#include "platform/net/cancellable_waits.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include "platform/time/clock.h"

namespace qh::platform::net {

void fireLater(const std::shared_ptr<SignalLatch> &latch) {
    // Queued on the application's event loop, so the latch fires after the code that cancelled or
    // emitted has returned, not inside it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [latch] { latch->fire(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> waitUnlessCancelled(std::chrono::milliseconds delay, std::shared_ptr<CancelSignal> cancel) {
    auto latch = std::make_shared<SignalLatch>();
    TimerHandle timer = Clock::current().singleShot(delay, [latch] { latch->fire(); });
    const Subscription stop = onCancel(cancel, [latch] { fireLater(latch); });
    co_await SignalLatch::wait(latch);
    // After a cancel the timer may still be pending.
    timer.cancel();
    co_return !isCancelled(cancel);
}

QCoro::Task<std::optional<QByteArray>> readBody(QNetworkReply *reply, std::shared_ptr<CancelSignal> cancel) {
    if (!reply->isFinished()) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(reply, &QNetworkReply::finished, reply, [latch] { fireLater(latch); });
        const Subscription stop = onCancel(cancel, [latch] { fireLater(latch); });
        co_await SignalLatch::wait(latch);
    }
    // A cancel wins even when the reply has finished. The reply must outlive the wait, as it is
    // read afterwards.
    if (isCancelled(cancel)) co_return std::nullopt;
    co_return reply->readAll();
}

} // namespace qh::platform::net
