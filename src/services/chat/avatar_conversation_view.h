#pragma once
#include <QString>
#include <optional>
#include "core/entry_date.h"
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudMap;
class CloudValue;
} // namespace qh::platform::cloud

namespace qh {

// One conversation between avatars as the person sees it, built from its shared document.
struct AvatarConversationView {
    QString conversationId;
    QString userId;
    QString avatarId;
    QString avatarName;
    QString imageUrl;
    QString otherUserId;
    QString otherAvatarId;
    QString otherAvatarName;
    QString otherImageUrl;
    QString title;
    QString lastMessagePreview;
    QString lastSenderName;
    QString lastMessageId;
    std::optional<EntryDate> lastMessageAt;
    qint64 unreadCount = 0;
    qint64 messageCount = 0;
    std::optional<EntryDate> lastUpdated;
    std::optional<EntryDate> otherReadAt;
    std::optional<EntryDate> clearedAt;

    // None without two recognisable participants. avatarId picks "me" among participants
    // that share my user id.
    static std::optional<AvatarConversationView> from(const QString &conversationId, const platform::cloud::CloudMap &data,
                                                      const QString &myUserId,
                                                      const std::optional<QString> &avatarId = std::nullopt);
    // The entry of the local conversation cache.
    Json toLocalCacheEntry() const;

    // A database time, or ISO-8601 text; none for anything else.
    static std::optional<EntryDate> _time(const platform::cloud::CloudValue *value);
    // The member's text form; empty when absent or null.
    static QString _text(const platform::cloud::CloudValue *value);
};

} // namespace qh
