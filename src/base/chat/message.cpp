/*
 * Builds chat messages, which keep the id and time they were given or received at construction; a
 * changed text means a new object.
 */
#include "base/chat/message.h"

#include <atomic>

#include "platform/time/clock.h"

namespace qh {

namespace {
QString freshTag() {
    // The atomic counter gives distinct tags even when several threads create messages; it
    // restarts at msg_1 with each process.
    static std::atomic<quint64> next{1};
    return QStringLiteral("msg_") + QString::number(next.fetch_add(1));
}
} // namespace

QString toString(MessageSender sender) {
    return sender == MessageSender::user ? QStringLiteral("MessageSender.user")
                                         : QStringLiteral("MessageSender.assistant");
}

Message::Message(QString id, MessageSender sender, MessageType type, QString text)
    : Message(std::move(id), sender, type, std::move(text), platform::now()) {}

Message::Message(QString id, MessageSender sender, MessageType type, QString text, platform::Timestamp time)
    : _id(id.isEmpty() ? freshTag() : std::move(id)), _sender(sender), _type(type), _text(std::move(text)),
      _time(time) {}

// Passing _time on matters: the constructor without a time would stamp the copy with the present.
Message Message::copyWith(const QString &text) const { return Message(_id, _sender, _type, text, _time); }

} // namespace qh
