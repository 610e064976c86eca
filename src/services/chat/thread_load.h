#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"

namespace qh {

// The read side of the agent thread store (ConversationBlocksAdapter's loads): thread
// listings, one thread with its newest messages, further message pages, and each stored row
// as an AgentChatMessage. Every load answers its neutral result instead of failing.
class ThreadLoad {
public:
    struct SincePage {
        bool full = false;
        QList<AgentChatMessage> messages;
    };

    static QCoro::Task<QList<AgentChatConversation>> loadConversationPage(int pageSize, QString userId,
                                                                          std::optional<platform::Timestamp> startAfterUpdatedAt = std::nullopt);
    static QCoro::Task<std::optional<AgentChatConversation>> loadConversation(QString conversationId, QString userId);
    static QCoro::Task<QList<AgentChatMessage>> loadOpeningMessages(QString threadId, QString userId);
    static QCoro::Task<QList<AgentChatMessage>> loadOlderMessages(QString oldestMessageId, QString conversationId, int pageSize,
                                                                  QString userId);
    static QCoro::Task<std::optional<SincePage>> loadMessagesSince(QString threadId, platform::Timestamp since, QString userId);
    static QCoro::Task<bool> threadChangedSinceRead(QString threadId, QString userId);
    // ConversationBlocksAdapter.conversationIsGone: true when missing, false when present,
    // none when the read failed.
    static QCoro::Task<std::optional<bool>> conversationIsGone(QString threadId, QString userId);

    static bool threadUnchanged(const QString &threadId, const Json &threadData);
    static void rememberThreadMark(const QString &threadId, const Json &threadData);
    // Null data gives the empty mark.
    static QString threadMarkOf(const Json &threadData);
    static bool isStoredMessageId(const QString &threadId, const QString &messageId);
    static bool isStoredRecord(const QString &threadId, const QString &messageId);

    // A row is a message document's data with "id" set to the document id.
    static AgentChatMessage messageFromDoc(const Json &row);
    static QList<Json> foldToolOnlyTurns(const QList<Json> &rows);
    // Rows in stored order with each reply moved up to the turn of the person's message it
    // answers ("replyToClientId" against that message's "clientId"): two computers' turns
    // typed at once read as two whole turns, in the same order everywhere.
    static QList<Json> keepRepliesWithTheirPrompts(const QList<Json> &rows);
    // The rows in slot order: the server numbers the slots as the writes arrive, while
    // "createdAt" is each computer's own clock, which may run behind another's. Rows without a
    // slot keep their places.
    static QList<Json> inSlotOrder(QList<Json> rows);
    // Whether the stored messages' slots, from the lowest held to the highest, or up to the
    // thread's count, miss one: a message read by its date alone was left out (its computer's
    // clock set back, say).
    static bool missesASlot(const QList<AgentChatMessage> &messages, std::optional<qint64> messageCount = std::nullopt);
    // Stored rows as a thread shows them: in slot order, each reply with its prompt, tool-only
    // turns folded.
    static QList<Json> asShown(QList<Json> rows) { return foldToolOnlyTurns(keepRepliesWithTheirPrompts(inSlotOrder(std::move(rows)))); }
    static bool isToolOnlyTurn(const Json &row);
    static bool isStubRow(const Json &threadData);
    static bool isSystemAuthor(const Json &value);
    static bool isSystemTurnStart(const AgentChatMessage &message);
    static AgentChatConversation summaryOf(const QString &id, const Json &data, const QString &userId);

private:
    static void rememberStoredElsewhere(const QString &conversationId, const QList<Json> &rows);
    static QList<AgentChatMessage> messagesOf(const QString &conversationId, const QList<Json> &rows);
};

} // namespace qh
