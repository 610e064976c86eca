#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/home/app_lifecycle_source.h"
#include "features/agent_chat/controller/chat_event_row.h"
#include "features/agent_chat/controller/chat_model_settings.h"
#include "features/agent_chat/controller/chat_thread_state.h"
#include "features/home/chat_openers.h"
#include "features/agent_chat/controller/composer_state.h"
#include "features/agent_chat/controller/held_message.h"
#include "features/agent_chat/controller/live_turn.h"
#include "features/agent_chat/controller/pending_action_row.h"
#include "features/agent_chat/controller/resend_guard.h"
#include "features/agent_chat/controller/search_agent_response.h"
#include "features/agent_chat/turn/steps/end_holding_position.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/credit_refusal.h"
#include "services/ai/turn_brake.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/typed_gate.h"
#include "services/loops/pending_write.h"

namespace qh::platform {
class CancellationToken;
template <typename T> class ResultSlot;
} // namespace qh::platform

namespace qh::platform::cloud {
class QuerySnapshot;
} // namespace qh::platform::cloud

namespace qh {

class AgentRunStatus;
struct AgentProfile;
class DictationSession;
class SearchAgentInputSource;
class SpeechToText;
class DesktopAgentService;
class ErrorEvent;
class SearchAgentService;
struct MusicTrack;  // music library rows (musicsvc)

// The agent chat's one controller: owns the open thread and everything the chat screens draw
// from it (the person's message and the agent's answer of the turn in view, the live turn's
// flags, held messages and steers, the error shown). A permanent registry entry; the screens
// bind to its running turn, open thread and openers. UI thread only.
class SearchAgentController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("read it from the registry")
    // What the chat's views read: the running turn, the open thread and the openers; every
    // other state here is C++ only, bound by the page's own objects.
    Q_PROPERTY(qh::LiveTurn *liveTurn READ liveTurn CONSTANT)
    Q_PROPERTY(qh::ChatThreadState *thread READ thread CONSTANT)
    Q_PROPERTY(qh::ChatOpeners *openers READ openers CONSTANT)

public:
    using EventList = QList<AnswerEngineEventPtr>;

    // How long the chat waits between flushing streamed text, retrying a turn and resuming one.
    static constexpr platform::Micros ChunkFlushDelay{80'000};
    static constexpr platform::Micros NextTurnAttemptDelay{250'000};
    static constexpr int NextTurnRetries = 20;
    // A reply this long (UTF-16 units) is written to the live progress only in its first part,
    // which the thread document holds, and hands its freed memory back once it has ended.
    static constexpr qsizetype kLongReplyChars = 256 * 1024;
    static constexpr platform::Micros ResumeFirstWait{3'000'000};
    static constexpr platform::Micros ResumeAttemptSpacing{5'000'000};
    static constexpr int ResumeAttemptsDetached = 6;

    // lifecycle: where the application's foreground state comes from; the application's own
    // when null. The controller does no I/O until onInit.
    explicit SearchAgentController(std::unique_ptr<AppLifecycleSource> lifecycle = nullptr, QObject *parent = nullptr);
    ~SearchAgentController() override;

    void onInit() override;
    void onClose() override;

    // ---- Observable state ----
    // The running turn, the composer's draft and the open thread, each its own object.
    LiveTurn *liveTurn() const { return _live; }
    ComposerState *composer() const { return _composer; }
    ChatThreadState *thread() const { return _thread; }
    // Empty when no error is shown.
    QString errorMessage() const { return _errorMessage; }
    QString lastFailedQuery() const { return _lastFailedQuery; }
    const QList<ChatMediaAttachment> &lastFailedAttachments() const { return _lastFailedAttachments; }
    QString openingConversationId() const { return _openingConversationId; }
    QString openingTitle() const { return _openingTitle; }
    QStringList pendingSteers() const { return _pendingSteers; }
    bool remoteTurnLive() const { return _remoteTurnLive; }
    // The live words shown are those another computer's turn mirrored into the open thread.
    bool watchingRemoteWords() const { return _watchingRemoteWords; }

    const QList<HeldMessage> &heldMessages() const { return _heldMessages; }
    const std::optional<AgentChatConversation> &currentConversation() const { return _currentConversation; }
    QString currentConversationId() const { return _currentConversation ? _currentConversation->id : QString(); }
    const std::optional<CreditRefusal> &creditRefusal() const { return _creditRefusal; }
    const std::optional<TurnBrake> &turnBrake() const { return _turnBrake; }
    bool offersContinue() const { return _turnBrake && _turnBrake->offersContinue(); }
    bool detachedToBackground() const { return _detachedToBackground; }
    // Shows a thread as the open one (opening a thread ends here).
    void setCurrentConversation(std::optional<AgentChatConversation> conversation);

    // ---- Lifecycle (state and lifecycle) ----
    void didChangeAppLifecycleState(AppLifecycleSource::State state);
    void startNewConversation();
    void clearCurrentResponse();

    // ---- Opening a thread ----
    void markOpening(const QString &conversationId, const QString &title = {});
    bool isOpeningConversation() const { return !_openingConversationId.value().isEmpty(); }
    QCoro::Task<> loadConversation(QString conversationId, QString title = {});
    void openConversation(const QString &conversationId, const QString &title = {});
    void _clearOpening();
    void seedConversationWithInitialMessages(const QString &assistantText, const QString &userText);
    QCoro::Task<> persistSeededConversation();

    // ---- In-flight turns and recovery ----
    static constexpr qint64 InFlightExpiryMinutes = 30;
    static constexpr qint64 StoredWindowSeconds = 600;
    bool hasInFlightListener(const QString &conversationId) const;
    QCoro::Task<> refreshOpenConversationFromServer();

    // ---- Flow gates ----
    enum class GateAnswer { Sent, Closed, Failed };
    QCoro::Task<GateAnswer> answerFlowGate(std::optional<QString> activityId, bool approve, std::optional<QString> decision,
                                           std::optional<QString> questionId, std::optional<QString> brief = std::nullopt,
                                           std::optional<QString> eventId = std::nullopt);
    QCoro::Task<bool> respondToFlowGate(std::optional<QString> activityId, bool approve, std::optional<QString> eventId,
                                        std::optional<QString> questionId, std::optional<QString> brief = std::nullopt,
                                        std::optional<QString> decision = std::nullopt);
    QSet<QString> approvalCardsDrawn() const;
    QSet<QString> activityGatesDrawn() const;
    // How an answer reaches a server request: (event id, approve, decision, answer map) → whether
    // the request service delivered it; the request service's respond unless a test replaces it.
    std::function<QCoro::Task<bool>(QString, bool, std::optional<QString>, std::optional<Json>)> respondToRequest;

    // ---- Model and reasoning effort ----
    // The chat's settings: the chosen model and the reasoning effort kept for each.
    ChatModelSettings *settings() const { return _settings; }
    QString _takeModel(const QString &selected);
    // A model for the next turn only (after a credit refusal's offer).
    void setNextTurnModel(const std::optional<QString> &model) { _nextTurnModel = model; }

    // ---- Watched and remote runs ----
    static constexpr int RemoteEndPolls = 16;
    static constexpr platform::Micros RemoteEndPollDelay{500'000};
    QString remoteTurnDevice() const { return _remoteTurnDevice; }
    QString remoteTurnTitle() const { return _remoteTurnTitle; }
    QString remoteTurnSurface() const { return _remoteTurnSurface; }
    int remoteTurnCount() const { return _remoteTurnCount; }
    bool remoteTurnStopping() const { return _remoteTurnStopping; }
    void _watchRunStatus();

    // ---- Retry and resend ----
    QCoro::Task<> retryLastTurn();
    std::optional<AgentChatMessage> unansweredMessage() const;
    QCoro::Task<> retryUnansweredMessage();
    void editAndResendMessage(qsizetype index, const QString &newText);
    QCoro::Task<> resendMediaPrompt(QString prompt);
    QCoro::Task<bool> useModelForThis(QString modelId);
    QCoro::Task<> continueAfterBrake();
    bool resendInFlight() const { return _resendGuard.busy(); }

    // ---- Composer attachments ----
    QString composerHint() const;
    // The card thread the person talks about (stored id); the hint then asks what to change.
    void setCardThreadId(const QString &id) {
        _cardThreadId = id;
        emit currentConversationChanged();
    }

    // ---- Openers of the empty thread (the start screen's questions live in ChatOpeners) ----
    ChatOpeners *openers() const { return _openers; }

    // ---- Thread history ----
    static constexpr int HistoryPageSize = 10;
    const QList<AgentChatConversation> &chatHistory() const { return _chatHistory; }
    // When this chat's own turn last ended here, by any spelling of its id.
    std::optional<platform::Timestamp> chatTurnEndedAt(const QString &conversationId) const;
    bool isLoadingHistory() const { return _isLoadingHistory; }
    bool isLoadingMoreHistory() const { return _isLoadingMoreHistory; }
    bool hasMoreHistory() const { return _hasMoreHistory; }
    bool isLoadingOlderMessages() const { return _isLoadingOlderMessages; }
    bool hasOlderMessages() const { return _hasOlderMessages; }
    QBindable<bool> bindableHasOlderMessages() { return &_hasOlderMessages; }
    QString olderPageAnchorId() const { return _olderPageAnchorId; }
    QCoro::Task<> loadChatHistory(bool forceRefresh = false);
    QCoro::Task<> loadMoreChatHistory();
    QCoro::Task<bool> renameConversation(AgentChatConversation thread, QString title);
    QCoro::Task<bool> deleteConversation(AgentChatConversation thread);
    // The thread's stored title, and whether it is stored as deleted (hidden or gone), as this
    // computer's cache holds them; read after the server answered a rename or a delete.
    static QCoro::Task<std::optional<QString>> storedTitle(QString threadId, QString uid);
    static QCoro::Task<bool> storedAsHidden(QString threadId, QString uid);
    QCoro::Task<> loadOlderMessages();
    // The thread view reached its oldest loaded message: the page before it loads, if any.
    void threadNearTop();
    // The thread views' scroll positions: while the one view holds its end, older pages keep
    // no reading anchor.
    void attachThreadPosition(qh::EndHoldingPosition *position) { _threadScroll.attach(position); }
    void detachThreadPosition(qh::EndHoldingPosition *position) { _threadScroll.detach(position); }
    bool threadHeldAtEnd() const { return _threadScroll.holdingEnd(); }

    // ---- Model history for a turn ----
    static constexpr int EarlierHistoryLimit = 200;
    QStringList _postDraftIdsInConversation() const;

    // ---- Replaying stored events ----
    void reconstructResponseFromStoredEventsPublic(const QList<Json> &stored, const QString &transcript);
    void createBasicResponseFromTextPublic(const QString &text) { _createBasicResponseFromText(text); }

    // ---- Submitting a message ----
    QCoro::Task<> submitQuery(QString text, QList<ChatMediaAttachment> mediaAttachments = {});
    // A request made from another screen (a post from a story): it starts a thread of its own
    // rather than landing in whichever thread happens to be open.
    QCoro::Task<> submitInNewConversation(QString text);
    void submit(const QString &text);
    // A tapped starter or follow-up question: into the composer, the shown replies cleared, sent.
    void handleFollowUpQuestion(const QString &question);
    QCoro::Task<> _saveInFlightMarker(QString conversationId, QString query);
    // A submission that failed before or around its turn: the text and attachments go back to
    // the composer, the person's message leaves the thread shown, and the error is shown.
    void _handleSubmitFailure(const QString &text, const QList<ChatMediaAttachment> &attachments, const QString &error,
                              bool offline, bool rateLimited, std::optional<int> httpStatus = std::nullopt);
    // Tests replace the device-offline probe.
    std::function<QCoro::Task<bool>()> offlineProbe;

    // ---- Stream event handling ----
    void _handleStreamEvent(const AnswerEngineEventPtr &event);
    static constexpr const char *LiveReasoningStepId = "mind_live";

    // ---- Progress mirroring ----
    static constexpr platform::Micros ProgressInterval{5'000'000};
    static constexpr platform::Micros HeavyProgressInterval{8'000'000};
    static constexpr qint64 HeavyProgressWeight = 24'576;
    void markStreamingProgressDirty(const std::optional<QString> &conversationId);
    // Writes that landed (tests and diagnostics).
    int progressWrites() const { return _progressWrites; }

    // ---- Saving the reply ----
    void _ensureAssistantMessage();
    // Media that finished after the turn: the live events onto the stored reply again.
    QCoro::Task<> _persistStreamingEventsToConversation();
    // Tests see what would be announced: (body, thread id, title).
    std::function<void(const QString &, const QString &, const QString &)> announce;

    // ---- Stopping a turn ----
    enum class ChatStopRole { Runner, Watcher, None };
    // The one entry of every stop: the person's, another device's (fromRemote) and leaving the
    // thread (leaving). A second stop while one runs joins it.
    QCoro::Task<> stopActiveAgentTask(bool fromRemote = false, bool leaving = false);
    void stop() { platform::fireAndForget(stopActiveAgentTask(), QStringLiteral("[SearchAgent] stop")); }
    // Stops only the step the turn on this computer runs now (a browser run): true when one
    // was stopped. The turn goes on with what the step answers.
    Q_INVOKABLE bool stopStep();
    QString stopButtonLabel() const;
    bool canStopTurn() const { return _live->busy() || _remoteTurnLive; }
    static constexpr platform::Micros UnreachedLineFor{6'000'000};
    static constexpr platform::Micros StoppingLineFor{25'000'000};

    // Requests in the sets below, for tests and the stop.
    std::optional<qint64> activeRequestId() const { return _activeRequestId; }
    std::optional<QString> deskRunId() const { return _deskRunId; }

private:
    // The controller's desktop agent service, made on first use and kept.
    DesktopAgentService &_desktopAgent();
    // Opens an empty thread for a run that is live elsewhere before its document exists.
    void _openRunningChatWithoutThread(const QString &conversationId);
    QCoro::Task<> _restorePlanForConversation(QString conversationId);
    bool restoringConversation() const { return _restoringConversation; }
    QCoro::Task<> _resumeInFlightRequestsIfAny();
    void _attachInFlightConversationListener(const QString &conversationId);
    void _detachInFlightConversationListener(const std::optional<QString> &conversationId = std::nullopt);
    // A thread watched since the start, before it was open, has its last snapshot handled again
    // once it is on screen: the turn the last run left is then shown and recovered.
    void replayLastInFlightSnapshot(const QString &conversationId);
    QCoro::Task<std::optional<AgentChatConversation>> _storedViewAfterChange(QString threadId, std::optional<Json> data);
    QCoro::Task<> _recoverInterruptedTurn(QString threadId, Json progress);
    QCoro::Task<bool> _recoverServerResponse(QString conversationId);
    void _adoptTranscript(const QString &text);
    void _offerBackNotRead(const QStringList &texts);
    QSet<QString> _notRunningRunIds() const;
    void _publishRunStatus(const AnswerEngineEventPtr &event);
    void _watchDeskRunStop(const QString &runId);
    void _endDeskRunWatch();
    void _stopWatchingRunStatus();
    void _applyRunStatus();
    void _clearRemoteTurn();
    void _onRemoteTurnEnded(const QString &threadKey, bool wasStopping);
    QCoro::Task<> _settleAfterRemoteEnd(QString threadKey);
    QCoro::Task<Json> _handleRemoteControl(QString action, QString conversationId, QString message,
                                           QString scope = QStringLiteral("turn"));
    QCoro::Task<bool> _stopRunHere(AgentRunInfo row);
    void _installLoopHooks();
    void _clearLoopHooks();
    // A loop run of the thread took the person's words.
    bool _sendToLoopRun(const QString &threadId, const QString &text);
    static qsizetype lastUserMessageIndex(const std::optional<AgentChatConversation> &thread);
    static QList<ChatMediaAttachment> attachmentsForResend(const std::optional<AgentChatConversation> &thread,
                                                           qsizetype index);
    QCoro::Task<bool> _resend(QString text, QList<ChatMediaAttachment> attachments);
    // A live-run row of another device or process belongs to the thread.
    bool _liveRunOfThread(const QString &threadId) const;
    void _showHistoryPage(const QList<AgentChatConversation> &threads, bool rawFull = false);
    void _adoptServerPage(AgentChatConversation stored);
    void _ensureCurrentInHistory();
    QCoro::Task<> _readEarlierForHistory();
    QList<AgentChatMessage> _historyWithEarlier() const;
    QList<Json> _providerHistory() const;
    void _seedOlderMessagePaging(const AgentChatConversation &thread);
    QCoro::Task<> _reconstructResponseFromStoredEvents(QList<Json> stored, QString transcript);
    void _createBasicResponseFromText(const QString &text);
    static bool heldForNextTurn(bool steered) { return !steered; }
    QCoro::Task<> _clearInFlightMarker(std::optional<QString> conversationId = std::nullopt);
    // True when this computer cannot reach the product server nor a public host (3 s each).
    static QCoro::Task<bool> deviceOffline();
    void _explainIfOffline();
    QCoro::Task<> _cancelActiveSubscription();
    void _clearAllResponses();
    void _sendUndeliveredSteersNext(bool includeSteers = true);
    void _recoverUndeliveredSteers(bool sendNextTurn = false);
    void _applySteerSplit(const QString &text, const QStringList &clientIds = {});
    void _scheduleChunkUiFlush();
    void _flushChunkUi();
    void _cancelChunkFlush();
    void _flushLiveReasoning();
    void _clearLiveReasoning();
    void _settleThinkingSteps();
    void _resetStreamingState();
    QCoro::Task<> _flushStreamingProgress();
    QCoro::Task<> _flushStreamingProgressOnce();
    QCoro::Task<> _flushStreamingProgressNow();
    QList<Json> _convertEventsToJsonForProgress();
    void _stopProgressFlush();
    void _resetStreamProgressState();
    QCoro::Task<> _clearStreamingProgressField(QString conversationId);
    QCoro::Task<bool> _saveConversationAfterResponse();
    QList<Json> _convertEventsToJsonFormat(const EventList &events, const QString &replyText) const;
    void _announceTurnIfStillAway();
    QCoro::Task<> _finishInFlightConversation(QString conversationId);
    static bool shouldKeepConversationListenerAfterCompletion(const QString &finished, const std::optional<QString> &open);
    void _noteChatTurnEnded(const QString &conversationId);
    static void noteTurnEnded(QSet<QString> &set, const std::optional<QString> &a, const std::optional<QString> &b);
    // The reply text of the turn: streamed text, else the shown text, else the response's.
    QString replyText() const;
    QCoro::Task<bool> _saveStoppedTurn(std::optional<qint64> requestId);
    // The turn as it is kept when it stops: its reply marked stopped and its open cards closed,
    // or as it came when it is whole.
    void _sealStoppedPartial(bool whole = false);
    std::optional<AgentChatConversation> _sealStoppedTurnNow(std::optional<qint64> requestId);
    QCoro::Task<> _persistStoppedSnapshot(AgentChatConversation thread);
    bool _localTurnLive() const { return _live->busy() || _activeRequestId.has_value(); }
    void _showStopLine();
    void _sendNextTurnAfterStop(const QList<HeldMessage> &next);
    const QSet<qint64> &endedRequestIds() const { return _endedRequestIds; }
signals:
    void errorMessageChanged();
    void lastFailedQueryChanged();
    void openingConversationIdChanged();
    void openingTitleChanged();
    void pendingSteersChanged();
    void heldMessagesChanged();
    void currentConversationChanged();
    void remoteTurnLiveChanged();
    void remoteTurnChanged();
    void creditRefusalChanged();
    void turnBrakeChanged();
    void chatHistoryChanged();

    void isLoadingHistoryChanged();
    void isLoadingMoreHistoryChanged();
    void hasMoreHistoryChanged();
    void isLoadingOlderMessagesChanged();
    void hasOlderMessagesChanged();
    void olderPageAnchorIdChanged();
    // A toast the chat shows ("Sent to the running task.", …).
    void infoToast(const QString &text);
    // Bound builders rebuild (the registry controller's update()).
    void updated();

private:
    // One submitted turn, as its stream and its end see it.
    struct Turn {
        qint64 requestId = 0;
        QString text;
        QList<ChatMediaAttachment> attachments;
        std::shared_ptr<bool> delivering;
        std::shared_ptr<platform::ResultSlot<void>> over;
    };
    // Coroutines that outlive a hook hold the controller weakly.
    static QCoro::Task<Json> remoteControlThrough(QPointer<SearchAgentController> self, QString action,
                                                  QString conversationId, QString message, QString scope);
    static QCoro::Task<bool> stopHereThrough(QPointer<SearchAgentController> self, AgentRunInfo row);
    QCoro::Task<> runNewTurn(QString text, QList<ChatMediaAttachment> attachments);
    QCoro::Task<> endTurn(std::shared_ptr<Turn> turn);
    QCoro::Task<> readStream(std::shared_ptr<Turn> turn, QString agentText, QList<ChatMediaAttachment> attachments);
    QCoro::Task<> sendNextTurnAttempts(HeldMessage combined, QString conversationId);
    void setCreditRefusal(std::optional<CreditRefusal> refusal);
    void setTurnBrake(std::optional<TurnBrake> brake);
    void setHeldMessages(QList<HeldMessage> held);
    void appendPendingSteer(const QString &text);
    SearchAgentResponse responseFromEvents(const EventList &events, bool withInnerOuterLinks) const;
    void startAuthWatcher();
    void onAuthChanged(const std::optional<QString> &uid);
    QCoro::Task<> handleAppResumed();
    QCoro::Task<> _loadConversation(QString conversationId, qint64 loadNumber);
    static void showSnackbar(const QString &title, const QString &text);
    void clearComposer();
    // Finishes the live-run document without waiting; the writer outlives the controller if need be.
    void finishRunStatus();
    QCoro::Task<> answerTypedGate(QString text, TypedGate gate);
    QCoro::Task<> onInFlightSnapshot(QString threadId, Json data);
    QCoro::Task<> showStoredAnswer(AgentChatConversation stored);
    void setChatHistory(QList<AgentChatConversation> threads);

    qsizetype indexInHistory(const QString &threadId) const;
    // A message made in the same millisecond as one already in the thread gets the next free
    // millisecond in its id: the store keeps one document per id.
    static AgentChatMessage withUniqueId(const AgentChatConversation &thread, AgentChatMessage message);
    QCoro::Task<> _stopTurn(bool fromRemote, bool leaving);
    QCoro::Task<> _stopWatchedTurn();
    QCoro::Task<> _stopDelegatedWork(QString conversationId, bool fromRemote);
    void restartStopLineTimer(platform::Micros after, const QString &clearsState);

    std::unique_ptr<AppLifecycleSource> _lifecycle;
    LiveTurn *_live;
    ComposerState *_composer;
    // Shared so that a call still under way keeps its client when the controller goes.
    std::shared_ptr<SearchAgentService> _agentService;
    std::shared_ptr<DesktopAgentService> _desktopAgentService;
    std::shared_ptr<AgentRunStatus> _runStatus;

    std::optional<AgentChatConversation> _currentConversation;
    std::optional<CreditRefusal> _creditRefusal;
    std::optional<TurnBrake> _turnBrake;
    QList<ChatMediaAttachment> _currentQueryAttachments;
    QList<ChatMediaAttachment> _lastFailedAttachments;
    QList<HeldMessage> _heldMessages;

    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _errorMessage, &SearchAgentController::errorMessageChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _lastFailedQuery,
                               &SearchAgentController::lastFailedQueryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _openingConversationId,
                               &SearchAgentController::openingConversationIdChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _openingTitle, &SearchAgentController::openingTitleChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QStringList, _pendingSteers,
                               &SearchAgentController::pendingSteersChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _remoteTurnLive, &SearchAgentController::remoteTurnLiveChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _remoteTurnDevice, &SearchAgentController::remoteTurnChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _remoteTurnTitle, &SearchAgentController::remoteTurnChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _remoteTurnSurface, &SearchAgentController::remoteTurnChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, int, _remoteTurnCount, &SearchAgentController::remoteTurnChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _remoteTurnStopping, &SearchAgentController::remoteTurnChanged)
    platform::Subscription _deskRunStopSub;
    QList<QMetaObject::Connection> _runStatusWorkers;

    ResendGuard _resendGuard;
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _hasOlderMessages, &SearchAgentController::hasOlderMessagesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _isLoadingOlderMessages,
                               &SearchAgentController::isLoadingOlderMessagesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _isLoadingHistory, &SearchAgentController::isLoadingHistoryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _isLoadingMoreHistory,
                               &SearchAgentController::isLoadingMoreHistoryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, bool, _hasMoreHistory, &SearchAgentController::hasMoreHistoryChanged)
    ThreadScrollController _threadScroll;
    Q_OBJECT_BINDABLE_PROPERTY(SearchAgentController, QString, _olderPageAnchorId,
                               &SearchAgentController::olderPageAnchorIdChanged)
    QList<AgentChatConversation> _chatHistory;
    QString _cardThreadId;
    ChatOpeners *_openers;
    ChatThreadState *_thread;
    ChatModelSettings *_settings;
    qint64 _historyLoadSeq = 0;
    QString _earlierHistoryThreadId;
    QList<AgentChatMessage> _earlierHistory;
    QString _retriedUnansweredId;

    // Models.
    std::optional<QString> _nextTurnModel;

    // The turn in view.
    qint64 _textInEventsUpTo = 0;
    QString _pendingChunks;
    QString _pendingReasoning;
    QString _liveReasoning;
    platform::TimerHandle _chunkFlushTimer;

    // Requests and turns of this computer.
    qint64 _requestSequence = 0;
    std::optional<qint64> _activeRequestId;
    std::shared_ptr<bool> _activeSubscription;  // set false to stop delivering the live stream
    std::shared_ptr<platform::CancellationToken> _turnCancel;
    // The person's message the running turn answers (its prompt, or its latest steer): the
    // reply is kept with it, even when another computer's words came into the thread meanwhile.
    QString _turnPromptId;
    std::optional<qint64> _streamingOwnerRequestId;
    std::optional<QString> _streamingConversationId;
    std::optional<QString> _deskRunId;
    std::optional<qint64> _deskRunRequestId;
    bool _runStatusPublishing = false;
    std::optional<QString> _serverRunId;
    std::optional<qint64> _serverRunRequestId;
    std::optional<QString> _cloudTurnConversationId;
    QSet<qint64> _stopSignalRequestIds, _steeredRequestIds, _doneRequestIds, _stoppedRequestIds,
        _sealedStopRequestIds, _endedRequestIds;
    QSet<QString> _stoppedRunIds, _endedRunIds;
    QHash<QString, platform::Timestamp> _chatTurnEndedAt;
    bool _detachedToBackground = false;
    QSet<QString> _recoveredThreads;
    std::shared_ptr<platform::ResultSlot<void>> _openingFuture;
    std::shared_ptr<platform::ResultSlot<void>> _stopInFlight;
    platform::TimerHandle _stopLineTimer;
    bool _restoringConversation = false;
    qint64 _loadGeneration = 0;

    // Progress mirroring.
    bool _progressDirty = false;
    std::optional<QString> _progressConversationId;
    platform::TimerHandle _progressTimer;
    PendingWrite _progressWrite;  // one write at a time; a call meanwhile is dropped, not queued
    qint64 _progressWrittenChars = -1;
    qint64 _progressWrittenEvents = -1;
    qint64 _progressWeight = 0;
    int _progressWrites = 0;
    // Each live event's progress map, by identity (the event is held so its address stays its own).
    std::map<const AnswerEngineEvent *, std::pair<AnswerEngineEventPtr, Json>> _progressJsonCache;

    // In-flight turns: a listener per stored thread id.
    std::map<QString, platform::Subscription> _inFlightSubs;
    QHash<QString, int> _adoptedProgressEvents;
    bool _watchingRemoteWords = false;
    QHash<QString, Json> _inFlightLastData;  // the last snapshot of each watched thread

    // Application and sign-in.
    platform::Subscription _authSub;
    std::optional<QString> _authUid;
    bool _authSeen = false;
    bool _closed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // ---- Media generation ----
    // Media tools answer with an execution id long before the media exists; the controller
    // follows each execution until its media lands in the turn that asked for it.

public:
    static constexpr platform::Micros MediaWatchdogInterval{20'000'000};
    static constexpr platform::Micros MediaRecheckSpacing{60'000'000};
    static const QString MediaFailedDefault;
    static const QString MediaTimedOut;
    static const QString MediaUrlMissing;
    static const QString VideoDraftFailed;

    // execution id -> tool name, for every execution still awaited.
    const QHash<QString, QString> &pendingMediaGenerations() const { return _pendingMediaGenerations; }
    QStringList pendingMediaExecutionIds() const { return _pendingMediaGenerations.keys(); }
    bool hasMediaSubscription(const QString &key) const { return _mediaSubscriptions.count(key) > 0; }
    int mediaSubscriptionCount() const { return int(_mediaSubscriptions.size()); }
    bool mediaWatchdogRunning() const { return _mediaTimeoutWatchdog.has_value(); }
    std::optional<QString> mediaOwnerOf(const QString &executionId) const;
    std::optional<platform::Timestamp> mediaStartedAt(const QString &executionId) const;


    // Tracking.
    void startListeningToReviewsCollection(const QString &executionId, const QString &toolName);
    void _upsertMediaToolPlaceholder(const QString &executionId, const QString &preview, const QString &status,
                                     const QString &toolName);
    void _handleMediaGenerationFailed(const QString &executionId, const QString &toolName,
                                      const std::optional<QString> &message);



    // Delivery, the ledger and the re-check.
    QCoro::Task<> _handleMediaGenerationComplete(QString executionId, QString toolName, Json data);
    QCoro::Task<bool> _tryResolveFromGeneratedMediaLedger(QString executionId, QString toolName);
    QCoro::Task<Json> _imageCardFromLedger(QString executionId);

    // event: a MediaGeneratedEvent.
    QCoro::Task<> _updateConversationWithMediaDirectly(QString conversationId, AnswerEngineEventPtr event);
    QCoro::Task<> _resubscribePendingMediaFromAllMessages(AgentChatConversation conversation);

    // Music and image takes.
    QSet<QString> musicTakesInFlight() const { return _musicTakesInFlight; }
    // ---- music library rows (musicsvc) ----
    QCoro::Task<> _settleMusicTakes(QString executionId, QList<Json> takes, std::optional<QString> coverUrl,
                                    std::optional<QString> description = std::nullopt,
                                    std::optional<QString> lyrics = std::nullopt,
                                    std::optional<QString> style = std::nullopt);
    // The card's context with the take's published ids.
    Json setMusicPublished(const std::optional<Json> &context, const QString &audioUrl, const QStringList &publishedIds);
    // The song card's publish, as QML hands it over.
    Q_INVOKABLE void recordMusicPublished(const QVariantMap &context, const QString &audioUrl,
                                          const QStringList &publishedIds);
    QCoro::Task<Json> addImageTake(QString aspectRatio, std::optional<Json> context, QString imageUrl, QString prompt,
                                   QStringList references);
    // A new take of the song on the card: its new context once the server wrote the take into
    // the stored message. Fails with ImageTakeException (a sentence for the person).
    QCoro::Task<Json> addMusicTake(std::optional<Json> context, QString audioUrl, QString lyrics, QString style,
                                   QString title);
    QCoro::Task<> _applyMediaContext(QString url, Json context, bool writeStored = true);
    static constexpr platform::Micros MusicTakeRequestTimeout{90'000'000};
    static constexpr platform::Micros MusicTakeWait{720'000'000};
    // Opens a screen by route (the music video's studio); tests record it.
    std::function<void(const QString &, const QVariantMap &)> openRoute;

private:
    // The turn's events with the execution's tool calls marked completed and its media event
    // appended (each changed event replaced, never edited in place).
    static EventList _withDeliveredMedia(EventList events, const QString &executionId, AnswerEngineEventPtr media);
    // The first finder of an execution's media (its process document, the re-check, the
    // ledger, a listener resumed after a reload) delivers it; false for every later one, which
    // would put the same card in the turn again.
    bool _claimMediaDelivery(const QString &executionId);
    // Predicates of the stream, the replay and the resumption.
    // Both false for an event that is not a tool call.
    static bool _isLikelyMediaToolCall(const AnswerEngineEvent &call);
    // The stream handler's media step for one event (tool calls, text, finished media).
    void _mediaOnStreamEvent(const AnswerEngineEvent &event);
    void _startMediaListenerFromTextIfNeeded(const QString &text);
    void _updateToolCallEventStatus(const QString &executionId, const QString &message);
    void _cancelMediaGenerationTracking(const QString &executionId);
    void _cleanupMediaGenerationListener(const QString &executionId);
    void _cancelAllMediaGenerationSubscriptions();
    // Sign-out: the person who left takes their executions, owners and draft handlers along.
    void _forgetMediaOfDepartedPerson();
    void _ensureMediaTimeoutWatchdogRunning();
    void _maybeStopMediaTimeoutWatchdog();
    void _checkForStaleMediaGenerations();
    QCoro::Task<> _timeOutUnlessLedgerKnows(QString executionId, QString toolName);
    platform::Timestamp _resolveInitialMediaStartTime(const QString &executionId) const;
    // Approval drafts of a video.
    void _startListeningToApprovalDrafts(const QString &executionId, const QString &toolName);
    void _openResolvedDraftListener(const QString &executionId);
    void _onApprovalDraftSnapshot(const QString &executionId, const QString &toolName, const QList<Json> &docs);
    // The generation-process document.
    void _startListeningToGenerationProcesses(const QString &executionId, const QString &toolName);
    QCoro::Task<> _settleFromLedgerWhenReachable(QString executionId, QString toolName);
    QCoro::Task<bool> _checkReviewsForCompletedVideo(QString executionId, QString toolName);
    static QCoro::Task<std::optional<Json>> _checkApprovalDraftForCompletedVideo(QString uid, QString executionId);
    QCoro::Task<bool> _patchExecutionEventInConversation(QString executionId, QString status,
                                                         std::optional<Json> mediaEvent = std::nullopt,
                                                         std::optional<QString> preview = std::nullopt);
    QCoro::Task<> _persistMediaToOwningTurn(QString executionId, Json storedMedia);
    QCoro::Task<> _resubscribeToPendingMediaGeneration(EventList events);
    static bool _isMusicToolName(const QString &toolName);
    static MusicTrack _agentMusicTrack(const QString &executionId, int index, const QString &url,
                                       const std::optional<QString> &title, const QString &name,
                                       const std::optional<QString> &cover, const std::optional<QString> &style,
                                       std::optional<double> seconds, const std::optional<QString> &musicId);
    QCoro::Task<std::optional<Json>> _getCurrentAvatarForMusicPlaceholder();
    QCoro::Task<> _syncMusicLibraryPlaceholder(QString executionId, QString toolName,
                                               std::optional<Json> processState = std::nullopt);
    void _markMusicPlaceholdersFailed(const QString &executionId, const QString &toolName, const QString &message);
signals:
    void pendingMediaGenerationsChanged();
    void musicTakesInFlightChanged();

private:
    QCoro::Task<> _onGenerationProcessMissing(QString executionId, QString toolName, std::shared_ptr<std::pair<bool, bool>> flags);
    QCoro::Task<> _onGenerationProcessSnapshot(QString executionId, QString toolName, Json data);
    QCoro::Task<> _onGenerationProcessError(QString executionId, QString toolName);
    QCoro::Task<Json> _addMusicTake(std::optional<Json> context, QString audioUrl, QString lyrics, QString style,
                                    QString title);
    void _setPendingMedia(QHash<QString, QString> pending);
    void _showMediaReady(const QString &mediaType, const QString &threadTitle);

    QHash<QString, QString> _pendingMediaGenerations;
    std::map<QString, platform::Subscription> _mediaSubscriptions;
    QHash<QString, QString> _mediaConversationIds;
    QHash<QString, platform::Timestamp> _mediaStartedAt;
    QHash<QString, platform::Timestamp> _lastMediaRecheckAt;
    QSet<QString> _mediaTimeoutChecks;
    QSet<QString> _deliveredMediaExecutions;
    // execution id -> handler of its approval-draft snapshots (the documents' data)
    QHash<QString, std::function<void(const QList<Json> &)>> _draftSnapshotHandlers;
    std::optional<platform::TimerHandle> _mediaTimeoutWatchdog;
    QSet<QString> _musicTakesInFlight;

    // ---- Action-required cards, usage reports and dictation ----

public:
    static constexpr platform::Micros RespondedHold{20'000'000};
    static constexpr int LiveActionRequiredLimit = 200;
    static constexpr platform::Micros ArRefreshAfterNewMedia{300'000};
    static constexpr platform::Micros ArRefreshAfterChange{2'000'000};
    static constexpr platform::Micros ArServerReadRecent{10'000'000};

    // Pending requests of the person, newest first; replaced only when something visible changed.
    const QList<ActionRequiredItem> &pendingActionRequired() const { return _pendingActionRequired; }
    // The same cards as rows for the views; a change touches only the cards it changes.
    platform::KeyedListModelBase *pendingActionRequiredModel();
    bool actionRequiredLoaded() const { return _actionRequiredLoaded; }
    bool actionRequiredListening() const { return _actionRequiredSub.isActive(); }
    std::optional<QString> actionRequiredListenerUid() const { return _arListenerUid; }
    bool arRefreshPending() const { return _arRefreshTimer.isActive(); }

    void primePendingActionRequiredFromCache();
    QCoro::Task<> loadPendingActionRequired();
    struct RespondOptions {
        std::optional<QString> facebookPageId;
        std::optional<QDateTime> scheduledTime;
        std::optional<QStringList> selectedPlatforms;
        std::optional<QString> subreddit;
        std::optional<QString> title;
    };
    // Hides the card for a while once the server took the answer; a failure reaches the caller.
    QCoro::Task<ActionRequiredResponse> respondToActionRequired(bool approve, std::optional<QString> decision,
                                                                std::optional<QString> description,
                                                                ActionRequiredItem item, RespondOptions options = {});
    // The same for an answer a sheet put together itself.
    QCoro::Task<ActionRequiredResponse> answerActionRequired(QString eventId, ActionRequiredService::RespondArgs args);
    // Event id -> an answer for that card is on its way (false once it settled, either way).
    QVariantMap respondingActionIds() const { return _respondingActionIds; }


    // Dictation into the composer.
    bool isRecording() const { return _isRecording; }
    DictationSession &dictation();
    // The engine dictation listens with; the platform's when none is set (before first use).
    void setSpeechEngine(std::shared_ptr<SpeechToText> engine) { _voiceStt = std::move(engine); }
    QCoro::Task<> toggleRecording();
    // The composer view's mic, recording light and cursor follow this controller's dictation.
    void bindComposerDictation(SearchAgentInputSource *input);
    std::optional<platform::Timestamp> dictationStartedAt() const { return _dictationStartedAt; }

    // Retrying a failed media generation: the prompt to offer for a new try, or none when the
    // media turned out finished or still in progress (then the card follows it again).
    QCoro::Task<std::optional<QString>> resolveRetryOrGetPrompt(QString executionId, QString toolName);
    static const QString MediaRetryChecking;

private:
    void _ensureActionRequiredListeners(const std::optional<QString> &uid);
    void _startActionRequiredListeners();
    void _stopActionRequiredListeners();
    void _applyFirestoreEventsSnapshot(const platform::cloud::QuerySnapshot &snapshot);
    bool _draftChangeAffectsVisibleCard(const platform::cloud::QuerySnapshot &snapshot) const;
    void _scheduleArRefresh(platform::Micros delay);
    void _markEventResponded(const QString &eventId);
    bool _isRecentlyResponded(const QString &eventId);
    void _pruneRespondedHolds();
    // Usage reports of the chat ("agent_chat_" + action).
    void _afterReplySaved();
    static void _trackChatUsage(const QString &action, const QString &threadId, const std::optional<QString> &query = std::nullopt,
                                std::optional<int> messageCount = std::nullopt);
    void setIsRecording(bool recording);
    QCoro::Task<> stopDictation();
    void requestToggleRecording();
    void discardDictation();
    void _trackDictationEnd();
    void _onDictationFatal(const QString &message);
signals:
    void pendingActionRequiredChanged();
    void isRecordingChanged();

private:
    void _publishActionRequired(QList<ActionRequiredItem> items);
    void _feedActivity() const;
    QList<ActionRequiredItem> _pendingActionRequired;
    platform::KeyedListModel<PendingActionRow> *_pendingActionRequiredModel = nullptr;
    QHash<QString, platform::Timestamp> _recentlyRespondedUntil;
    QVariantMap _respondingActionIds;
    QSet<QString> _liveActionRequiredIds;
    bool _actionRequiredLoaded = false;
    std::optional<platform::Timestamp> _arFetchedAt;
    platform::Subscription _actionRequiredSub, _pendingDraftsSub;
    std::optional<QString> _arListenerUid;
    bool _actionRequiredPrimed = false;
    bool _draftsPrimed = false;
    platform::TimerHandle _arRefreshTimer;
    std::shared_ptr<SpeechToText> _voiceStt;
    std::shared_ptr<DictationSession> _dictation;
    bool _isRecording = false;
    std::optional<platform::Timestamp> _dictationStartedAt;
};

} // namespace qh
