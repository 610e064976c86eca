#pragma once
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Raised by a send or a clear the server refused: "Send failed (status): body".
class AvatarChatError : public std::runtime_error {
public:
    explicit AvatarChatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The calls of a chat between avatars: sending a message, clearing the chat for the person and
// recording that they read it. Static only.
class AvatarChatHelpers {
public:
    AvatarChatHelpers() = delete;

    static constexpr std::chrono::seconds SendTimeout{20};
    static constexpr std::chrono::seconds ClearTimeout{15};
    static constexpr std::chrono::seconds ReadTimeout{10};

    // The conversation's path, its id as one encoded segment.
    static QString conversationPath(const QString &conversationId, const char *action);
    // The send's body, keys in the server's order; "attachments" and "replyToMessageId" only when set.
    static Json sendBody(const QString &uid, const QString &avatarId, const QString &text, const QString &clientMessageId,
                         const Json &attachments, const std::optional<QString> &replyToMessageId);

    // Throws AvatarChatError for a status outside 2xx; a time-out or network failure as it came.
    static QCoro::Task<> sendAvatarMessage(QString conversationId, QString uid, QString avatarId, QString text,
                                           QString clientMessageId, Json attachments = Json::array(),
                                           std::optional<QString> replyToMessageId = std::nullopt);
    // Nothing when signed out; throws AvatarChatError for a refusal.
    static QCoro::Task<> clearConversation(QString conversationId);
    // Never throws; failures are logged.
    static QCoro::Task<> markConversationAsRead(QString conversationId);
};

// An avatar id as this chat compares it: its text without surrounding blanks, "" for none.
QString canonicalAvatarId(const QVariant &value);

} // namespace qh
