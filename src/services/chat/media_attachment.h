#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/chat/chat_media_attachment.h"

namespace qh {

// The payload of the chat's media cards: a ChatMediaAttachment plus the generation job's id.
// Its JSON carries the job id, the expiry and the context too, in its own key order.
struct MediaAttachment : ChatMediaAttachment {
    std::optional<QString> executionId;

    Json toJson() const;
};

} // namespace qh
