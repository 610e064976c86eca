/*
 * Ends the running turn of a chat while keeping the part of the reply that has arrived.
 * stopActiveAgentTask lets one stop run at a time and passes it to _stopTurn, which separates a
 * turn run here from one that is only watched. For a turn run here, _stopTurn records the stopped
 * ids before it first suspends, ends the work and the event delivery, and then has the partial
 * reply sealed and saved. A watched turn is stopped by a request through the service.
 * _sealedStopRequestIds keeps one request from being sealed twice, and _stopLineState holds the
 * progress that the stop button and stop line show.
 */
#include <QDebug>
#include <QHash>
#include "core/signed_in_user.h"
#include "features/main/controller/search_agent_controller.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/delegation/coding_job.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/delegation/sub_agent_registry.h"
#include "services/agent/delegation/sub_agent_task.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/flow_gate_event.h"
#include "services/ai/thinking_step_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/search_agent_service.h"
#include "services/loops/loop_runner.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/chat/turn_stop_result.h"

namespace qh {

// ---- Pure pieces of the seal ----

QString SearchAgentController::stoppedReplyText(const QString &responseText, const std::optional<QString> &what,
                                                const QString &streamingText) {
    // Streamed text wins unless it is blank. Only trailing whitespace is dropped, so "Hello \n"
    // becomes "Hello", a blank line and the marker, while a reply with no text becomes the marker
    // alone.
    QString base = streamingText.trimmed().isEmpty() ? responseText : streamingText;
    while (!base.isEmpty() && base.back().isSpace()) base.chop(1);
    const QString marker = TurnStopped::marker(what);
    if (base.isEmpty()) return marker;
    // Sealing text that already carries the marker returns it without a second one.
    if (TurnStopped::endsWithMarker(base)) return base;
    return base + QStringLiteral("\n\n") + marker;
}

SearchAgentController::EventList SearchAgentController::closeHeldCardsAsStopped(const EventList &events) {
    // A card counts as held while it is "pending" or "loading"; cards in another state and other
    // kinds of event pass through as they are.
    const auto waiting = [](const AnswerEngineEventPtr &e) {
        auto g = e->as<FlowGateEvent>();
        return g && (g->status == QLatin1String("pending") || g->status == QLatin1String("loading"));
    };
    if (std::none_of(events.begin(), events.end(), waiting)) return events;
    EventList out;
    for (const auto &e : events) {
        if (!waiting(e)) {
            out.append(e);
            continue;
        }
        // The list holds shared pointers, so the status is changed on a copy. Writing to the
        // original would also change the card for whoever else holds that event.
        auto closed = std::make_shared<FlowGateEvent>(*e->as<FlowGateEvent>());
        closed->status = QStringLiteral("stopped");
        out.append(closed);
    }
    return out;
}

// Reduces the events to the last state of each step and passes on those still running. With A
// running, B running, then A in another state, the order is A, B and only B is reported.
std::optional<QString> SearchAgentController::stillArrivingIn(const EventList &events) {
    QStringList order;
    QHash<QString, const ThinkingStep *> latest;
    for (const auto &e : events) {
        auto s = e->as<ThinkingStepEvent>();
        if (!s) continue;
        // Events of one step must share a key. Without a step id, the tool and step number form
        // it, so tool "search" at step 2 gives "search#2".
        const QString key = s->step.stepId && !s->step.stepId->isEmpty()
                                ? *s->step.stepId
                                : s->step.tool + QLatin1Char('#') + QString::number(s->step.step);
        if (!latest.contains(key)) order.append(key);
        // The pointer leads into the event itself, so it is valid only while the event list is
        // alive and unchanged, which holds for this call.
        latest.insert(key, &s->step);
    }
    QList<TurnStopped::Step> running;
    for (const QString &key : order) {
        const ThinkingStep *step = latest.value(key);
        if (step->status == QLatin1String("running")) running.append(TurnStopped::Step{step->tool, std::nullopt});
    }
    return TurnStopped::stillArrivingOf(running);
}

// States other than "stopping" and "unreached", the empty one included, give an empty line.
QString SearchAgentController::stopLineFor(const QString &state) {
    if (state == QLatin1String("stopping")) return TurnStopped::stoppingWord();
    if (state == QLatin1String("unreached")) return TurnStopped::stopFailedWord();
    return {};
}

QString SearchAgentController::stopButtonLabel() const {
    if (_stopLineState.value() == QLatin1String("stopping")) return TurnStopped::stoppingWord();
    // A blank contract word falls back to "Stop", so the button is not left without a label.
    const QString word = ActivityContract::word(QStringLiteral("stop")).trimmed();
    return word.isEmpty() ? QStringLiteral("Stop") : word;
}

// ---- The stop ----

QCoro::Task<> SearchAgentController::stopActiveAgentTask(bool fromRemote, bool leaving) {
    QPointer<SearchAgentController> self(this);
    // A second caller waits for the stop already under way instead of starting another beside it.
    if (_stopInFlight) {
        auto running = _stopInFlight;
        co_await running->wait();
        if (!self) co_return;
        // The stop just waited for may have begun without the leaving flag, so a caller who is
        // leaving stops a local turn that is still live on its own account.
        if (leaving && _localTurnLive()) co_await _stopTurn(fromRemote, true);
        co_return;
    }
    auto slot = std::make_shared<platform::ResultSlot<void>>();
    _stopInFlight = slot;
    try {
        co_await _stopTurn(fromRemote, leaving);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] stop failed:" << e.what();
    }
    // The slot is compared before the reset, so that only the stop that owns the field empties it.
    if (self && _stopInFlight == slot) _stopInFlight.reset();
    // Reached after a failure too, since the exception is caught above. Without this line the
    // callers waiting on the slot would never resume.
    slot->setValue({});
}

QCoro::Task<> SearchAgentController::_stopTurn(bool fromRemote, bool leaving) {
    QPointer<SearchAgentController> self(this);
    // Taken before anything suspends. _activeRequestId may name a newer turn after a co_await, and
    // the rest of this method must keep to the turn it was asked to stop.
    const std::optional<qint64> request = _activeRequestId;
    const ChatStopRole role =
        _localTurnLive() ? ChatStopRole::Runner : (_remoteTurnLive ? ChatStopRole::Watcher : ChatStopRole::None);
    // Clears only "stopping", so an "unreached" message stays up until its own timer removes it.
    const auto clearStoppingLine = [this] {
        if (_stopLineState.value() == QLatin1String("stopping")) _stopLineState = QString();
    };
    if (role == ChatStopRole::None) {
        clearStoppingLine();
        co_return;
    }
    if (role == ChatStopRole::Watcher) {
        // Leaving a thread never stops a run that is only watched from it.
        if (!fromRemote && !leaving) co_await _stopWatchedTurn();
        co_return;
    }
    // A turn that has already ended needs no sealing; only the line that announced the stop is
    // taken down.
    if (request && _endedRequestIds.contains(*request)) {
        clearStoppingLine();
        co_return;
    }
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    // The server run id counts only when it was recorded for this same request; a run left from
    // another request must not be marked as stopped.
    const std::optional<QString> serverRun = _serverRunRequestId == request ? _serverRunId : std::nullopt;
    if (!fromRemote && !leaving) _stopLineState = QStringLiteral("stopping");
    _recoverUndeliveredSteers(!leaving);
    // These marks come before the first suspension. runNewTurn looks in _stoppedRequestIds after
    // its own waits, so a stop that arrives while the message is still being saved keeps the
    // stream from starting.
    if (request) _stoppedRequestIds.insert(*request);
    if (const auto run = _runStatus->runId(); run && !run->isEmpty()) _stoppedRunIds.insert(*run);
    if (_deskRunId && !_deskRunId->isEmpty()) _stoppedRunIds.insert(*_deskRunId);
    if (serverRun && !serverRun->isEmpty()) _stoppedRunIds.insert(*serverRun);
    if (!threadId.trimmed().isEmpty()) _noteChatTurnEnded(threadId);
    finishRunStatus();
    _runStatusPublishing = false;
    // Runs on its own, so slow delegated work does not hold back sealing the reply.
    platform::fireAndForget(_stopDelegatedWork(threadId, fromRemote), QStringLiteral("[SearchAgent] stop delegated"));
    if (_turnCancel) {
        auto cancel = std::move(_turnCancel);
        cancel->cancel();
    }
    _endDeskRunWatch();
    // A loop run's thread: its run on this computer stops too.
    if (const std::optional<QString> loopId = loopIdOfRunThread(threadId)) LoopRunner::instance().stop(*loopId);
    // Delivery ends before the reply is sealed. Otherwise a late event could still change the text
    // after the stop marker was added.
    co_await _cancelActiveSubscription();
    if (!self) co_return;
    if (!threadId.isEmpty()) {
        const std::optional<QString> leaving = threadId;
        co_await _clearInFlightMarker(leaving);
        if (!self) co_return;
    }
    co_await _saveStoppedTurn(request);
    if (!self) co_return;
    // A newer turn may have put its own id here during the waits above, and that id must survive
    // this cleanup.
    if (_activeRequestId == request) {
        _activeRequestId.reset();
        _cloudTurnConversationId.reset();
    }
    _isLoading = false;
    _isStreaming = false;
    _streamDone = true;
    setStreamError(nullptr);
    clearStoppingLine();
    if (!leaving && std::any_of(_heldMessages.begin(), _heldMessages.end(), [](const HeldMessage &h) { return h.nextTurn; }))
        _recoverUndeliveredSteers(true);
    emit updated();
}

QCoro::Task<> SearchAgentController::_stopWatchedTurn() {
    QPointer<SearchAgentController> self(this);
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    QList<AgentRunInfo> rows;
    // Runs known to be over are filtered out first, so neither the target thread nor the run id is
    // taken from a stale row.
    const QSet<QString> notRunning = _notRunningRunIds();
    for (const AgentRunInfo &r : rowsForChat(AgentRunsWatcher::instance().runs(), threadId))
        if (!notRunning.contains(r.id)) rows.append(r);
    _stopLineState = QStringLiteral("stopping");
    const QString targetId = stopTargetId(threadId, rows.isEmpty() ? QString() : rows.first().conversationId);
    const std::optional<QString> target = targetId.isEmpty() ? std::nullopt : std::optional<QString>(targetId);
    const std::optional<QString> runId = runIdForStop(rows);
    // The local shared pointer keeps the service alive through the wait, even if the controller
    // goes away meanwhile.
    const std::shared_ptr<SearchAgentService> service = _agentService;
    const TurnStopResult result = co_await service->requestTurnStop(target, runId);
    if (!self) co_return;
    // A request that failed leaves the remote turn as it is and shows the "unreached" line for a
    // while; the undelivered messages are not recovered in that case.
    if (!result.ok) {
        _showStopLine();
        co_return;
    }
    _recoverUndeliveredSteers();
    // The request was accepted but the remote turn may still be running, so "stopping" stays up
    // for at most StoppingLineFor. If the turn is already over, the line goes at once.
    if (_remoteTurnLive) restartStopLineTimer(StoppingLineFor, QStringLiteral("stopping"));
    else _stopLineState = QString();
}

void SearchAgentController::_showStopLine() {
    _stopLineState = QStringLiteral("unreached");
    restartStopLineTimer(UnreachedLineFor, QStringLiteral("unreached"));
}

void SearchAgentController::restartStopLineTimer(platform::Micros after, const QString &clearsState) {
    _stopLineTimer.cancel();
    QPointer<SearchAgentController> self(this);
    _stopLineTimer = platform::Clock::current().singleShot(after, [self, clearsState] {
        // Clears only the state the timer was started for. If "unreached" is still on its timer
        // when a new stop sets "stopping", the old timer fires and leaves the new line alone.
        if (self && self->_stopLineState.value() == clearsState) self->_stopLineState = QString();
    });
}

QCoro::Task<> SearchAgentController::_stopDelegatedWork(QString conversationId, bool fromRemote) {
    const QString thread = conversationId.trimmed();
    // Coding jobs and sub-agents have separate try blocks, so a failure to stop the one does not
    // keep the other from being stopped.
    try {
        if (auto job = CodingJobRegistry::instance().runningFor(thread)) co_await CodingJobRegistry::instance().stop(job->jobId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] coding job stop failed:" << e.what();
    }
    try {
        SubAgentRegistry &tasks = SubAgentRegistry::instance();
        // Brings both forms of a thread id together by cutting the nine characters of the prefix:
        // "c_legacy_chat_1" and "chat_1" both give "chat_1".
        const auto chatKey = [](QString id) {
            id = id.trimmed();
            return id.startsWith(QLatin1String("c_legacy_")) ? id.mid(9) : id;
        };
        // An empty thread id matches no task, so a stop without an open thread leaves the
        // sub-agents alone.
        for (const auto &task : tasks.list(true))
            if (!thread.isEmpty() && chatKey(task->conversationId) == chatKey(thread)) tasks.stop(task->taskId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] sub-agent stop failed:" << e.what();
    }
    const QString stored = ThreadDocuments::conversationIdFor(thread);
    if (stored.isEmpty()) co_return;
    const std::shared_ptr<SearchAgentService> service = _agentService;
    // A stop from elsewhere was already told to the server by the side that asked.
    if (!fromRemote) co_await service->cancelRunningTurn(stored);
    co_await service->stopDelegatedTasks(stored);
}

// ---- Sealing and saving ----

void SearchAgentController::_sealStoppedPartial() {
    _flushChunkUi();
    _stopProgressFlush();
    const std::optional<QString> what = stillArrivingIn(_streamingEvents);
    setStreamingEvents(closeHeldCardsAsStopped(_streamingEvents));
    const QString sealed = stoppedReplyText(_responseText, what, _streamingText);
    // Both fields get the same sealed text, so a second pass through stoppedReplyText finds the
    // marker whichever field it picks.
    _streamingText = sealed;
    _responseText = sealed;
    if (_currentConversation && !_currentConversation->id.trimmed().isEmpty()) {
        // The thread is entered under its trimmed id and its stored id, because lookups may use
        // either form. runNewTurn takes the entries out again when the next turn starts.
        _recoveredThreads.insert(_currentConversation->id.trimmed());
        _recoveredThreads.insert(ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()));
    }
    _ensureAssistantMessage();
}

QCoro::Task<bool> SearchAgentController::_saveStoppedTurn(std::optional<qint64> requestId) {
    if (requestId) {
        // True here means that the request was already claimed for sealing, by this method or by
        // _sealStoppedTurnNow; it does not say that the save succeeded.
        if (_sealedStopRequestIds.contains(*requestId)) co_return true;
        _sealedStopRequestIds.insert(*requestId);
    }
    if (!_currentConversation) co_return false;
    QPointer<SearchAgentController> self(this);
    _sealStoppedPartial();
    const QString thread = _currentConversation->id;
    const bool saved = co_await _saveConversationAfterResponse();
    if (!self) co_return saved;
    const QString uid = SignedInUser::uid();
    // The streaming progress is cleared only after the full thread is saved. After a failed save
    // it stays, so the partial reply is not removed from there as well.
    if (saved && !uid.isEmpty()) {
        try {
            co_await ThreadEdits::clearStreamingProgress(thread, uid);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SearchAgent] clearing the progress failed:" << e.what();
        }
    }
    co_return saved;
}

// Seals without suspending and returns a copy of the thread, which _persistStoppedSnapshot can
// save later. Gives nullopt when no thread is open or the request was sealed before, so the caller
// then has nothing to save.
std::optional<AgentChatConversation> SearchAgentController::_sealStoppedTurnNow(std::optional<qint64> requestId) {
    if (!_currentConversation) return std::nullopt;
    if (requestId) {
        if (_sealedStopRequestIds.contains(*requestId)) return std::nullopt;
        _sealedStopRequestIds.insert(*requestId);
    }
    _sealStoppedPartial();
    return _currentConversation;
}

// Works only on the thread it was given and reads no controller field, so switching to another
// thread during the save does not change what is written.
QCoro::Task<> SearchAgentController::_persistStoppedSnapshot(AgentChatConversation thread) {
    try {
        const auto outcome = co_await AgentChatStorageService::saveConversation(thread);
        const QString uid = SignedInUser::uid();
        if (outcome.ok && !uid.isEmpty()) co_await ThreadEdits::clearStreamingProgress(thread.id, uid);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the stopped turn failed:" << e.what();
    }
}

// Puts the messages behind those already held, which keeps the sending order. An empty list
// returns early and sends nothing, even if older messages are held.
void SearchAgentController::_sendNextTurnAfterStop(const QList<HeldMessage> &next) {
    if (next.isEmpty()) return;
    QList<HeldMessage> held = _heldMessages;
    held.append(next);
    setHeldMessages(std::move(held));
    _sendUndeliveredSteersNext(false);
}

} // namespace qh
