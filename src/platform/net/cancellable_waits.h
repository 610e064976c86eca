#pragma once
#include <QByteArray>
#include <chrono>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/net/signal_latch.h"

class QNetworkReply;

namespace qh::platform::net {

// Wakes the waiting call from the event loop, never inside the emitter that decided it (a
// token's cancel(), a stream's finished()), so the call may drop that emitter when it resumes.
void fireLater(const std::shared_ptr<SignalLatch> &latch);

// Waits on the platform clock; false when the token fired first.
QCoro::Task<bool> waitUnlessCancelled(std::chrono::milliseconds delay, std::shared_ptr<CancelSignal> cancel);

// The whole body of a reply whose head is in; nothing when the token fired first.
QCoro::Task<std::optional<QByteArray>> readBody(QNetworkReply *reply, std::shared_ptr<CancelSignal> cancel);

} // namespace qh::platform::net
