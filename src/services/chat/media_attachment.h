#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The payload of the chat's media cards: a ChatMediaAttachment plus the generation job's id.
struct MediaAttachment {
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
    std::optional<QString> executionId;

    Json toJson() const;
};

} // namespace qh
