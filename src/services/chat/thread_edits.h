#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/chat/agent_chat_message.h"

namespace qh::platform::cloud {
class DocumentReference;
}

namespace qh {

// Changes to a stored thread outside a normal save (ConversationBlocksAdapter's edits):
// rename, hide, live progress, a media context in the stored blocks, and the rewind marks
// that a retry or an edit-and-resend leave for the next save.
class ThreadEdits {
public:
    static platform::cloud::DocumentReference conversationRef(const QString &threadId, const QString &userId);
    // Nothing for a blank title; else the trimmed title (200 UTF-16 units at most) and a
    // server updatedAt. Fails when the document is missing.
    static QCoro::Task<> renameConversation(QString threadId, QString title, QString userId);
    // visible false and a server updatedAt; a missing document is no failure.
    static QCoro::Task<> hideConversation(QString threadId, QString userId);
    static QCoro::Task<> setStreamingProgress(QString threadId, Json progress, QString userId);
    // A missing document is no failure.
    static QCoro::Task<> clearStreamingProgress(QString threadId, QString userId);
    // True when a stored row now carries the context.
    static QCoro::Task<bool> updateStoredMediaContext(QString threadId, Json context, QString mediaUrl, QString messageId,
                                                      QString userId);
    // The blocks with the context on the media of the url; null when no block shows it.
    static Json withMediaContext(const Json &blocks, const QString &url, const Json &context);
    static void takeBack(const QString &threadId, const QList<AgentChatMessage> &dropped);
    static void rewindBefore(const QString &threadId, const AgentChatMessage &message);
    static std::optional<qint64> slotOf(const QString &threadId, const AgentChatMessage &message);
    static bool echoesReviewGate(const Json &text, const Json &storedEvents);
};

} // namespace qh
