/*
 * Publishes the local turn as a live run, shows a run of the open thread that the watcher reports,
 * and carries out steer and stop requests. Changes in the watcher and in the local turn both lead
 * to one recomputation, in which a local turn goes before a remote one. When a remote turn ends,
 * messages held back for it are sent or returned to the composer, after the thread has been polled
 * for a while. A stop goes to the whole local turn, to its current step or to a single desk run,
 * depending on whom the request names.
 */
#include <QDebug>
#include <algorithm>
#include "core/signed_in_user.h"
#include "features/loops/board/loops_controller.h"
#include "features/agent_chat/controller/run_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/runs/agent_remote_control.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/runs/run_stop_listener.h"
#include "services/agent/loop/step_words.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/thread_documents.h"
#include "services/loops/loop_runner.h"

namespace qh {

QSet<QString> SearchAgentController::_notRunningRunIds() const { return _stoppedRunIds + _endedRunIds; }

// ---- The local turn's live-run document ----

void SearchAgentController::_publishRunStatus(const AnswerEngineEventPtr &event) {
    const AnswerEngineEvent &e = *event;
    // Chunks carry no title, so once the run is started they leave before the ids are worked out.
    // The first one still passes, because it may be what starts the run.
    if (_runStatusPublishing && (e.as<ChunkEvent>() || e.as<ReasoningChunkEvent>())) return;
    const QString key = _currentConversation ? ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()) : QString();
    const QString uid = SignedInUser::uid();
    if (key.isEmpty() || uid.isEmpty()) return;
    // Handled before the start below, so that a closing event does not open a run.
    if (e.as<DoneEvent>() || e.as<ErrorEvent>()) {
        finishRunStatus();
        _runStatusPublishing = false;
        return;
    }
    if (!_runStatusPublishing) {
        // A late event of a stopped request, or one that comes after the turn has ended, must not
        // start the run again.
        if ((_activeRequestId && _stoppedRequestIds.contains(*_activeRequestId)) || (!_live->_isStreaming && !_live->_isLoading)) return;
        // Raised before the start is launched, since the next event can arrive before that has
        // finished.
        _runStatusPublishing = true;
        // The desk run's id is used only if it belongs to the active request; an id left from an
        // earlier request gives an empty string instead.
        const QString runId = _deskRunRequestId == _activeRequestId ? _deskRunId.value_or(QString()) : QString();
        // Everything is passed as a parameter and nothing captured: parameters are kept in the
        // coroutine's frame, while captures would end with this temporary lambda. The shared
        // pointer keeps the status object alive if the controller goes first.
        platform::fireAndForget([](std::shared_ptr<AgentRunStatus> status, QString key, QString runId,
                                   QString uid) -> QCoro::Task<> { co_await status->start(key, runId, uid); }(
                                    _runStatus, key, runId, uid),
                                QStringLiteral("[SearchAgent] run status"));
    }
    QString title;
    if (auto call = e.as<ToolCallEvent>()) title = toolWords(call->toolName);
    else if (auto step = e.as<ThinkingStepEvent>()) title = step->step.summary;
    if (title.trimmed().isEmpty()) return;
    platform::fireAndForget([](std::shared_ptr<AgentRunStatus> status, QString title) -> QCoro::Task<> {
        co_await status->step(title);
    }(_runStatus, title), QStringLiteral("[SearchAgent] run step"));
}

// Holds one watch at a time; the previous one ends even if no new one can start for want of a user
// or a run id.
void SearchAgentController::_watchDeskRunStop(const QString &runId) {
    _endDeskRunWatch();
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || runId.isEmpty()) return;
    QPointer<SearchAgentController> self(this);
    _deskRunStopSub = RunStopListener::watch(
        [self, runId] {
            // If the run still belongs to the live turn here, the whole turn is stopped.
            // Otherwise, also when the controller has gone, only the run itself is told to stop.
            if (self && self->_deskRunId == runId && self->_localTurnLive()) {
                platform::fireAndForget(self->stopActiveAgentTask(true), QStringLiteral("[SearchAgent] remote stop"));
                return;
            }
            DeskRunStops::stop(runId, QStringLiteral("remote"));
        },
        runId, uid);
}

void SearchAgentController::_endDeskRunWatch() { _deskRunStopSub.cancel(); }

// ---- Watching runs elsewhere ----

void SearchAgentController::_watchRunStatus() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    AgentRunsWatcher &watcher = AgentRunsWatcher::instance();
    watcher.start(uid);
    // Can be called again: the connections are made only when there are none, so a change is not
    // applied twice.
    if (_runStatusWorkers.isEmpty()) {
        const auto apply = [this] { _applyRunStatus(); };
        // Passing this as the context object ends the connections with the controller, which makes
        // the plain capture in the lambda valid.
        _runStatusWorkers << connect(&watcher, &AgentRunsWatcher::runsChanged, this, apply)
                          << connect(_live, &LiveTurn::isLoadingChanged, this, apply)
                          << connect(_live, &LiveTurn::isStreamingChanged, this, apply);
    }
    // Runs already in the list may send no further signal, so the state is worked out once right
    // away.
    _applyRunStatus();
}

void SearchAgentController::_stopWatchingRunStatus() {
    for (const QMetaObject::Connection &c : std::as_const(_runStatusWorkers)) disconnect(c);
    _runStatusWorkers.clear();
    // Clearing the remote turn does not report its end, so held messages would otherwise wait for
    // an end that is no longer watched.
    if (!_heldMessages.isEmpty()) _recoverUndeliveredSteers();
    _clearRemoteTurn();
}

// Works out the remote turn afresh from the watcher's list each time, so it can be called on any
// signal and in any order.
void SearchAgentController::_applyRunStatus() {
    // A local turn takes the place of the remote one. This is not treated as the remote turn's
    // end, so held messages are left alone.
    if (_live->_isStreaming || _live->_isLoading) {
        _clearRemoteTurn();
        return;
    }
    const QString key = _currentConversation ? ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()) : QString();
    const std::optional<platform::Timestamp> ownEnd =
        _chatTurnEndedAt.contains(key) ? std::optional<platform::Timestamp>(_chatTurnEndedAt.value(key)) : std::nullopt;
    const auto banner = run_rules::bannerRunFor(AgentRunsWatcher::instance().runs(), key, _notRunningRunIds(), ownEnd,
                                     _currentConversation ? run_rules::waitingSinceOf(_currentConversation->messages) : std::nullopt);
    if (!banner) {
        // Both are read before the clearing, which resets the flags they come from. A live run
        // that was stopping and has now disappeared gives true and true, and the held messages are
        // recovered instead of sent.
        const bool wasLive = _remoteTurnLive;
        const bool wasStopping = _remoteTurnStopping || _live->_stopLineState.value() == QLatin1String("stopping");
        _clearRemoteTurn();
        if (_live->_stopLineState.value() == QLatin1String("stopping")) _live->_stopLineState = QString();
        // Only the step from live to none counts as an end, so repeated signals without a run do
        // not settle the messages again.
        if (wasLive) _onRemoteTurnEnded(key, wasStopping);
        return;
    }
    _remoteTurnLive = true;
    _remoteTurnDevice = banner->row.device;
    _remoteTurnTitle = banner->row.title;
    _remoteTurnSurface = banner->row.surface;
    _remoteTurnStopping = banner->stopping;
    _remoteTurnCount = banner->count;
    emit updated();
}

void SearchAgentController::_clearRemoteTurn() {
    _remoteTurnStopping = false;
    // The signal goes out only if something was live, which keeps the repeated calls during a
    // local turn silent.
    if (!_remoteTurnLive) return;
    _remoteTurnLive = false;
    _remoteTurnDevice = QString();
    _remoteTurnTitle = QString();
    _remoteTurnSurface = QString();
    _remoteTurnCount = 0;
    emit updated();
}

// After a stop the held messages are recovered at once. After an ordinary end the thread is given
// time first, because what it contains decides between sending and recovering.
void SearchAgentController::_onRemoteTurnEnded(const QString &threadKey, bool wasStopping) {
    if (_heldMessages.isEmpty() && _pendingSteers.value().isEmpty()) return;
    if (wasStopping) {
        _recoverUndeliveredSteers();
        return;
    }
    platform::fireAndForget(_settleAfterRemoteEnd(threadKey), QStringLiteral("[SearchAgent] remote end"));
}

QCoro::Task<> SearchAgentController::_settleAfterRemoteEnd(QString threadKey) {
    QPointer<SearchAgentController> self(this);
    // Each round sleeps before it looks. Counting from 1 makes the last round equal to
    // RemoteEndPolls: if that were 3, rounds 1 and 2 would pass false and round 3 true, telling
    // the rule that no further look follows.
    for (int poll = 1; poll <= RemoteEndPolls; ++poll) {
        co_await platform::sleep(RemoteEndPollDelay);
        if (!self) co_return;
        // Every condition is tested again after each sleep. If another turn has begun or another
        // thread is open, this one must no longer touch the held messages.
        if (_remoteTurnLive || _live->_isStreaming || _live->_isLoading || _activeRequestId) co_return;
        if (!_currentConversation || !thread_rules::isSameThread(_currentConversation->id, threadKey)) co_return;
        switch (run_rules::afterRemoteTurnEnded(_currentConversation->messages, poll == RemoteEndPolls)) {
        case run_rules::RemoteEndAction::Wait: continue;
        case run_rules::RemoteEndAction::ToComposer: _recoverUndeliveredSteers(); co_return;
        case run_rules::RemoteEndAction::SendHeld:
            // The pending list is emptied whether or not anything is held. Held messages are sent
            // only if the rule accepts them for this thread, and go back to the composer
            // otherwise.
            _pendingSteers = QStringList();
            if (!_heldMessages.isEmpty()) {
                if (run_rules::sendHeldAfterRemoteEnd(_heldMessages, threadKey)) _sendUndeliveredSteersNext(false);
                else _recoverUndeliveredSteers();
            }
            co_return;
        }
    }
}

// ---- Remote control and the board's stop ----

QCoro::Task<Json> SearchAgentController::_handleRemoteControl(QString action, QString conversationId, QString message,
                                                              QString scope) {
    QPointer<SearchAgentController> self(this);
    // Both ids are brought into the same form, so that they can be compared directly.
    const QString keyHere = _currentConversation ? ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()) : QString();
    const QString target = ThreadDocuments::conversationIdFor(conversationId.trimmed());
    // Words for another thread, or for this one while no turn runs here, may be a loop run's.
    if (action == QLatin1String("steer") && !target.isEmpty() && !message.trimmed().isEmpty()
        && (target != keyHere || (!_live->_isStreaming && !_live->_isLoading)) && LoopRunner::instance().steerRun(target, message))
        co_return Json{{"handled", true}};
    if (const auto reason = run_rules::remoteControlRefusal(keyHere, _localTurnLive(), target)) {
        if (*reason == QLatin1String("different-conversation"))
            co_return Json{{"handled", false}, {"reason", reason->toStdString()}, {"here", keyHere.toStdString()}};
        co_return Json{{"handled", false}, {"reason", reason->toStdString()}};
    }
    if (action == QLatin1String("steer")) {
        if (message.trimmed().isEmpty()) co_return Json{{"handled", false}, {"reason", "empty-message"}};
        // The words are added to the pending list only after the agent has accepted them, so a
        // refused steer leaves no trace there.
        if (!_desktopAgent().steer(message)) co_return Json{{"handled", false}, {"reason", "turn-ended"}};
        appendPendingSteer(message);
        emit updated();
        co_return Json{{"handled", true}};
    }
    if (action != QLatin1String("stop")) co_return Json{{"handled", false}, {"reason", "unknown-action"}};
    // This scope ends the current step and lets the turn go on. With any other scope, an empty one
    // included, the whole turn is stopped.
    if (scope == QLatin1String("tool")) {
        const bool stopped = _desktopAgent().stopCurrentTool();
        Json answer{{"handled", stopped}, {"stopped", stopped ? "tool" : ""}};
        if (!stopped) answer["reason"] = "no-step-running";
        co_return answer;
    }
    auto stopping = stopActiveAgentTask(true);
    co_await std::move(stopping);
    co_return Json{{"handled", true}, {"stopped", "turn"}};
}

// False both when no local turn is live and when the turn has no step to stop.
bool SearchAgentController::stopStep() {
    if (!_localTurnLive()) return false;
    return _desktopAgent().stopCurrentTool();
}

// Stops the given run if it is this turn or a desk run that is live here, and returns whether it
// was stopped. False leaves a run elsewhere to the caller.
QCoro::Task<bool> SearchAgentController::_stopRunHere(AgentRunInfo row) {
    QSet<QString> ids;
    if (const auto run = _runStatus->runId(); run && !run->isEmpty()) ids.insert(*run);
    // Server and desk ids count only for the active request, since one left from an earlier turn
    // would make a foreign row look like this turn.
    if (_serverRunId && _serverRunRequestId == _activeRequestId) ids.insert(*_serverRunId);
    if (_deskRunId && _deskRunRequestId == _activeRequestId) ids.insert(*_deskRunId);
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    if (run_rules::runIsThisTurn(row, threadId, _localTurnLive(), ids)) {
        const std::optional<qint64> before = _activeRequestId;
        QPointer<SearchAgentController> self(this);
        auto stopping = stopActiveAgentTask();
        co_await std::move(stopping);
        if (!self) co_return true;
        // Success is read from the request id. If it was 7 and is now empty or 8, the turn has
        // ended; if it is still 7, the stop did not take effect. With no request beforehand there
        // was nothing left to end.
        co_return !before || _activeRequestId != before;
    }
    const QString run = row.id.trimmed();
    if (DeskRunStops::isLive(run)) co_return DeskRunStops::stop(run, QStringLiteral("you"));
    co_return false;
}

} // namespace qh
