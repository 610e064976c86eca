#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace qh::platform::cloud { class CloudValue; }

namespace qh {

// One message of a conversation between avatars as the chat shows it: the fields the
// conversation reader fills of the chat model's message.
// Still to come: the whole chat-model message the chats share (quick-reply options, attachments, the message it replies to).
struct AvatarConversationMessage {
    struct Attachment {
        QString url;
        QString name;
        QString kind;
        qint64 bytes = 0;

        // An empty list unless value is a list; object items only; items without url dropped.
        static QList<Attachment> listFrom(const platform::cloud::CloudValue *value);
        bool operator==(const Attachment &) const = default;
    };

    QString id;
    QString content;
    QString role;  // "user" or "assistant"
    QString senderId;
    std::optional<QString> senderDisplayName;
    QString time;  // ISO-8601
    QList<Attachment> attachments;
    std::optional<QString> replyToMessageId;
    std::optional<QString> replyPreview;
    std::optional<QString> replySenderName;
};

} // namespace qh
