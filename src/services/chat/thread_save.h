#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/chat/agent_chat_message.h"

namespace qh::platform::cloud {
class DocumentReference;
}

namespace qh {

// ConversationBlocksAdapter.saveConversation and its steps: brings the stored copy of a
// thread up to date, message by message in numbered slots, safe against the other writers
// of the same thread (the server, the person's other computers, another save).
class ThreadSave {
public:
    static constexpr std::chrono::seconds kTransactionLimit{8};

    // True when the stored copy is up to date (also when nothing had to be written); false
    // for an editor thread. Failures that the save cannot absorb are raised after the slots
    // it gave are forgotten.
    static QCoro::Task<bool> saveConversation(QString threadId, std::optional<QString> chatKind, platform::Timestamp createdAt,
                                              QList<AgentChatMessage> messages, std::optional<QString> source, QString title,
                                              QString userId);

    // planSlots: the known slot of each message, else the next one after the base and after
    // every known slot.
    static QList<qint64> planSlots(const QList<std::optional<qint64>> &known, qint64 base);
    using SlotKnown = std::function<bool(const AgentChatMessage &)>;
    static QHash<QString, qint64> alignByClientId(const SlotKnown &slotKnown, const QList<AgentChatMessage> &messages,
                                                  const QHash<QString, qint64> &matchedUserSlots,
                                                  const QHash<qint64, QString> &storedRoles);
    static QList<AgentChatMessage> withoutTakenBack(const QString &conversationId, const QList<AgentChatMessage> &messages);
    static QString openingTitle(const QList<AgentChatMessage> &messages);
    static Json mergeCardContext(const Json &stored, const Json &fresh);

private:
    static QCoro::Task<QHash<QString, qint64>> matchStoredByClientId(platform::cloud::DocumentReference thread,
                                                                     QList<AgentChatMessage> messages, SlotKnown slotKnown,
                                                                     qint64 storedCount);
    static QCoro::Task<QSet<QString>> repliesStoredByOthers(platform::cloud::DocumentReference thread,
                                                            QList<AgentChatMessage> messages, SlotKnown matched);
};

} // namespace qh
