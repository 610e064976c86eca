#pragma once
#include <QList>
#include <QString>
#include "services/chat/chat_media_attachment.h"

namespace qh {

// A message typed while a turn ran, kept until that turn ends.
struct HeldMessage {
    QString text;
    QList<ChatMediaAttachment> mediaAttachments;
    // Stored form of the thread it was typed in.
    QString conversationId;
    // Sent as the next turn of its thread even after a stop (otherwise back to the composer).
    bool nextTurn = false;
};

} // namespace qh
