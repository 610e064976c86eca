/*
 * Ends a network reply early and records why. Both timers, the cancel token and abortFor meet in
 * abortState, which works on a State held by shared_ptr. The timer and cancel callbacks hold that
 * State weakly, so one that runs after the guard has gone does nothing. The reply is not owned: a
 * QPointer turns null when it is deleted.
 */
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

QString connectTimeoutMessage(std::chrono::microseconds limit) {
    return QStringLiteral("Could not connect within %1 s").arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

ReplyGuard::~ReplyGuard() {
    _timer.cancel();
    _connectTimer.cancel();
    // The requestSent handler captures this guard, and the reply may live longer, so the
    // connection has to end here.
    QObject::disconnect(_sent);
}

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

void ReplyGuard::armConnect(std::chrono::microseconds limit) {
    _connectTimer.cancel();
    QObject::disconnect(_sent);
    if (limit.count() <= 0 || !_state->reply || _state->reply->isFinished()) return;
    std::weak_ptr<State> weak = _state;
    const QString message = connectTimeoutMessage(limit);
    _connectTimer = Clock::current().singleShot(limit, [weak, message] {
        if (auto s = weak.lock()) abortState(*s, ErrorKind::Timeout, message);
    });
    // The signal can come more than once for a reply; the first one already ends the wait for the
    // server.
    _sent = QObject::connect(_state->reply, &QNetworkReply::requestSent, _state->reply, [this] { _connectTimer.cancel(); },
                             Qt::SingleShotConnection);
}

void ReplyGuard::abortFor(ErrorKind reason, QString message) { abortState(*_state, reason, std::move(message)); }

void ReplyGuard::abortState(State &state, ErrorKind reason, QString message) {
    if (state.reason != ErrorKind::None) return;
    // A reply that already finished keeps its own outcome: the reason stays None, and headOf then
    // reads the error from the reply.
    if (!state.reply || state.reply->isFinished()) return;
    // Set before abort(), because code that finished() runs asks reason() and message() to tell a
    // timeout or a cancel from a network failure.
    state.reason = reason;
    state.message = std::move(message);
    // Emits finished() from inside this call; whoever waits on it resumes here.
    state.reply->abort();
}

} // namespace qh::platform::net
