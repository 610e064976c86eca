#include "platform/net/reply_guard.h"

#include <QNetworkReply>

namespace qh::platform::net {

QString timeoutMessage(std::chrono::microseconds limit) {
    return QStringLiteral("No answer within %1 ms").arg(limit.count() / 1000);
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, const std::shared_ptr<CancelSignal> &cancel) {
    _state->reply = reply;
    std::weak_ptr<State> weak = _state;
    _registration = onCancel(cancel, [weak] {
        if (auto s = weak.lock()) abortState(*s, ErrorKind::Cancelled, QStringLiteral("Cancelled"));
    });
}

ReplyGuard::~ReplyGuard() { _timer.cancel(); }

void ReplyGuard::arm(std::chrono::microseconds limit, ErrorKind reason, QString message) {
    _timer.cancel();
    if (limit.count() <= 0) return;
    if (message.isEmpty()) message = timeoutMessage(limit);
    std::weak_ptr<State> weak = _state;
    _timer = Clock::current().singleShot(limit, [weak, reason, message] {
        if (auto s = weak.lock()) abortState(*s, reason, message);
    });
}

void ReplyGuard::disarm() { _timer.cancel(); }

void ReplyGuard::abortFor(ErrorKind reason, QString message) { abortState(*_state, reason, std::move(message)); }

void ReplyGuard::abortState(State &state, ErrorKind reason, QString message) {
    if (state.reason != ErrorKind::None) return;
    if (!state.reply || state.reply->isFinished()) return;
    state.reason = reason;
    state.message = std::move(message);
    // Emits finished() from inside this call; whoever waits on it resumes here.
    state.reply->abort();
}

} // namespace qh::platform::net
