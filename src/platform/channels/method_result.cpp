/*
 * Makes sure that a method call gets one answer. Copies of a MethodResult share one State, which
 * sends the first answer, logs and ignores later ones, and answers not-implemented when the last
 * copy goes without having answered.
 */
#include "platform/channels/method_result.h"

#include <QDebug>

#include "platform/channels/method_codec.h"

namespace qh::platform::channels {

struct MethodResult::State {
    QString channel;
    QString method;
    Send send;
    bool answered = false;

    void answer(const QByteArray &bytes) {
        if (answered) {
            qDebug().noquote() << "[channels] second answer to" << channel + "." + method << "ignored";
            return;
        }
        // Set before sending, so an answer made from inside the callback is already treated as a
        // second one.
        answered = true;
        // Moved to a local, so whatever the callback holds is released once it has run.
        if (auto s = std::move(send)) s(bytes);
    }

    ~State() {
        if (!answered) {
            qDebug().noquote() << "[channels]" << channel + "." + method << "dropped unanswered: not implemented";
            answer(MethodCodec::encodeNotImplemented());
        }
    }
};

MethodResult::MethodResult(QString channel, QString method, Send send) : _state(std::make_shared<State>()) {
    // Filled in place: a temporary State would answer from its destructor.
    _state->channel = std::move(channel);
    _state->method = std::move(method);
    _state->send = std::move(send);
}

void MethodResult::success(const QVariant &value) const { _state->answer(MethodCodec::encodeSuccess(value)); }

void MethodResult::error(const QString &code, const QString &message, const QVariant &details) const {
    _state->answer(MethodCodec::encodeError(code, message, details));
}

void MethodResult::notImplemented() const { _state->answer(MethodCodec::encodeNotImplemented()); }

// Also true when another copy of this result gave the answer.
bool MethodResult::isAnswered() const { return _state->answered; }

} // namespace qh::platform::channels
