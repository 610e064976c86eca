#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

// The records of the chats between avatars and of the analysis chat. Their own namespace keeps
// them apart from the agent chat's bubble, which is also called Message.
namespace qh::chat_model {

// A map whose text field holds another type.
class ChatModelFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One attached file, by address.
struct MessageAttachment {
    QString url;
    QString name;
    QString kind;  // "image", "video", "audio" or "document"
    std::optional<std::int64_t> bytes;

    static MessageAttachment fromMap(const Json &map);
    // Only map elements with a non-empty "url", in order; anything but a list gives none.
    static QList<MessageAttachment> listFrom(const Json &value);
    Json toMap() const;
    bool isImage() const { return kind == QLatin1String("image"); }
    bool operator==(const MessageAttachment &) const = default;
};

// One quick-reply option.
struct ChatOption {
    QString text;

    static ChatOption fromMap(const Json &map);
    // A JSON object in its text (quoted, escaped or with doubled braces) is read as a map;
    // any other text is the option's text.
    static ChatOption fromString(const QString &text);
};

// One line of a conversation.
struct Message {
    QString content;
    QString role;
    std::optional<QString> senderId;
    std::optional<QString> senderDisplayName;
    std::optional<QString> id;
    std::optional<QString> time;  // ISO-8601
    std::optional<QList<ChatOption>> options;
    std::optional<QString> messageType;
    QList<MessageAttachment> attachments;
    std::optional<QString> replyToMessageId;
    std::optional<QString> replyPreview;
    std::optional<QString> replySenderName;

    // Throws ChatModelFormatError when "content" or "role" is not a text. A "time" that is a
    // cloud timestamp ({"__timestamp": µs}) becomes local ISO-8601 text; a missing one is now.
    static Message fromMap(const Json &map);
    // The form the avatar chat keeps in its local conversation cache.
    Json toStoredMap() const;
    // One line for lists and reply bars.
    QString previewText() const;
};

} // namespace qh::chat_model
