/*
 * Keeps the thread list and the open thread in step with storage: it loads and pages the list,
 * renames and hides threads, and merges older or stored messages into the open thread. List
 * changes are built on a copy and published through setChatHistory. Rename and delete change the
 * list first, send the edit, put the row back if the edit throws, and then read the stored
 * document to see what was really kept. Coroutines that touch members after a suspension hold a
 * QPointer and test it first, because the controller may be destroyed while they wait.
 */
#include <QDebug>
#include <algorithm>
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/text/text_forms.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"

namespace qh {

// The signal goes out even when the new list equals the old one, so a caller that has changed
// nothing should return before coming here, as _ensureCurrentInHistory does.
void SearchAgentController::setChatHistory(QList<AgentChatConversation> threads) {
    _chatHistory = std::move(threads);
    emit chatHistoryChanged();
}

// Loads ask for one row more than HistoryPageSize. The extra row is not shown; it only proves that
// another page exists. With a page size of 20, 21 threads show 20 rows and set _hasMoreHistory.
void SearchAgentController::_showHistoryPage(const QList<AgentChatConversation> &threads, bool rawFull) {
    setChatHistory(threads.mid(0, HistoryPageSize));
    _hasMoreHistory = threads.size() > HistoryPageSize || rawFull;
}

QCoro::Task<> SearchAgentController::loadChatHistory(bool forceRefresh) {
    if (_isLoadingHistory) co_return;
    QPointer<SearchAgentController> self(this);
    _isLoadingHistory = true;
    // Stays false if the load throws before any rows are shown, and loadMoreChatHistory then does
    // nothing until a later load succeeds.
    _hasMoreHistory = false;
    // Numbers this load so that its callback can tell whether a newer load has started since.
    const qint64 number = ++_historyLoadSeq;
    try {
        auto loading = AgentChatStorageService::loadConversations(
            forceRefresh, HistoryPageSize + 1, QStringLiteral("cloud"),
            [self, number](const QList<AgentChatConversation> &fresh) {
                if (!self || self->_historyLoadSeq != number) return;
                // Fewer rows than asked for would normally mean the end of the list. If the
                // service reports its last sync page as full, more may still follow, so paging is
                // kept open.
                const bool rawFull = AgentChatStorageService::lastSyncPageFull() && fresh.size() < HistoryPageSize + 1;
                self->_showHistoryPage(fresh, rawFull);
            });
        const QList<AgentChatConversation> threads = co_await std::move(loading);
        if (!self) co_return;
        _showHistoryPage(threads);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] loading the thread list failed:" << e.what();
    }
    // Placed after the try block so that success and failure both clear the flag; otherwise one
    // failed load would block all later ones.
    if (self) _isLoadingHistory = false;
}

QCoro::Task<> SearchAgentController::loadMoreChatHistory() {
    if (_isLoadingHistory || _isLoadingMoreHistory || _chatHistory.isEmpty() || !_hasMoreHistory) co_return;
    QPointer<SearchAgentController> self(this);
    _isLoadingMoreHistory = true;
    try {
        // The last listed row is the cursor: its id and update time tell the service where the
        // next page begins.
        const AgentChatConversation last = _chatHistory.last();
        auto paging = AgentChatStorageService::getConversationsPage(HistoryPageSize + 1, last.id, last.updatedAt);
        const QList<AgentChatConversation> page = co_await std::move(paging);
        if (!self) co_return;
        // Collected after the wait, because the list may have been replaced meanwhile. Rows that
        // are already listed are dropped so that no thread appears twice.
        QSet<QString> listed;
        for (const AgentChatConversation &t : _chatHistory) listed.insert(t.id);
        QList<AgentChatConversation> fresh;
        for (const AgentChatConversation &t : page)
            if (!listed.contains(t.id)) fresh.append(t);
        // A page without new rows ends paging. The last row would not have moved, so the next call
        // would ask for the same page again.
        if (fresh.isEmpty()) {
            _hasMoreHistory = false;
        } else {
            setChatHistory(_chatHistory + fresh.mid(0, HistoryPageSize));
            _hasMoreHistory = fresh.size() > HistoryPageSize;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] loading more threads failed:" << e.what();
    }
    if (self) _isLoadingMoreHistory = false;
}

// Returns true once the edit is accepted, even if the controller is gone by then or another title
// was kept. An empty user id, a blank title or a throwing edit gives false.
QCoro::Task<bool> SearchAgentController::renameConversation(AgentChatConversation thread, QString title) {
    const QString trimmed = title.trimmed();
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || trimmed.isEmpty()) co_return false;
    QPointer<SearchAgentController> self(this);
    // A thread that is not listed gives -1. The edit is still sent, but old stays empty and there
    // is no row to restore on failure.
    const qsizetype index = indexInHistory(thread.id);
    std::optional<AgentChatConversation> old;
    if (index >= 0) {
        old = _chatHistory[index];
        QList<AgentChatConversation> list = _chatHistory;
        // In copyWith a nullopt leaves that field as it is; here the id stays and only the title
        // changes.
        list[index] = list[index].copyWith(std::nullopt, trimmed);
        setChatHistory(list);
    }
    try {
        co_await ThreadEdits::renameConversation(thread.id, trimmed, uid);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] Could not rename conversation " + thread.id + ": " + QString::fromUtf8(e.what());
        if (self && old) {
            QList<AgentChatConversation> list = _chatHistory;
            if (index < list.size()) {
                list[index] = *old;
                setChatHistory(list);
            }
        }
        co_return false;
    }
    if (!self) co_return true;
    // Answered: the server may have kept a later name given on another computer, and then the
    // row and the open thread show that one, as the snackbar says.
    QString shown = trimmed;
    auto readingBack = storedTitle(thread.id, uid);
    const std::optional<QString> kept = co_await std::move(readingBack);
    if (!self) co_return true;
    // The stored title is compared with the typed one cut to 200 UTF-16 units. If 250 units were
    // typed and the cut form was stored, that counts as the same title and the row keeps the typed
    // text. A title that could not be read back also leaves the typed one.
    if (kept && *kept != platform::text::cutUtf16(trimmed, 200)) {
        shown = *kept;
        // Looked up again, since the list may have changed during the two waits and the earlier
        // index may point elsewhere.
        if (const qsizetype at = indexInHistory(thread.id); at >= 0) {
            QList<AgentChatConversation> list = _chatHistory;
            list[at] = list[at].copyWith(std::nullopt, shown);
            setChatHistory(list);
        }
    }
    if (!self) co_return true;
    // The open thread can carry the other form of the id, so a plain comparison of ids could miss
    // it.
    if (_currentConversation && thread_rules::isSameThread(_currentConversation->id, thread.id))
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, shown));
    co_return true;
}

// Gives nullopt for a missing document, a title that is not a string, or a failed read, so callers
// treat all three as "nothing known" and keep what they have.
QCoro::Task<std::optional<QString>> SearchAgentController::storedTitle(QString threadId, QString uid) {
    try {
        auto reading = ThreadEdits::conversationRef(threadId, uid).get(platform::cloud::Source::Cache);
        const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
        const platform::cloud::CloudValue *title = snap.exists() ? snap.data().find(QStringLiteral("title")) : nullptr;
        if (title && title->type() == platform::cloud::CloudValue::Type::String) {
            const QString text = title->toString();
            co_return text;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] Could not read back thread " + threadId + ": " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Answers true when the document is missing or the read fails, so a deletion stands unless the
// stored document speaks against it. A document whose visible field is absent or not a boolean
// counts as not hidden.
QCoro::Task<bool> SearchAgentController::storedAsHidden(QString threadId, QString uid) {
    try {
        auto reading = ThreadEdits::conversationRef(threadId, uid).get(platform::cloud::Source::Cache);
        const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (!snap.exists()) co_return true;
        const platform::cloud::CloudValue *visible = snap.data().find(QStringLiteral("visible"));
        co_return visible && visible->type() == platform::cloud::CloudValue::Type::Bool && !visible->toBool();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] Could not read back thread " + threadId + ": " + QString::fromUtf8(e.what());
    }
    co_return true;
}

// Returns true once the hide edit is accepted, including when the stored state then brings the row
// back.
QCoro::Task<bool> SearchAgentController::deleteConversation(AgentChatConversation thread) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return false;
    QPointer<SearchAgentController> self(this);
    const qsizetype index = indexInHistory(thread.id);
    if (index >= 0) {
        QList<AgentChatConversation> list = _chatHistory;
        list.removeAt(index);
        setChatHistory(list);
    }
    const bool wasOpen = _currentConversation && ThreadDocuments::conversationIdFor(_currentConversation->id) ==
                                                     ThreadDocuments::conversationIdFor(thread.id);
    try {
        co_await ThreadEdits::hideConversation(thread.id, uid);
        // Reached only if the edit did not throw, so after a failure the cached conversation is
        // kept along with the restored row.
        AgentChatStorageService::forgetCachedConversation(thread.id);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] Could not delete conversation " + thread.id + ": " + QString::fromUtf8(e.what());
        // An index equal to the size is a valid insert position. Removing row 4 of 5 leaves 4
        // rows, and inserting at 4 puts it back at the end.
        if (self && index >= 0 && index <= _chatHistory.size()) {
            QList<AgentChatConversation> list = _chatHistory;
            list.insert(index, thread);
            setChatHistory(list);
        }
        co_return false;
    }
    if (!self) co_return true;
    // Answered: a change made later on another computer keeps the thread, and its row comes back
    // with what is stored.
    auto readingBack = storedAsHidden(thread.id, uid);
    const bool hidden = co_await std::move(readingBack);
    if (!self) co_return true;
    // Only a row that was listed before comes back, and only if a reload has not already listed it
    // again during the wait.
    if (!hidden && index >= 0 && indexInHistory(thread.id) < 0) {
        auto readingTitle = storedTitle(thread.id, uid);
        const std::optional<QString> kept = co_await std::move(readingTitle);
        if (!self) co_return true;
        QList<AgentChatConversation> list = _chatHistory;
        // The list may have shrunk meanwhile: an old index of 7 with 3 rows left becomes 3, which
        // appends.
        list.insert(std::clamp<qsizetype>(index, 0, list.size()), kept ? thread.copyWith(std::nullopt, *kept) : thread);
        setChatHistory(list);
        // Leaves before startNewConversation, so a thread that was kept stays open if it was open.
        co_return true;
    }
    if (wasOpen) startNewConversation();
    co_return true;
}

// Can be called repeatedly while the view is near the top; the flags keep it from starting a
// coroutine that would return at once.
void SearchAgentController::threadNearTop() {
    if (_isLoadingOlderMessages || !_hasOlderMessages) return;
    platform::fireAndForget(loadOlderMessages(), QStringLiteral("[SearchAgent] older messages"));
}

QCoro::Task<> SearchAgentController::loadOlderMessages() {
    if (_isLoadingOlderMessages || !_hasOlderMessages || !_currentConversation || _currentConversation->messages.isEmpty())
        co_return;
    const AgentChatMessage first = _currentConversation->messages.first();
    // The oldest message's id is the cursor for the request, so without one there is nothing to
    // page from.
    if (first.id.isEmpty()) {
        _hasOlderMessages = false;
        co_return;
    }
    QPointer<SearchAgentController> self(this);
    const QString threadId = _currentConversation->id;
    _isLoadingOlderMessages = true;
    try {
        auto reading = AgentChatStorageService::loadOlderMessages(first.id, threadId);
        const QList<AgentChatMessage> page = co_await std::move(reading);
        if (!self) co_return;
        if (page.isEmpty()) {
            _hasOlderMessages = false;
        } else if (_currentConversation && _currentConversation->id == threadId) {
            QSet<QString> ids;
            for (const AgentChatMessage &m : _currentConversation->messages) ids.insert(m.id);
            QList<AgentChatMessage> kept;
            for (const AgentChatMessage &m : page)
                if (!ids.contains(m.id)) kept.append(m);
            // Only known messages came back. The oldest message would stay the same and the same
            // request would repeat, so paging ends.
            if (kept.isEmpty()) {
                _hasOlderMessages = false;
            } else {
                // Remembers which message was on top before older ones are put above it. An anchor
                // that is already set is kept, and none is set while the thread is held at its
                // end.
                if (_olderPageAnchorId.value().isEmpty() && !threadHeldAtEnd()) _olderPageAnchorId = first.id;
                const QList<AgentChatMessage> merged = kept + _currentConversation->messages;
                setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, std::nullopt, merged));
                const auto count = _currentConversation->messageCount;
                // A known total decides: with 120 messages in all and 80 merged, more remain.
                // Without a total, the size of the page decides.
                _hasOlderMessages = count ? merged.size() < *count : page.size() > 23;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] loading older messages failed:" << e.what();
    }
    if (self) _isLoadingOlderMessages = false;
}

// Merges a stored thread into the open one when both are the same thread and messages came along;
// otherwise the stored thread takes its place.
void SearchAgentController::_adoptServerPage(AgentChatConversation stored) {
    // The same thread under its other id form takes the open id here. Without this the equality
    // test below would fail and the page would replace the open messages instead of merging.
    if (_currentConversation && _currentConversation->id != stored.id && thread_rules::isSameThread(_currentConversation->id, stored.id))
        stored = stored.copyWith(_currentConversation->id);
    if (_currentConversation && _currentConversation->id == stored.id && !stored.messages.isEmpty()) {
        // The open thread's own fields stay; the messages merge.
        setCurrentConversation(_currentConversation->copyWith(
            std::nullopt, std::nullopt, stored.updatedAt, thread_rules::mergeServerPage(_currentConversation->messages, stored.messages),
            stored.messageCount));
        return;
    }
    // The anchor names a message of the thread being left, so it is cleared when a different
    // thread takes over.
    if (!_currentConversation || !thread_rules::isSameThread(_currentConversation->id, stored.id)) _olderPageAnchorId = QString();
    setCurrentConversation(stored);
    // The merge above returns earlier, so paging is seeded anew only when the thread was replaced.
    _seedOlderMessagePaging(stored);
}

// Gives the first match or -1; callers must test the sign before using the result as a position.
qsizetype SearchAgentController::indexInHistory(const QString &threadId) const {
    // The list holds stored ids ("c_legacy_chat_…"); callers may name the thread either way.
    for (qsizetype i = 0; i < _chatHistory.size(); ++i)
        if (thread_rules::isSameThread(_chatHistory[i].id, threadId)) return i;
    return -1;
}

// Puts the open thread at the front if it is missing, or copies its title into its row if the two
// differ. With nothing to change it returns without emitting.
void SearchAgentController::_ensureCurrentInHistory() {
    if (!_currentConversation) return;
    const qsizetype index = indexInHistory(_currentConversation->id);
    QList<AgentChatConversation> list = _chatHistory;
    if (index < 0) list.prepend(*_currentConversation);
    else if (list[index].title != _currentConversation->title) list[index] = list[index].copyWith(std::nullopt, _currentConversation->title);
    else return;
    setChatHistory(list);
}

} // namespace qh
