/*
 * Turns method calls into byte messages on a Messenger and answers back into values or exceptions.
 * On the calling side, invokeMethod encodes the call, sends it and suspends on a PendingAnswer
 * that the messenger's callback fills; valueOf then decodes the answer. On the handling side,
 * setMethodCallHandler wraps the handler in a function that decodes the message and gives the
 * handler a MethodResult to answer with. The messenger is held weakly, so both sides check for it
 * before use.
 */
#include "platform/channels/method_channel.h"

#include <QDebug>
#include <coroutine>
#include <memory>

#include "platform/channels/messenger.h"
#include "platform/channels/method_codec.h"

namespace qh::platform::channels {

namespace {

// The answer of one call, filled by the messenger's callback and awaited by invokeMethod.
struct PendingAnswer {
    bool done = false;
    std::optional<QByteArray> answer;
    // Null unless a coroutine is suspended on this answer.
    std::coroutine_handle<> waiter;

    void complete(std::optional<QByteArray> a) {
        answer = std::move(a);
        done = true;
        // Comes last because resume() runs the coroutine right here, and it reads the answer at
        // once. The handle is cleared before that, so it cannot be resumed twice.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct AnswerAwaiter {
    std::shared_ptr<PendingAnswer> pending;
    // True when the answer came before the co_await; the coroutine then goes on without
    // suspending.
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
    std::optional<QByteArray> await_resume() { return std::move(pending->answer); }
    // Destroyed with a suspended frame: a late answer must not resume it.
    ~AnswerAwaiter() {
        if (pending) pending->waiter = {};
    }
};

// The value of an answer, or the exception that stands for it.
QVariant valueOf(const std::optional<QByteArray> &answer, const QString &channel, const QString &method) {
    // No answer and an empty answer differ: nullopt means that no handler was found, while empty
    // bytes come from a dropped Reply, fail to decode and end as BadEnvelope below.
    if (!answer) throw MissingPluginException(channel, method);
    auto reply = MethodCodec::decodeReply(*answer);
    if (!reply) throw ChannelException(channel, method, codes::BadEnvelope, QStringLiteral("Malformed answer"));
    switch (reply->kind) {
    case MethodCodec::ReplyKind::Success:
        return std::move(reply->value);
    case MethodCodec::ReplyKind::Error:
        throw ChannelException(channel, method, reply->code, reply->message, reply->details);
    case MethodCodec::ReplyKind::NotImplemented:
        break;
    }
    throw NotImplementedException(channel, method);
}

} // namespace

MethodChannel::MethodChannel(QString name) : MethodChannel(std::move(name), Messenger::instance()) {}

MethodChannel::MethodChannel(QString name, Messenger &messenger) : _name(std::move(name)), _messenger(&messenger) {}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    if (!_messenger) return;
    if (!handler) {
        _messenger->setMessageHandler(_name, {});
        return;
    }
    // The name and handler are captured by value, since the messenger keeps this function after
    // the channel object is gone.
    _messenger->setMessageHandler(_name, [name = _name, handler = std::move(handler)](const QByteArray &message,
                                                                                       Messenger::Reply reply) {
        const auto call = MethodCodec::decodeMethodCall(message);
        if (!call) {
            qDebug().noquote() << "[channels] malformed call on" << name;
            // Answered explicitly, so the caller gets this text and not the "Malformed answer"
            // that a dropped reply would lead to.
            reply(MethodCodec::encodeError(codes::BadEnvelope, QStringLiteral("Malformed method call"), {}));
            return;
        }
        const MethodResult result(name, call->method, std::move(reply));
        try {
            handler(call->method, call->arguments, result);
        } catch (const std::exception &e) {
            // The handler's copy of the result shares its state with this one, so an answer given
            // before the throw is seen here and stands.
            if (!result.isAnswered()) result.error(codes::HandlerFailed, QString::fromUtf8(e.what()));
        } catch (...) {
            if (!result.isAnswered()) result.error(codes::HandlerFailed, QStringLiteral("Unknown exception"));
        }
    });
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    // Encoded now, before the caller can change anything it passed.
    const QByteArray call = MethodCodec::encodeMethodCall(method, arguments);
    // Copied because the channel object may be gone by the time the coroutine resumes.
    const QString channel = _name;
    auto pending = std::make_shared<PendingAnswer>();
    if (_messenger) {
        _messenger->send(channel, call, [pending](std::optional<QByteArray> a) { pending->complete(std::move(a)); });
    } else {
        // Queued, not completed directly, so that this failure also reaches the caller from the
        // event loop. The nullopt becomes a MissingPluginException.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [pending] { pending->complete(std::nullopt); },
                                  Qt::QueuedConnection);
    }
    // A named awaiter: g++ 12 mishandles some temporary awaiters with destructors when the
    // coroutine later throws.
    AnswerAwaiter awaiter{pending};
    const std::optional<QByteArray> answer = co_await awaiter;
    co_return valueOf(answer, channel, method);
}

void MethodChannel::invokeMethodAndForget(const QString &method, const QVariant &arguments) const {
    if (!_messenger) {
        qDebug().noquote() << "[channels]" << _name + "." + method << "not sent: no messenger";
        return;
    }
    _messenger->send(_name, MethodCodec::encodeMethodCall(method, arguments),
                     [channel = _name, method](std::optional<QByteArray> answer) {
                         try {
                             // Run only for its exceptions; the value of a successful answer is
                             // discarded.
                             valueOf(answer, channel, method);
                         } catch (const ChannelFailure &e) {
                             qDebug().noquote() << "[channels]" << e.what();
                         }
                     });
}

} // namespace qh::platform::channels
