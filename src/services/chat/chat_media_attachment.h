#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Media attached to a chat message. expired, expiredReason and context are not part of its JSON.
struct ChatMediaAttachment {
    QString type = QStringLiteral("unknown");
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> thumbnailUrl;
    std::optional<qint64> duration;
    std::optional<Json> metadata;
    std::optional<QString> localPath;
    bool localOnly = false;
    bool expired = false;
    std::optional<QString> expiredReason;
    std::optional<Json> context;

    // Throws EventFormatError on a value of the wrong kind (a fractional duration too).
    static ChatMediaAttachment fromJson(const Json &json);
    Json toJson() const;
    ChatMediaAttachment copyWith(std::optional<QString> description = std::nullopt, bool clearDescription = false,
                                 std::optional<Json> context = std::nullopt) const;
};

} // namespace qh
