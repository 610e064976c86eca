/*
 * Stops the running turn, whether it runs here or is only watched from here, and keeps what has
 * arrived of its reply. stopActiveAgentTask() lets one stop run at a time and hands over to
 * _stopTurn(), which marks the request and run ids as stopped, cancels the work and saves the
 * partial reply. Sealing closes the live events and text; _sealedStopRequestIds makes sure that a
 * request is sealed once, even though endTurn() and the stop can both get there. Leaving a thread
 * can instead seal at once with _sealStoppedTurnNow() and store the returned snapshot later.
 */
#include <QDebug>
#include <QHash>
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/run_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"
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
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/search_agent_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/chat/turn_stop_result.h"
#include "services/loops/loop_runner.h"

namespace qh {

QString SearchAgentController::stopButtonLabel() const {
    // A run watched from here can be stopping because another device asked.
    if (_live->_stopLineState.value() == QLatin1String("stopping") || _remoteTurnStopping) return TurnStopped::stoppingWord();
    // A missing or blank word in the contract falls back to "Stop", so the button is not left
    // without a label.
    const QString word = ActivityContract::word(QStringLiteral("stop")).trimmed();
    return word.isEmpty() ? QStringLiteral("Stop") : word;
}

// ---- The stop ----

QCoro::Task<> SearchAgentController::stopActiveAgentTask(bool fromRemote, bool leaving) {
    QPointer<SearchAgentController> self(this);
    // A second stop waits for the first instead of running beside it. The active id is noted
    // before the wait, so that afterwards the turn being left can be told from a newer one.
    if (_stopInFlight) {
        const std::optional<qint64> left = _activeRequestId;
        auto running = _stopInFlight;
        co_await running->wait();
        if (!self) co_return;
        // Only the turn being left: one begun since in the new chat goes on.
        if (leaving && _localTurnLive() && _activeRequestId == left) co_await _stopTurn(fromRemote, true);
        co_return;
    }
    auto slot = std::make_shared<platform::ResultSlot<void>>();
    _stopInFlight = slot;
    try {
        co_await _stopTurn(fromRemote, leaving);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] stop failed:" << e.what();
    }
    // Cleared before the waiters are woken, so that one of them can start a stop of its own
    // without finding this one still registered. The slot is held locally, which lets it be
    // completed even if the controller is gone.
    if (self && _stopInFlight == slot) _stopInFlight.reset();
    slot->setValue({});
}

QCoro::Task<> SearchAgentController::_stopTurn(bool fromRemote, bool leaving) {
    QPointer<SearchAgentController> self(this);
    const std::optional<qint64> request = _activeRequestId;
    // A local turn takes precedence: with both a local and a remote one live, the stop acts on the
    // local one.
    const ChatStopRole role =
        _localTurnLive() ? ChatStopRole::Runner : (_remoteTurnLive ? ChatStopRole::Watcher : ChatStopRole::None);
    const auto clearStoppingLine = [this] {
        if (_live->_stopLineState.value() == QLatin1String("stopping")) _live->_stopLineState = QString();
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
    // The turn has already reached endTurn(), which saves the reply itself. Only the "stopping"
    // line is left to clear.
    if (request && _endedRequestIds.contains(*request)) {
        clearStoppingLine();
        co_return;
    }
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    const std::optional<QString> serverRun = _serverRunRequestId == request ? _serverRunId : std::nullopt;
    if (!fromRemote && !leaving) _live->_stopLineState = QStringLiteral("stopping");
    _recoverUndeliveredSteers(!leaving);
    // The marks are set before anything is cancelled. endTurn() reads this set to choose its path;
    // without the mark, a turn cut short by the cancel would be finished as an ordinary reply.
    if (request) _stoppedRequestIds.insert(*request);
    if (const auto run = _runStatus->runId(); run && !run->isEmpty()) _stoppedRunIds.insert(*run);
    if (_deskRunId && !_deskRunId->isEmpty()) _stoppedRunIds.insert(*_deskRunId);
    if (serverRun && !serverRun->isEmpty()) _stoppedRunIds.insert(*serverRun);
    if (!threadId.trimmed().isEmpty()) _noteChatTurnEnded(threadId);
    finishRunStatus();
    _runStatusPublishing = false;
    platform::fireAndForget(_stopDelegatedWork(threadId, fromRemote), QStringLiteral("[SearchAgent] stop delegated"));
    if (_turnCancel) {
        // Moved out of the member first, so code that runs inside cancel() finds no token left to
        // cancel again.
        auto cancel = std::move(_turnCancel);
        cancel->cancel();
    }
    _endDeskRunWatch();
    // A loop run's thread: its run on this computer stops too.
    if (const std::optional<QString> loopId = run_rules::loopIdOfRunThread(threadId)) LoopRunner::instance().stop(*loopId);
    co_await _cancelActiveSubscription();
    if (!self) co_return;
    if (!threadId.isEmpty()) {
        // Inside this block the name leaving is the thread id and hides the bool parameter; after
        // the block it means the parameter again.
        const std::optional<QString> leaving = threadId;
        co_await _clearInFlightMarker(leaving);
        if (!self) co_return;
    }
    co_await _saveStoppedTurn(request);
    if (!self) co_return;
    // The awaits above may have let another turn begin. Its active id and cloud conversation must
    // survive, so both are reset only while the id is the one read at the start.
    if (_activeRequestId == request) {
        _activeRequestId.reset();
        _cloudTurnConversationId.reset();
    }
    // A turn begun in the new chat meanwhile owns the live turn now.
    if (_activeRequestId) {
        emit updated();
        co_return;
    }
    _live->_isLoading = false;
    _live->_isStreaming = false;
    _live->_streamDone = true;
    _live->setStreamError(nullptr);
    clearStoppingLine();
    // Messages held for the next turn are recovered once the live state is at rest. When the
    // thread is being left, this step is skipped.
    if (!leaving && std::any_of(_heldMessages.begin(), _heldMessages.end(), [](const HeldMessage &h) { return h.nextTurn; }))
        _recoverUndeliveredSteers(true);
    emit updated();
}

QCoro::Task<> SearchAgentController::_stopWatchedTurn() {
    QPointer<SearchAgentController> self(this);
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    QList<AgentRunInfo> rows;
    // Rows of runs known not to be running are dropped first, so that neither the target
    // conversation nor the run id below comes from a finished run.
    const QSet<QString> notRunning = _notRunningRunIds();
    for (const AgentRunInfo &r : run_rules::rowsForChat(AgentRunsWatcher::instance().runs(), threadId))
        if (!notRunning.contains(r.id)) rows.append(r);
    _live->_stopLineState = QStringLiteral("stopping");
    const QString targetId = run_rules::stopTargetId(threadId, rows.isEmpty() ? QString() : rows.first().conversationId);
    const std::optional<QString> target = targetId.isEmpty() ? std::nullopt : std::optional<QString>(targetId);
    const std::optional<QString> runId = run_rules::runIdForStop(rows);
    // A local copy of the shared pointer keeps the service alive across the wait, even if the
    // controller goes away.
    const std::shared_ptr<SearchAgentService> service = _agentService;
    const TurnStopResult result = co_await service->requestTurnStop(target, runId);
    if (!self) co_return;
    if (!result.ok) {
        _showStopLine();
        co_return;
    }
    _recoverUndeliveredSteers();
    // The request was accepted, but the run may take a while to end. While it is still live the
    // line stays up under a timer; otherwise it goes at once.
    if (_remoteTurnLive) restartStopLineTimer(StoppingLineFor, QStringLiteral("stopping"));
    else _live->_stopLineState = QString();
}

void SearchAgentController::_showStopLine() {
    _live->_stopLineState = QStringLiteral("unreached");
    restartStopLineTimer(UnreachedLineFor, QStringLiteral("unreached"));
}

void SearchAgentController::restartStopLineTimer(platform::Micros after, const QString &clearsState) {
    _stopLineTimer.cancel();
    QPointer<SearchAgentController> self(this);
    _stopLineTimer = platform::Clock::current().singleShot(after, [self, clearsState] {
        // Clears only the state it was started for. If an "unreached" timer fires after a new stop
        // has set "stopping", the newer line stays.
        if (self && self->_live->_stopLineState.value() == clearsState) self->_live->_stopLineState = QString();
    });
}

QCoro::Task<> SearchAgentController::_stopDelegatedWork(QString conversationId, bool fromRemote) {
    const QString thread = conversationId.trimmed();
    // The coding job and the sub-agents have separate try blocks, so a failure in one still lets
    // the following steps run.
    try {
        if (auto job = CodingJobRegistry::instance().runningFor(thread)) co_await CodingJobRegistry::instance().stop(job->jobId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] coding job stop failed:" << e.what();
    }
    try {
        SubAgentRegistry &tasks = SubAgentRegistry::instance();
        const auto chatKey = [](QString id) {
            id = id.trimmed();
            // The prefix is 9 characters long, so "c_legacy_abc" and "abc" give the same key. Both
            // sides are reduced this way before they are compared; an empty thread matches no
            // task.
            return id.startsWith(QLatin1String("c_legacy_")) ? id.mid(9) : id;
        };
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

void SearchAgentController::_sealStoppedPartial(bool whole) {
    _flushChunkUi();
    _stopProgressFlush();
    if (!whole) {
        // Read from the events before the next line replaces them with their closed versions,
        // because the sealed text depends on what was still arriving.
        const std::optional<QString> what = turn_rules::stillArrivingIn(_live->_streamingEvents);
        _live->setStreamingEvents(turn_rules::closeHeldCardsAsStopped(_live->_streamingEvents));
        const QString sealed = turn_rules::stoppedReplyText(_live->_responseText, what, _live->_streamingText);
        _live->_streamingText = sealed;
        _live->_responseText = sealed;
    }
    if (_currentConversation && !_currentConversation->id.trimmed().isEmpty()) {
        // Both forms of the id are entered, as typed and normalized, so a lookup by either finds
        // the thread.
        _recoveredThreads.insert(_currentConversation->id.trimmed());
        _recoveredThreads.insert(ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()));
    }
    _ensureAssistantMessage();
}

QCoro::Task<bool> SearchAgentController::_saveStoppedTurn(std::optional<qint64> requestId) {
    if (requestId) {
        // True here means that another path has already taken on this request, not that its save
        // succeeded. The id is entered before the first co_await, so two callers cannot both seal.
        // Without a request id there is no such check.
        if (_sealedStopRequestIds.contains(*requestId)) co_return true;
        _sealedStopRequestIds.insert(*requestId);
    }
    if (!_currentConversation) co_return false;
    QPointer<SearchAgentController> self(this);
    _sealStoppedPartial();
    // Copied before the save, since the open thread may be another one by the time the progress is
    // cleared.
    const QString thread = _currentConversation->id;
    const bool saved = co_await _saveConversationAfterResponse();
    if (!self) co_return saved;
    const QString uid = SignedInUser::uid();
    if (saved && !uid.isEmpty()) {
        try {
            co_await ThreadEdits::clearStreamingProgress(thread, uid);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SearchAgent] clearing the progress failed:" << e.what();
        }
    }
    co_return saved;
}

// Seals without waiting and returns the conversation as a snapshot, so the caller can switch
// threads right away. It returns nullopt when no conversation is open or the request was sealed
// before, in which case there is nothing more to store.
std::optional<AgentChatConversation> SearchAgentController::_sealStoppedTurnNow(std::optional<qint64> requestId) {
    if (!_currentConversation) return std::nullopt;
    if (requestId) {
        if (_sealedStopRequestIds.contains(*requestId)) return std::nullopt;
        _sealedStopRequestIds.insert(*requestId);
    }
    // The whole reply has arrived and the turn is only saving it: it is kept as it came, not
    // marked stopped.
    _sealStoppedPartial(requestId && (_doneRequestIds.contains(*requestId) || _endedRequestIds.contains(*requestId)));
    return _currentConversation;
}

// Works on the snapshot it was given and touches no member, so it needs no guard for the
// controller. The progress is cleared only after a successful save; until then it may be the only
// stored trace of the reply.
QCoro::Task<> SearchAgentController::_persistStoppedSnapshot(AgentChatConversation thread) {
    try {
        const auto outcome = co_await AgentChatStorageService::saveConversation(thread);
        const QString uid = SignedInUser::uid();
        if (outcome.ok && !uid.isEmpty()) co_await ThreadEdits::clearStreamingProgress(thread.id, uid);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the stopped turn failed:" << e.what();
    }
}

void SearchAgentController::_sendNextTurnAfterStop(const QList<HeldMessage> &next) {
    if (next.isEmpty()) return;
    // New messages go behind those already held: [A] and [B, C] become [A, B, C], so they keep the
    // order in which they were given.
    QList<HeldMessage> held = _heldMessages;
    held.append(next);
    setHeldMessages(std::move(held));
    _sendUndeliveredSteersNext(false);
}

} // namespace qh
