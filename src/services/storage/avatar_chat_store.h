#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudValue;
}

namespace qh {

// The person's avatar, character and scene conversations (users/{uid}/Conversations with
// their "Messages"), mirrored in one local record per person under "local_chats_" + uid.
// Static only; everything runs on the UI thread. StoragePrefs forwards its conversation
// members here.
//
// Messages added through addMessageToConversation wait in a per-person outbox
// ("chat_outbox_" + uid) until they reach the cloud; the outbox is flushed by every later add
// and by every pull that finds the network, one upload at a time per person.
class AvatarChatStore {
public:
    AvatarChatStore() = delete;

    // Pulls cloud changes into the local record. Concurrent plain calls share one pull,
    // forced calls share one forced pull, and a forced call that meets a plain pull runs after
    // it. A pull's failure reaches every caller that joined it.
    static QCoro::Task<> sync_conversations(bool force, QString uid);
    // Conversation id → record; an empty object when nothing usable is stored.
    static Json readAllConversationsLocal(const QString &uid);
    // A storing failure is logged and swallowed.
    static void saveAllConversationsLocal(const Json &records, const QString &uid);
    // Adds the message to the local record at once, then uploads it (and anything still
    // waiting in the outbox) when the network allows. Never fails to its caller.
    static QCoro::Task<> addMessageToConversation(QString conversationId, Json message, QString uid);
    // Uploads what waits in the person's outbox, in order; stops at the first failure and
    // keeps the rest. Never fails to its caller.
    static QCoro::Task<> flushOutbox(QString uid);
    // Entries {"conversationId", "message"} not yet in the cloud.
    static QList<Json> pendingMessages(const QString &uid);

    // Database timestamps become local ISO-8601 text without a zone; maps and lists are
    // copied recursively.
    static Json sanitizeFirestoreData(const platform::cloud::CloudValue &value);
    static Json sanitizeFirestoreData(const Json &value);

    // The items of all lists in order, keeping the first item of each key.
    template <typename T, typename KeyFn>
    static QList<T> unionById(const QList<QList<T>> &lists, KeyFn key) {
        QList<T> out;
        QSet<QString> seen;
        for (const QList<T> &list : lists)
            for (const T &item : list)
                if (const QString k = key(item); !seen.contains(k)) {
                    seen.insert(k);
                    out.append(item);
                }
        return out;
    }

    static bool _isStoryThread(const Json &fields);

    static QString _localChatsKey(const QString &uid);
    static QString _chatWatermarkKey(const QString &uid);
    static QString _chatSyncKey(const QString &uid);
    static QString _outboxKey(const QString &uid);

    static constexpr int PageSize = 200;
    static constexpr qint64 SyncGateSeconds = 1800;

private:
    static QCoro::Task<> _syncConversations(bool force, QString uid);
};

} // namespace qh
