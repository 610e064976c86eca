/*
 * Builds the chat controller, starts and closes it, and handles the events that cut across a
 * running turn: sign-in changes, the application leaving or returning, and the switch to a new
 * chat. onInit connects the lifecycle source, the remote-control handler and the listeners, then
 * starts the loads without waiting for them; onClose takes those connections down and cancels the
 * timers and the turn. Callbacks that may arrive after the controller is gone check a QPointer,
 * and the resume coroutine checks the shared _alive flag after its sleeps.
 */
#include <QDebug>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/prefs/prefs.h"
#include "services/activity/action_required_service.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_remote_control.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/error_event.h"
#include "services/chat/search_agent_service.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// The arguments are taken by value because the coroutine frame has to own them while it waits for
// the response.
QCoro::Task<bool> respondThroughService(QString eventId, bool approve, std::optional<QString> decision,
                                        std::optional<Json> answer) {
    ActionRequiredService::RespondArgs args;
    args.approve = approve;
    args.decision = decision;
    args.widgetResponse = answer;
    auto responding = ActionRequiredService::respond(eventId, args);
    const ActionRequiredResponse response = co_await std::move(responding);
    co_return response.success;
}

} // namespace

QCoro::Task<Json> SearchAgentController::remoteControlThrough(QPointer<SearchAgentController> self, QString action,
                                                              QString conversationId, QString message, QString scope) {
    // A command that arrives after the controller is gone still gets a proper answer, with handled
    // set to false.
    if (!self) co_return Json{{"handled", false}, {"reason", "no-chat"}};
    auto handling = self->_handleRemoteControl(action, conversationId, message, scope);
    co_return co_await std::move(handling);
}

SearchAgentController::SearchAgentController(std::unique_ptr<AppLifecycleSource> lifecycle, QObject *parent)
    : QObject(parent),
      _lifecycle(std::move(lifecycle)),
      _live(new LiveTurn(this)),
      _composer(new ComposerState(this)),
      _agentService(std::make_shared<SearchAgentService>()),
      _runStatus(std::make_shared<AgentRunStatus>()),
      _openers(new ChatOpeners(AgentRegistry::instance(), SearchAgentService(),
                               ChatOpeners::Hooks{.startNewConversation = [this] { startNewConversation(); },
                                                  .closeOpenThread =
                                                      [this] {
                                                          // Shorter than startNewConversation: it takes the
                                                          // thread off the screen and clears the replies, but
                                                          // does not itself stop a turn or save anything.
                                                          setCurrentConversation(std::nullopt);
                                                          _olderPageAnchorId = QString();
                                                          _clearAllResponses();
                                                          _live->_currentQuery = QString();
                                                      }},
                               this)),
      _thread(new ChatThreadState(this)),
      _settings(new ChatModelSettings(_agentService, this)) {
    offlineProbe = [] { return deviceOffline(); };
    respondToRequest = [](QString eventId, bool approve, std::optional<QString> decision,
                          std::optional<Json> answer) { return respondThroughService(eventId, approve, decision, answer); };
}

// The flag is shared with suspended coroutines, which read it on waking and return before they
// touch a member of the destroyed controller.
SearchAgentController::~SearchAgentController() {
    *_alive = false;
    if (_turnCancel) _turnCancel->cancel();
}

DesktopAgentService &SearchAgentController::_desktopAgent() {
    if (!_desktopAgentService) _desktopAgentService = DesktopAgentService::create();
    return *_desktopAgentService;
}

// ---- Start and stop ----

void SearchAgentController::onInit() {
    if (!_lifecycle) _lifecycle = std::make_unique<QtAppLifecycleSource>();
    connect(_lifecycle.get(), &AppLifecycleSource::stateChanged, this,
            [this](AppLifecycleSource::State s) { didChangeAppLifecycleState(s); });

    QPointer<SearchAgentController> self(this);
    // A plain lambda: the coroutine gets what it needs as parameters, so clearing the handler
    // while a frame is handled leaves nothing dangling.
    AgentRemoteControl::setHandler(
        [self](QString action, QString conversationId, QString message, QString scope) {
            return remoteControlThrough(self, std::move(action), std::move(conversationId), std::move(message),
                                        std::move(scope));
        },
        this);
    _installLoopHooks();
    const QString uid = SignedInUser::uid();
    if (!uid.isEmpty()) AgentRunsWatcher::instance().start(uid);
    // Nothing from an earlier run is resumed here: the auth watcher's first state does it.
    startAuthWatcher();
    primePendingActionRequiredFromCache();
    // This load and the three below run side by side and may finish in any order, so none may rely
    // on the result of another.
    platform::fireAndForget(loadPendingActionRequired(), QStringLiteral("[ActionRequired] load"));
    _ensureActionRequiredListeners(SignedInUser::uid());
    platform::fireAndForget(loadChatHistory(), QStringLiteral("[SearchAgent] thread list"));
    platform::fireAndForget(_openers->loadOpenersForStartScreen(), QStringLiteral("[SearchAgent] openers"));
    platform::fireAndForget(_settings->load(), QStringLiteral("[SearchAgent] models"));
}

void SearchAgentController::onClose() {
    _closed = true;
    // Cut before the teardown below, so that a late state change cannot start a new progress write
    // or a resume.
    if (_lifecycle) _lifecycle->disconnect(this);
    AgentRemoteControl::clearHandler(this);
    _clearLoopHooks();
    _stopLineTimer.cancel();
    _endDeskRunWatch();
    _stopWatchingRunStatus();
    finishRunStatus();
    _progressTimer.cancel();
    _progressDirty = false;
    _progressConversationId.reset();
    _cancelChunkFlush();
    _resetStreamProgressState();
    _authSub.cancel();
    _stopActionRequiredListeners();
    _inFlightSubs.clear();  // the marker stays for the next start
    _cancelAllMediaGenerationSubscriptions();
    if (_turnCancel) _turnCancel->cancel();
    if (_activeSubscription) *_activeSubscription = false;
}

void SearchAgentController::startAuthWatcher() {
    // Remembered before subscribing, so that the first callback is compared with the person
    // already signed in and does not look like a switch.
    _authUid = SignedInUser::uid().isEmpty() ? std::nullopt : std::optional<QString>(SignedInUser::uid());
    auto *auth = AppCloud::auth();
    // Without an auth object no callback comes, so onAuthChanged does not run and nothing in
    // flight is resumed from here.
    if (!auth) return;
    QPointer<SearchAgentController> self(this);
    _authSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
        if (!self) return;
        self->onAuthChanged(user ? std::optional<QString>(user->uid) : std::nullopt);
    });
}

void SearchAgentController::onAuthChanged(const std::optional<QString> &uid) {
    const bool first = !_authSeen;
    _authSeen = true;
    // This call and the next run on every callback, also for an unchanged person, because they
    // stand before the early return.
    _openers->_armOpenersOnAuthReady(uid);
    _ensureActionRequiredListeners(uid);
    // The first callback passes even for the same person, as it is what resumes turns left by an
    // earlier run. Starting as A, a first A skips the cleanup and resumes, a second A returns
    // here, and a later B cleans up after A and then resumes for B.
    if (!first && uid == _authUid) return;
    if (uid != _authUid) {
        // Progress still waiting to be written belongs to the person who left and must not go out
        // after the switch.
        _progressTimer.cancel();
        _progressDirty = false;
        _progressConversationId.reset();
        // Only the marker of the person who left goes: the one now signed in still has turns
        // to resume from it.
        _inFlightSubs.clear();
        if (_authUid && !_authUid->isEmpty()) platform::prefs::Prefs::instance().remove(thread_rules::inFlightPrefsKey(*_authUid));
        if (_authUid && !_authUid->isEmpty()) _forgetMediaOfDepartedPerson();
        // Set only after the cleanup, which needs the old id to find the marker to remove.
        _authUid = uid;
    }
    // A sign-out ends here: the cleanup is done and there is no one to resume for.
    if (uid && !uid->isEmpty())
        platform::fireAndForget(_resumeInFlightRequestsIfAny(), QStringLiteral("[SearchAgent] resume in flight"));
}

// ---- The application leaving and coming back ----

void SearchAgentController::didChangeAppLifecycleState(AppLifecycleSource::State state) {
    using S = AppLifecycleSource::State;
    if (state == S::Paused || state == S::Inactive || state == S::Hidden) {
        // Only ever set here, not cleared: if the turn ends between Inactive and Hidden, the flag
        // from the first state still tells handleAppResumed to look for the answer.
        if (_live->_isStreaming || _live->_isLoading) _detachedToBackground = true;
        platform::fireAndForget(_flushStreamingProgressNow(), QStringLiteral("[SearchAgent] progress"));
        return;
    }
    if (state == S::Resumed) platform::fireAndForget(handleAppResumed(), QStringLiteral("[SearchAgent] resume"));
}

QCoro::Task<> SearchAgentController::handleAppResumed() {
    const bool wasDetached = _detachedToBackground;
    // An active subscription alone is enough to go on, even when neither live flag is set.
    if (!_live->_isLoading && !_live->_isStreaming && !_activeSubscription && !wasDetached) co_return;
    if (_currentConversation) {
        // Copied into the frame, so the flag can still be read after the sleep when the controller
        // and its own pointer to it are gone.
        std::shared_ptr<bool> alive = _alive;
        co_await platform::sleep(ResumeFirstWait);
        if (!*alive) co_return;
        // The turn may have finished by itself during the wait, and then there is nothing to
        // recover. A turn that was detached is checked all the same.
        if (!wasDetached && !_live->_isLoading && !_live->_isStreaming) {
            _detachedToBackground = false;
            co_return;
        }
        // A detached turn gets up to 6 tries: the first after the 3 s wait, then one after each
        // further 5 s, so the last begins at least 28 s after the return. Otherwise there is a
        // single try.
        const int attempts = wasDetached ? ResumeAttemptsDetached : 1;
        for (int i = 0; i < attempts && _currentConversation; ++i) {
            if (i > 0) {
                co_await platform::sleep(ResumeAttemptSpacing);
                if (!*alive) co_return;
            }
            if (!_currentConversation) break;
            // Read anew for each try, so if the person opened another thread during the sleep,
            // that one is recovered.
            const QString id = _currentConversation->id;
            if (co_await _recoverServerResponse(id)) break;
            if (!*alive) co_return;
        }
    }
    _detachedToBackground = false;
}

// ---- New chat ----

void SearchAgentController::startNewConversation() {
    ++_loadGeneration;
    // With the id empty, isOpeningConversation() is false at once.
    _openingConversationId = QString();
    _openingTitle = QString();
    // Emptied first: the words still queued for the old thread are put back into it below,
    // and clearing afterwards would drop what the person typed while the turn ran.
    clearComposer();
    // Sealing works on the open thread, so it has to happen before that thread is cleared below.
    // The sealed copy is handed to the save by value and no longer depends on what is shown.
    if (_localTurnLive()) {
        // Sealed and saved here, so the leaving stop's own save finds it done.
        if (auto sealed = _sealStoppedTurnNow(_activeRequestId))
            platform::fireAndForget(_persistStoppedSnapshot(*sealed), QStringLiteral("[SearchAgent] stopped snapshot"));
        // Not awaited: the new chat appears while the stop of the old turn may still be under way.
        platform::fireAndForget(stopActiveAgentTask(false, true), QStringLiteral("[SearchAgent] leaving stop"));
    }
    if (_currentConversation) {
        _trackChatUsage(QStringLiteral("ended"), _currentConversation->id, std::nullopt,
                        int(_currentConversation->messages.size()));
        // As when another thread opens: the left thread's next save (the stopped turn's own)
        // must not bring it back over the new chat.
        _detachInFlightConversationListener(_currentConversation->id);
    }
    _recoverUndeliveredSteers();
    _stopWatchingRunStatus();
    // Cleared only now, because the usage report and the detaching above still read the thread's
    // id and messages.
    setCurrentConversation(std::nullopt);
    _olderPageAnchorId = QString();
    // Tests the pointer itself, since _desktopAgent() would create the service just to reset it.
    if (_desktopAgentService) _desktopAgentService->resetConversationState();
    _clearAllResponses();
    _live->_currentQuery = QString();
}

void SearchAgentController::clearCurrentResponse() { _resetStreamingState(); }

// ---- Setters of the observable values that are not plain properties ----

void SearchAgentController::setCurrentConversation(std::optional<AgentChatConversation> conversation) {
    _currentConversation = std::move(conversation);
    // Emitted on every call, even when the same thread is set again, so changes inside the open
    // thread reach the views too.
    emit currentConversationChanged();
}

void SearchAgentController::setCreditRefusal(std::optional<CreditRefusal> refusal) {
    const bool had = _creditRefusal.has_value();
    _creditRefusal = std::move(refusal);
    // Silent only when there was no refusal and there is none now. Replacing one refusal by
    // another is announced without comparing them; setTurnBrake follows the same rule.
    if (had || _creditRefusal) emit creditRefusalChanged();
}

void SearchAgentController::setTurnBrake(std::optional<TurnBrake> brake) {
    const bool had = _turnBrake.has_value();
    _turnBrake = std::move(brake);
    if (had || _turnBrake) emit turnBrakeChanged();
}

void SearchAgentController::setHeldMessages(QList<HeldMessage> held) {
    _heldMessages = std::move(held);
    emit heldMessagesChanged();
}

// Empties the draft's text and touches nothing else in the composer.
void SearchAgentController::clearComposer() { _composer->_composerText = QString(); }

void SearchAgentController::finishRunStatus() {
    // The status is a parameter and not a capture: a parameter is moved into the coroutine frame,
    // while a capture would live in the temporary lambda, which is gone when this statement ends.
    // The shared pointer keeps the writer alive until finish() is done.
    platform::fireAndForget([](std::shared_ptr<AgentRunStatus> status) -> QCoro::Task<> { co_await status->finish(); }(_runStatus),
                            QStringLiteral("[SearchAgent] finish run"));
}

AgentChatMessage SearchAgentController::withUniqueId(const AgentChatConversation &thread, AgentChatMessage message) {
    const QString prefix = thread.id + QStringLiteral("_msg_");
    const auto taken = [&](const QString &id) {
        return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const AgentChatMessage &m) { return m.id == id; });
    };
    // Only a taken id of this thread's own form is changed; any other message comes back as it is,
    // even if its id is a duplicate.
    if (!taken(message.id) || !message.id.startsWith(prefix)) return message;
    bool ok = false;
    qint64 ms = message.id.mid(prefix.size()).toLongLong(&ok);
    // A suffix that is not a number cannot be counted up, so the id stays.
    if (!ok) return message;
    while (taken(prefix + QString::number(ms))) ++ms;
    // In thread "t1" holding t1_msg_1000 and t1_msg_1001, a new t1_msg_1000 becomes t1_msg_1002.
    // Only the id moves; the message's timestamp is left alone.
    message.id = prefix + QString::number(ms);
    return message;
}

} // namespace qh
