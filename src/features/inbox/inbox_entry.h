#pragma once
#include <QList>
#include <QString>
#include "core/chat/chat_model.h"

namespace qh {

// One row of the messages inbox: a conversation id (the key of its local cache record and of
// its cloud document) and at most one message, its newest or one made from its preview.
struct InboxEntry {
    QString conversationId;
    QList<chat_model::Message> messages;
};

} // namespace qh
