#pragma once
#include <QString>

#include "platform/time/timestamp.h"

namespace qh {

enum class MessageSender { user, assistant };
// text: finished; streamingText: an assistant message still being streamed.
enum class MessageType { text, streamingText };

// "MessageSender.user", "MessageSender.assistant".
QString toString(MessageSender sender);

// One chat bubble of the chat controller.
class Message {
public:
    // An empty id gets a fresh tag unique within the process; time defaults to now.
    Message(QString id, MessageSender sender, MessageType type, QString text);
    Message(QString id, MessageSender sender, MessageType type, QString text, platform::Timestamp time);

    const QString &id() const { return _id; }
    MessageSender sender() const { return _sender; }
    MessageType type() const { return _type; }
    const QString &text() const { return _text; }
    platform::Timestamp time() const { return _time; }

    // The same id, sender, type and time with another text.
    Message copyWith(const QString &text) const;

private:
    QString _id;
    MessageSender _sender;
    MessageType _type;
    QString _text;
    platform::Timestamp _time;
};

} // namespace qh
