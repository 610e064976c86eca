#pragma once
#include <QPointer>
#include <chrono>
#include <memory>
#include "platform/async/cancellation_token.h"
#include "platform/net/error_kind.h"
#include "platform/time/clock.h"

class QNetworkReply;

namespace qh::platform::net {

// Aborts a reply when a time limit on the platform Clock runs out or a cancel token fires,
// and remembers which of the two did it. Stops watching when destroyed.
class ReplyGuard {
public:
    ReplyGuard(QNetworkReply *reply, const std::shared_ptr<CancelSignal> &cancel);
    ReplyGuard(const ReplyGuard &) = delete;
    ReplyGuard &operator=(const ReplyGuard &) = delete;
    ~ReplyGuard();

    // (Re)starts the time limit; zero or less stops it.
    void arm(std::chrono::microseconds limit, ErrorKind reason = ErrorKind::Timeout, QString message = {});
    void disarm();
    // Limits the wait for reaching the server (the connection made, TLS done, the request
    // written); once the request is on the wire only arm()'s limit applies, so a slow answer
    // is not cut.
    void armConnect(std::chrono::microseconds limit);
    // Forgets the cancel token (the caller takes the transfer over).
    void releaseCancel() { _registration.cancel(); }

    // Timeout or Cancelled when the guard aborted the reply, else None.
    ErrorKind reason() const { return _state->reason; }
    const QString &message() const { return _state->message; }
    // Aborts now for the given reason (first reason wins).
    void abortFor(ErrorKind reason, QString message);

private:
    struct State {
        QPointer<QNetworkReply> reply;
        ErrorKind reason = ErrorKind::None;
        QString message;
    };
    static void abortState(State &state, ErrorKind reason, QString message);
    std::shared_ptr<State> _state = std::make_shared<State>();
    TimerHandle _timer;
    TimerHandle _connectTimer;
    QMetaObject::Connection _sent;
    Subscription _registration;
};

QString timeoutMessage(std::chrono::microseconds limit);
QString connectTimeoutMessage(std::chrono::microseconds limit);

} // namespace qh::platform::net
