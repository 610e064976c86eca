#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include "services/chat/agent_chat_conversation.h"

namespace qh {

// One thread of the chat's thread list, as the list view draws it.
struct ChatThreadListRow {
    QString id;
    QString title;
    QString preview;
    qint64 updatedAtMs = 0;
    QString surface;

    static ChatThreadListRow of(const AgentChatConversation &thread);
    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int role) const;
};

} // namespace qh
