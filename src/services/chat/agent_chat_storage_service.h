#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/thread_load.h"

namespace qh {

// The agent chat's one entry for saving and loading its threads: finds the signed-in person,
// forwards to the cloud thread store, and keeps the person's thread list in a local cache
// (one per account) for a quick first answer.
class AgentChatStorageService {
public:
    AgentChatStorageService() = delete;

    // ok: saved, or not to be saved here (an editor thread). threadId: the id the thread is
    // stored under — a thread whose id begins neither "chat_" nor "c_" gets a fresh one once,
    // and the caller should adopt it (later saves under the old id reuse it too).
    struct SaveOutcome {
        bool ok = false;
        QString threadId;
    };
    static QCoro::Task<SaveOutcome> saveConversation(AgentChatConversation conversation,
                                                     std::optional<QList<AnswerEngineEventPtr>> streamingEventsForLastMessage = std::nullopt);

    using SyncCallback = std::function<void(const QList<AgentChatConversation> &)>;
    static QCoro::Task<QList<AgentChatConversation>> loadConversations(bool force, int limit,
                                                                       std::optional<QString> sourceFilter = std::nullopt,
                                                                       SyncCallback onBackgroundSync = {});
    static QCoro::Task<QList<AgentChatConversation>> getConversationsPage(int limit, std::optional<QString> lastId,
                                                                          std::optional<platform::Timestamp> lastUpdatedAt);
    static std::optional<QString> getLastDocumentId(const QList<AgentChatConversation> &conversations);
    static QCoro::Task<std::optional<AgentChatConversation>> loadConversation(QString threadId);
    static QCoro::Task<QList<AgentChatMessage>> loadOpeningMessages(QString threadId);
    static QCoro::Task<QList<AgentChatMessage>> loadOlderMessages(QString oldestMessageId, QString threadId, int limit = 24);
    static QCoro::Task<std::optional<ThreadLoad::SincePage>> loadMessagesSince(QString threadId, platform::Timestamp since);
    static QCoro::Task<bool> threadChangedSinceRead(QString threadId);
    static QCoro::Task<std::optional<bool>> conversationIsGone(QString threadId);
    static void forgetCachedConversation(const QString &threadId);
    static void clearCache();

    // True when the page of the last background sync held 20 threads.
    static bool lastSyncPageFull();
    // _generateTimestampUID: "chat_" and 9999999999999 minus the epoch ms, 13 digits.
    static QString generateTimestampUid();
    // The preference keys of the signed-in person's cache.
    static QString cacheKey(const QString &userId);
    static QString lastSyncKey(const QString &userId);
    // The listing rule: passes the source filter and is not a "specialist" chat.
    static bool isListed(const AgentChatConversation &c, const std::optional<QString> &sourceFilter);
    // Writes the list as the whole cache of that person.
    static void replaceCache(const QString &userId, const QList<AgentChatConversation> &threads);

private:
    static void updateLocalCache(const QString &userId, const QList<AgentChatConversation> &threads, bool replaceAll = false);
    static QList<AgentChatConversation> getFromLocalCache(const QString &userId);
    static QCoro::Task<> syncInBackground(QString userId, int limit, SyncCallback callback, std::optional<QString> sourceFilter);
};

} // namespace qh
