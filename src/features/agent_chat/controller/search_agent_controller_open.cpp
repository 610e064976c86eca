/*
 * Opens chat threads and starts new ones from prepared text. An open marks the thread as opening,
 * stops a live turn in the previous thread, reads the stored thread, makes it current, and then
 * restores its plan, listeners and last answer. Each call to loadConversation takes a higher load
 * number, and a load whose number is no longer the latest drops the thread it has read. Seeding
 * builds a thread in memory only; persistSeededConversation stores it in a separate step.
 */
#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/run_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"

namespace qh {

void SearchAgentController::showSnackbar(const QString &title, const QString &text) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = text;
    m.style.insert(QStringLiteral("position"), QStringLiteral("bottom"));
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Records which thread is being opened, and under what title, before any reading starts. Asking
// for the thread that is already current drops a pending mark instead of setting one. The title is
// the given one, else the one already shown for this same thread, else the one in the thread list,
// and it stays empty if none is known.
void SearchAgentController::markOpening(const QString &conversationId, const QString &title) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty()) return;
    if (_currentConversation && thread_rules::isSameThread(_currentConversation->id, id)) {
        if (isOpeningConversation()) _clearOpening();
        return;
    }
    QString shown = title.trimmed();
    if (shown.isEmpty() && thread_rules::isSameThread(_openingConversationId.value(), id)) shown = _openingTitle;
    // Opened from a link or a notification without a title: the thread list knows it.
    if (shown.isEmpty())
        for (const AgentChatConversation &t : std::as_const(_chatHistory))
            if (thread_rules::isSameThread(t.id, id)) {
                shown = t.title.trimmed();
                break;
            }
    _openingConversationId = ThreadDocuments::conversationIdFor(id);
    _openingTitle = shown;
}

// Resetting the future drops only this controller's hold on the slot. loadConversation keeps its
// own, so it can still release those who wait on it.
void SearchAgentController::_clearOpening() {
    _openingConversationId = QString();
    _openingTitle = QString();
    _openingFuture.reset();
}

void SearchAgentController::openConversation(const QString &conversationId, const QString &title) {
    platform::fireAndForget(loadConversation(conversationId, title), QStringLiteral("[SearchAgent] open"));
}

// Runs one load from mark to cleanup. Standard exceptions are logged here and not passed on, so
// the slot is filled after a failed load as well and nobody waits on it forever.
QCoro::Task<> SearchAgentController::loadConversation(QString conversationId, QString title) {
    QPointer<SearchAgentController> self(this);
    markOpening(conversationId, title);
    // If thread A is opened as number 1 and B as number 2 before A has arrived, A finds 1 != 2
    // after its read and stops. The same comparison at the end keeps A from clearing B's opening
    // mark.
    const qint64 number = ++_loadGeneration;
    auto done = std::make_shared<platform::ResultSlot<void>>();
    if (isOpeningConversation()) _openingFuture = done;
    try {
        co_await _loadConversation(conversationId, number);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] opening a thread failed:" << e.what();
    }
    // The slot belongs to this coroutine, so it can be filled even when the controller has gone;
    // the members are touched only after the check that follows.
    done->setValue({});
    if (self && _loadGeneration == number) _clearOpening();
}

// Leaves the previous thread, reads the wanted one and restores its state. Switching work is done
// only when another thread is current, so reloading the open thread does not stop its running
// turn.
QCoro::Task<> SearchAgentController::_loadConversation(QString conversationId, qint64 loadNumber) {
    QPointer<SearchAgentController> self(this);
    const QString wanted = conversationId.trimmed();
    if (_currentConversation && !thread_rules::isSameThread(_currentConversation->id, wanted)) {
        if (_localTurnLive()) {
            // The stopped turn is saved into the thread it belongs to before another is read.
            co_await stopActiveAgentTask(false, true);
            if (!self) co_return;
        }
        _recoverUndeliveredSteers();
        // Tested again because stopping the turn above may have waited, and the current
        // conversation can change during a wait.
        if (_currentConversation) _detachInFlightConversationListener(_currentConversation->id);
        if (!self) co_return;
    }
    try {
        const std::optional<AgentChatConversation> thread = co_await AgentChatStorageService::loadConversation(wanted);
        if (!self || _loadGeneration != loadNumber) co_return;
        if (!thread) {
            // A run can be alive before its thread has been stored. The chat then opens empty and
            // the run's listener is attached to it.
            if (run_rules::liveRowFor(AgentRunsWatcher::instance().runs(), wanted)) {
                _openRunningChatWithoutThread(wanted);
                co_return;
            }
            // The answer has three states: gone, not gone and unknown. Only a definite yes removes
            // the chat from the cache and the list, so a lost connection does not make a chat
            // disappear.
            const std::optional<bool> gone = co_await AgentChatStorageService::conversationIsGone(wanted);
            if (!self) co_return;
            if (gone == true) {
                AgentChatStorageService::forgetCachedConversation(wanted);
                QList<AgentChatConversation> kept;
                for (const AgentChatConversation &t : _chatHistory)
                    if (!thread_rules::isSameThread(t.id, wanted)) kept.append(t);
                if (kept.size() != _chatHistory.size()) setChatHistory(kept);
                showSnackbar(QStringLiteral("Chat unavailable"),
                             QStringLiteral("This conversation no longer exists. It has been removed from your list."));
            } else {
                showSnackbar(QStringLiteral("Could not open chat"),
                             QStringLiteral("This conversation could not be loaded right now. Check your connection and "
                                            "try again."));
            }
            co_return;
        }
        _olderPageAnchorId = QString();
        setCurrentConversation(*thread);
        // The thread is on screen from here on, so the mark goes now and does not wait for the
        // plan to be read.
        if (_loadGeneration == loadNumber) _clearOpening();
        _ensureCurrentInHistory();
        _watchRunStatus();
        _desktopAgent().resetConversationState();
        co_await _restorePlanForConversation(thread->id);
        if (!self) co_return;
        _seedOlderMessagePaging(*thread);
        AgentRegistry::instance().followConversation(thread->agentId);
        // Read before attaching, because the attach below would blur whether a listener was
        // already there. An existing listener may have delivered its snapshot earlier, and the
        // reset that follows would otherwise leave that content out of the view.
        const bool watchedBefore = hasInFlightListener(thread->id);
        _attachInFlightConversationListener(thread->id);
        _resetStreamingState();

        if (thread->messages.isEmpty()) {
            _live->_currentQuery = QString();
            if (watchedBefore) replayLastInFlightSnapshot(thread->id);
            co_return;
        }
        const AgentChatMessage *question = nullptr;
        const AgentChatMessage *answer = nullptr;
        // The loop runs to the end, so the last user message and the last assistant message
        // remain, even if they are not next to each other.
        for (const AgentChatMessage &m : thread->messages) {
            if (m.role == QLatin1String("user")) question = &m;
            else if (m.role == QLatin1String("assistant")) answer = &m;
        }
        // A thread without any user message uses its first message as the question; the list is
        // not empty at this point.
        if (!question) question = &thread->messages.first();
        _restoringConversation = true;
        _live->_currentQuery = question->content;
        _restoringConversation = false;
        if (answer) {
            // Stored events rebuild the answer with its media and steps; without them only the
            // plain text is available.
            if (answer->streamingEvents && !answer->streamingEvents->isEmpty())
                co_await _reconstructResponseFromStoredEvents(*answer->streamingEvents, answer->content);
            else _createBasicResponseFromText(answer->content);
        } else {
            _live->_responseText = QString();
            _live->setStreamingEvents({});
            _live->setCurrentResponse(std::nullopt);
        }
        if (!self) co_return;
        // Replayed after the stored answer has been rebuilt, so that the rebuild does not
        // overwrite what the running turn has delivered.
        if (watchedBefore) replayLastInFlightSnapshot(thread->id);
        platform::fireAndForget(_resubscribePendingMediaFromAllMessages(*thread), QStringLiteral("[media] resume"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] loading thread failed:" << e.what();
        if (self)
            showSnackbar(QStringLiteral("Could not open chat"),
                         QStringLiteral("Something went wrong loading this conversation."));
    }
}

// Shows a chat whose run is alive but whose thread could not be read. A listed chat keeps its
// details from the history with its messages emptied; an unlisted one gets just the id, the
// current time and the signed-in user.
void SearchAgentController::_openRunningChatWithoutThread(const QString &conversationId) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty()) return;
    _resetStreamingState();
    AgentChatConversation thread;
    const qsizetype listed = indexInHistory(id);
    if (listed >= 0) {
        thread = _chatHistory[listed].copyWith(std::nullopt, std::nullopt, std::nullopt, QList<AgentChatMessage>());
    } else {
        thread.id = id;
        thread.createdAt = thread.updatedAt = platform::now();
        thread.userId = SignedInUser::uid();
    }
    setCurrentConversation(thread);
    _live->_currentQuery = QString();
    _ensureCurrentInHistory();
    _watchRunStatus();
    _attachInFlightConversationListener(id);
    emit updated();
}

// Reads the plan field from the thread's document and hands it to the desktop agent. A missing or
// malformed plan is passed on as none, and a failed read is only logged, so the thread opens
// either way.
QCoro::Task<> SearchAgentController::_restorePlanForConversation(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !AppCloud::db()) co_return;
    QPointer<SearchAgentController> self(this);
    try {
        const platform::cloud::DocumentReference ref = ThreadEdits::conversationRef(conversationId, uid);
        const platform::cloud::DocumentSnapshot snap = co_await ref.get();
        if (!self) co_return;
        const Json plan = ThreadDocuments::toJson(snap.data().value(ThreadDocuments::PlanField));
        _desktopAgent().restorePlan(plan.is_object() ? std::optional<Json>(plan) : std::nullopt);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] reading the plan failed:" << e.what();
    }
}

// Makes a new current thread from an opening question, an opening answer or both; with neither
// text, or without a user id, nothing happens. Nothing is saved here.
void SearchAgentController::seedConversationWithInitialMessages(const QString &assistantText, const QString &userText) {
    const QString agent = assistantText.trimmed();
    const QString person = userText.trimmed();
    if (agent.isEmpty() && person.isEmpty()) return;
    // The home controller's combined id (the person and their current avatar) when it is there.
    QString uid;
    try {
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) uid = home->getCombinedUserId().trimmed();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] combined user id unreadable:" << e.what();
    }
    if (uid.isEmpty()) uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    const platform::Timestamp now = AppCloud::agreedNow();
    const QString threadId = thread_rules::newThreadId(now.millis());
    QList<AgentChatMessage> messages;
    if (!person.isEmpty()) {
        AgentChatMessage m;
        m.id = threadId + QStringLiteral("_msg_") + QString::number(now.millis());
        m.role = QStringLiteral("user");
        m.content = person;
        m.timestamp = now;
        messages.append(m);
    }
    if (!agent.isEmpty()) {
        // The answer is placed one millisecond after the question. With a clock reading of 1000
        // the ids end in _msg_1000 and _msg_1001, so they differ and the answer sorts second.
        const platform::Timestamp at = platform::Timestamp::fromMillis(now.millis() + 1);
        AgentChatMessage m;
        m.id = threadId + QStringLiteral("_msg_") + QString::number(at.millis());
        m.role = QStringLiteral("assistant");
        m.content = agent;
        m.timestamp = at;
        if (const auto profile = AgentRegistry::instance().active(); profile && !profile->id.isEmpty())
            m.senderId = profile->id;
        messages.append(m);
    }
    AgentChatConversation thread;
    thread.id = threadId;
    thread.title = AgentChatConversation::generateTitle(person.isEmpty() ? thread_rules::seededTitleSource(agent) : person);
    thread.createdAt = now;
    thread.updatedAt = now;
    thread.messages = messages;
    thread.userId = uid;
    setCurrentConversation(thread);
    _clearAllResponses();
    _live->_currentQuery = QString();
    _trackChatUsage(QStringLiteral("started"), threadId, person.isEmpty() ? thread_rules::seededTitleSource(agent) : person,
                    int(messages.size()));
}

// Saves the current thread together with the live events, passing no list at all when there are
// none. The history is reloaded only after an accepted save, since otherwise there is no new entry
// to list.
QCoro::Task<> SearchAgentController::persistSeededConversation() {
    if (!_currentConversation) co_return;
    try {
        const std::optional<QList<AnswerEngineEventPtr>> events =
            _live->_streamingEvents.isEmpty() ? std::nullopt : std::optional<QList<AnswerEngineEventPtr>>(_live->_streamingEvents);
        const auto outcome = co_await AgentChatStorageService::saveConversation(*_currentConversation, events);
        if (outcome.ok) {
            auto listing = loadChatHistory();
            co_await std::move(listing);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the seeded thread failed:" << e.what();
    }
}

} // namespace qh
