/*
 * Declares an agent thread as a plain value with its JSON conversion, its copying changes and the
 * texts a thread list shows. The changing methods are const and return a new thread, so the caller
 * must keep the result.
 */
#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/chat/agent_chat_message.h"

namespace qh {

// One agent thread as the chat holds it (the local cache's JSON form, not the cloud form).
struct AgentChatConversation {
    QString id;
    QString title;
    platform::Timestamp createdAt;
    platform::Timestamp updatedAt;
    // In the order said: new ones are appended, and the last one feeds the preview.
    QList<AgentChatMessage> messages;
    QString userId;
    // For this and the optional fields below, none means the key was absent, and toJson() leaves
    // it out.
    std::optional<QString> source;
    std::optional<QString> chatKind;
    std::optional<QString> agentId;
    std::optional<QString> surface;
    // Goes before the size of messages when shown, so it has to be reset whenever that list
    // changes.
    std::optional<qint64> messageCount;
    std::optional<QString> lastMessagePreview;

    // Throws EventFormatError without "created_at"/"updated_at" or on a value of the wrong kind.
    static AgentChatConversation fromJson(const Json &json);
    Json toJson() const;

    // An argument left as none keeps the field. New messages given here do not touch the count,
    // preview or update time; addMessage() and truncateAt() do.
    AgentChatConversation copyWith(std::optional<QString> id = std::nullopt, std::optional<QString> title = std::nullopt,
                                   std::optional<platform::Timestamp> updatedAt = std::nullopt,
                                   std::optional<QList<AgentChatMessage>> messages = std::nullopt,
                                   std::optional<qint64> messageCount = std::nullopt) const;
    AgentChatConversation addMessage(const AgentChatMessage &message) const;
    AgentChatConversation truncateAt(qsizetype index) const;

    static AgentChatMessage createMessage(const QString &text, const QString &conversationId,
                                          const std::optional<Json> &metadata, const QString &role,
                                          std::optional<QList<ChatMediaAttachment>> mediaAttachments = std::nullopt,
                                          std::optional<QString> senderId = std::nullopt);
    static QString titleFor(const QString &text, const std::optional<QList<ChatMediaAttachment>> &attachments);
    static QString generateTitle(const QString &text);
    static QString withoutFollowups(const QString &text);

    // None when neither a stored count nor messages exist.
    std::optional<qint64> displayMessageCount() const;
    bool isEditorThread() const;
    // Empty for a thread that is not an editor's.
    QString surfaceLabel() const;
    QString displayPreview() const;

private:
    AgentChatConversation withMessages(QList<AgentChatMessage> next) const;
};

} // namespace qh
