/*
 * Gathers what a turn needs to know about the thread's past. Messages older than those on the
 * screen are read once per thread into a cache, which is joined in front of the loaded ones
 * without changing the open conversation. From that joined list come the history given to the
 * model, trimmed to the model's budget, and the ids of post drafts. The cache is kept with its
 * thread key and ignored when another thread is open.
 */
#include <QDebug>
#include "features/agent_chat/controller/turn_rules.h"
#include "services/chat/failed_reply.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/json_fields.h"
#include "services/agent/loop/context_budget.h"
#include "services/agent/loop/model_context.h"
#include "services/agent/loop/turn_replay.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_load.h"

namespace qh {

void SearchAgentController::_seedOlderMessagePaging(const AgentChatConversation &thread) {
    // With a known count the answer is exact: 20 loaded of 50 means there are older ones. Without
    // it, more than 23 loaded messages are taken as a sign of older ones.
    _hasOlderMessages = thread.messageCount ? thread.messages.size() < *thread.messageCount : thread.messages.size() > 23;
}

QCoro::Task<> SearchAgentController::_readEarlierForHistory() {
    if (!_currentConversation || !_hasOlderMessages) co_return;
    const QString key = ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed());
    // The key is set only after a successful read, so a failed one is tried again on the next
    // call.
    if (_earlierHistoryThreadId == key) co_return;
    QPointer<SearchAgentController> self(this);
    const QString threadId = _currentConversation->id;
    QString firstStored;
    for (const AgentChatMessage &m : _currentConversation->messages) {
        // The older page is read back from a message the store knows, so messages with other ids
        // are passed over.
        if (ThreadLoad::isStoredMessageId(threadId, m.id)) {
            firstStored = m.id;
            break;
        }
    }
    if (firstStored.isEmpty()) co_return;
    try {
        auto readingOlder = AgentChatStorageService::loadOlderMessages(firstStored, threadId, EarlierHistoryLimit);
        const QList<AgentChatMessage> older = co_await std::move(readingOlder);
        if (!self) co_return;
        QList<AgentChatMessage> earlier;
        // A full page may have stopped short of the thread's start, so the opening messages are
        // read too. Those already in the page are dropped, and a stretch between the two may stay
        // unread.
        if (older.size() >= EarlierHistoryLimit) {
            auto readingOpening = AgentChatStorageService::loadOpeningMessages(threadId);
            const QList<AgentChatMessage> opening = co_await std::move(readingOpening);
            if (!self) co_return;
            QSet<QString> olderIds;
            for (const AgentChatMessage &m : older) olderIds.insert(m.id);
            for (const AgentChatMessage &m : opening)
                if (!olderIds.contains(m.id)) earlier.append(m);
        }
        earlier.append(older);
        // Stored with the key of the thread the read began on, since the person may have moved to
        // another one during the waits.
        _earlierHistory = earlier;
        _earlierHistoryThreadId = key;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] reading earlier messages failed:" << e.what();
    }
}

QList<AgentChatMessage> SearchAgentController::_historyWithEarlier() const {
    if (!_currentConversation) return {};
    const QList<AgentChatMessage> &loaded = _currentConversation->messages;
    if (_earlierHistory.isEmpty() ||
        _earlierHistoryThreadId != ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()))
        return loaded;
    QSet<QString> ids;
    for (const AgentChatMessage &m : loaded) ids.insert(m.id);
    QList<AgentChatMessage> out;
    // The loaded copy wins where both have a message: earlier 1, 2, 3 and loaded 3, 4 give 1, 2,
    // 3, 4.
    for (const AgentChatMessage &m : _earlierHistory)
        if (!ids.contains(m.id)) out.append(m);
    out.append(loaded);
    return out;
}

QList<Json> SearchAgentController::_providerHistory() const {
    Json entries = Json::array();
    for (const AgentChatMessage &m : _historyWithEarlier()) {
        const bool person = m.role == QLatin1String("user");
        Json media = Json::array();
        if (m.mediaAttachments) {
            for (const ChatMediaAttachment &a : *m.mediaAttachments) {
                Json map = a.toJson();
                map["expired"] = a.expired;
                media.push_back(map);
            }
        }
        // A failed reply is told as a failure, so the model does not take the error for its own words.
        const std::optional<QString> failure = FailedReply::reasonOf(m);
        const QString content = TurnReplay::historyContentWithMedia(
            failure ? FailedReply::historyText(m.content, *failure, turn_rules::humanizeAgentError(*failure)) : m.content,
            person, media);
        if (content.isEmpty()) continue;
        Json entry{{"role", person ? "user" : "assistant"}, {"content", content.toStdString()}};
        if (person && m.metadata) {
            const QString author = json::text(json::member(*m.metadata, "author")).trimmed();
            // Just authors marked as system are passed on; any other author of a user message is
            // left out of the entry.
            if (author.startsWith(QLatin1String("system:"))) entry["author"] = author.toStdString();
        }
        entries.push_back(entry);
    }
    // The message being sent travels as the turn's query, not as history.
    if (!entries.empty() && entries.back()["role"] == "user") entries.erase(entries.end() - 1);
    // The amount of history kept depends on the model in use, so switching models can change what
    // is replayed.
    const ContextBudget budget = ModelContext::budgetFor(_settings->effectiveModelId());
    const Json replayed = TurnReplay::replayedHistory(entries, budget.historyKeep, budget.historyStep);
    QList<Json> out;
    for (const Json &e : replayed) out.append(e);
    return out;
}

QStringList SearchAgentController::_postDraftIdsInConversation() const {
    QStringList ids;
    const QList<AgentChatMessage> messages = _historyWithEarlier();
    // Walked from the end so the newest draft comes first. A draft seen again keeps its newest
    // place: b, a, b in thread order gives b, a.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (!messages[i].streamingEvents) continue;
        const QList<Json> &events = *messages[i].streamingEvents;
        for (qsizetype j = events.size() - 1; j >= 0; --j) {
            const Json &e = events[j];
            if (!e.is_object() || json::string(e, "type") != "post_draft") continue;
            QString id;
            // The id may sit on the entry itself or inside its block or data; the first that is
            // not blank is used.
            for (const Json *source : {&e, json::member(e, "block"), json::member(e, "data")}) {
                if (!source || !source->is_object()) continue;
                id = json::text(json::firstPresent(*source, {"draft_id", "draftId"})).trimmed();
                if (!id.isEmpty()) break;
            }
            if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
        }
    }
    return ids;
}

} // namespace qh
