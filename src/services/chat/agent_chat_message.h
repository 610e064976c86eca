#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/chat/chat_media_attachment.h"
#include "services/chat/chat_tool_call.h"
#include "services/chat/chat_web_source.h"

namespace qh {

// One message of an agent thread. streamingEvents holds an assistant turn's stored event list.
struct AgentChatMessage {
    QString id;
    QString role;
    QString content;
    platform::Timestamp timestamp;
    std::optional<Json> metadata;
    std::optional<QList<Json>> streamingEvents;
    std::optional<QList<ChatMediaAttachment>> mediaAttachments;
    std::optional<QList<ChatToolCall>> toolCalls;
    std::optional<QList<ChatWebSource>> sources;
    std::optional<QString> senderId;

    // Throws EventFormatError without "timestamp" or on a value of the wrong kind.
    static AgentChatMessage fromJson(const Json &json);
    Json toJson() const;
    // A field given as none keeps its old value.
    AgentChatMessage copyWith(std::optional<Json> metadata = std::nullopt,
                              std::optional<QList<Json>> streamingEvents = std::nullopt,
                              std::optional<QList<ChatMediaAttachment>> mediaAttachments = std::nullopt) const;
};

} // namespace qh
