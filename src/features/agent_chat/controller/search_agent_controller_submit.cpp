/*
 * Takes what the person sends and decides whether it answers a gate, goes to a loop run, waits,
 * steers the turn in progress or starts a new turn. A new turn silences the previous stream, puts
 * the message in the thread, saves it, notes it as in flight and then reads the agent's stream,
 * whose events go to _handleStreamEvent. A failure puts the words back in the composer and takes
 * the message out of the thread. The request id ties this shared state to one turn. The controller
 * may be gone after a wait, so code that goes on using it checks a weak pointer first.
 */
#include <QDebug>
#include <QUrl>
#include "base/api/home_controller_port.h"
#include "base/chat/thread_titles.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/held_rules.h"
#include "features/agent_chat/controller/run_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/rate_limit_exception.h"
#include "services/chat/search_agent_service.h"
#include "services/chat/thread_documents.h"
#include "services/companion/desktop_companion.h"
#include "services/storage/host_lookup.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

// An error thrown while a turn is started, as text (and whether it is a rate limit).
struct SubmitError {
    QString text;
    bool rateLimit = false;
    // Set only for a RateLimitException; other errors carry no status.
    std::optional<int> status;
};

// Rethrowing is how the type of a stored exception is found. The pointer must not be null, which
// the caller checks.
SubmitError submitErrorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RateLimitException &e) {
        return {QString::fromUtf8(e.what()), true, e.statusCode()};
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what()), false, std::nullopt};
    } catch (...) {
        return {QStringLiteral("Unknown error"), false, std::nullopt};
    }
}

// Catches limits that arrive as plain text rather than as a RateLimitException: "HTTP 429" and
// "Rate Limit hit" both count, and so does a lack of credits.
bool submitLooksRateLimited(const QString &text) {
    const QString lower = text.toLower();
    return text.contains(QLatin1String("429")) || text.contains(QLatin1String("402")) ||
           text.contains(QLatin1String("Too Many Requests")) || lower.contains(QLatin1String("rate limit")) ||
           lower.contains(QLatin1String("insufficient credits"));
}

// Expects a list that isn't empty, since the image flag is set without looking; runNewTurn passes
// no metadata at all when there are no attachments.
Json submitAttachmentMetadata(const QList<ChatMediaAttachment> &attachments) {
    return Json{{"has_image_attachments", true}, {"attachment_count", attachments.size()}};
}

} // namespace

void SearchAgentController::submit(const QString &text) {
    // The attachments leave the composer before the submission starts, so a second send can't take
    // them again.
    const QList<ChatMediaAttachment> attachments = _composer->consumePendingImageAttachments();
    platform::fireAndForget(submitQuery(text.trimmed(), attachments), QStringLiteral("[SearchAgent] submit"));
}

void SearchAgentController::handleFollowUpQuestion(const QString &question) {
    if (question.isEmpty()) return;
    _composer->_composerText = question;
    emit updated();
    _clearAllResponses();
    platform::fireAndForget(submitQuery(question), QStringLiteral("[SearchAgent] follow-up"));
}

QCoro::Task<> SearchAgentController::submitInNewConversation(QString text) {
    // Checked before the new conversation is started, so blank text leaves the open thread alone.
    if (text.trimmed().isEmpty()) co_return;
    startNewConversation();
    auto submitting = submitQuery(std::move(text));
    co_await std::move(submitting);
}

// Each route that takes the words ends the method; what none of them takes reaches runNewTurn. The
// order matters, because a gate waiting for typed words must get them before they are treated as
// an ordinary message.
QCoro::Task<> SearchAgentController::submitQuery(QString text, QList<ChatMediaAttachment> mediaAttachments) {
    if (text.trimmed().isEmpty() && mediaAttachments.isEmpty()) co_return;
    // The person wrote: the companion may look in on them at its next tick.
    DesktopCompanion::instance().onSenseEvent(Json{{"kind", "message"}, {"detail", toStd(text)}});
    QPointer<SearchAgentController> self(this);
    // If a thread is still being opened, the checks below would read the wrong one, so this waits.
    // A failed opening is ignored, and the message goes on with whatever thread is current.
    if (_openingFuture && !_openingConversationId.value().isEmpty()) {
        auto opening = _openingFuture;
        try {
            co_await opening->wait();
        } catch (...) {
        }
        if (!self) co_return;
    }
    discardDictation();
    // Notices from the previous turn go now, even if these words end up held or used as a steer.
    setCreditRefusal(std::nullopt);
    setTurnBrake(std::nullopt);

    const bool threadOpen = _currentConversation.has_value();
    const bool hasAttachments = !mediaAttachments.isEmpty();
    // Only an idle thread lets typed words answer a gate, and attachments rule it out because the
    // answer is passed on as text alone.
    if (threadOpen && !_live->_isLoading && !_live->_isStreaming && !hasAttachments) {
        if (auto gate = pendingTypedGate(_currentConversation->messages)) {
            auto answering = answerTypedGate(text, *gate);
            co_await std::move(answering);
            co_return;
        }
    }
    if (threadOpen && !_live->_isLoading && !_live->_isStreaming && !hasAttachments && _sendToLoopRun(_currentConversation->id, text))
        co_return;
    // A turn running elsewhere makes the thread busy too, although localLive below counts only
    // this controller's own.
    const bool busy = _live->_isStreaming || _live->_isLoading || _remoteTurnLive;
    // Needs an open thread, since it reads the conversation's id. The steer route checks for one
    // again before calling it, because the thread may have been closed during its waits.
    const auto keepForLater = [&](bool nextTurn, QList<ChatMediaAttachment> attachments) {
        QList<HeldMessage> held = _heldMessages;
        held.append(HeldMessage{text, std::move(attachments),
                                ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()), nextTurn});
        setHeldMessages(std::move(held));
        clearComposer();
        emit updated();
    };
    if (held_rules::mayHoldForNextTurn(hasAttachments, threadOpen, busy)) {
        keepForLater(false, mediaAttachments);
        co_return;
    }
    if (held_rules::mayQueueAsSteer(hasAttachments, threadOpen, busy)) {
        bool steered = false;
        const bool localLive = _live->_isStreaming || _live->_isLoading;
        // A turn running here is offered the words first; the service is asked only if that turn
        // didn't take them.
        if (localLive) {
            DesktopAgentService &agent = _desktopAgent();
            co_await agent.answerTypedReply(text);
            if (!self) co_return;
            steered = agent.steer(text);
        }
        const QString threadId = _currentConversation ? _currentConversation->id : QString();
        if (!steered) {
            // The thread may be running under another id, so the live row's conversation id, or an
            // empty one if there is no row, helps choose the target.
            const auto liveRow = run_rules::liveRowFor(AgentRunsWatcher::instance().runs(), threadId);
            const QString target = run_rules::stopTargetId(threadId, liveRow ? liveRow->conversationId : QString());
            // The local pointer keeps the service alive through the wait, even if the controller
            // lets go of it.
            const std::shared_ptr<SearchAgentService> service = _agentService;
            steered = co_await service->steerRunningTurn(target, text);
            if (!self) co_return;
        }
        const QString key = ThreadDocuments::conversationIdFor(threadId.trimmed());
        // The run state is read again because the turn may have ended during the waits above. A
        // run that is already stopping doesn't count as one to wait for.
        const auto banner = run_rules::bannerRunFor(AgentRunsWatcher::instance().runs(), key, _notRunningRunIds());
        const bool localStillLive = _localTurnLive();
        switch (held_rules::routeTypedWhileLive(steered, held_rules::typedWaitsForTurn(banner && !banner->stopping, localStillLive))) {
        case held_rules::TypedRoute::Hold:
            if (_currentConversation) keepForLater(heldForNextTurn(steered), {});
            co_return;
        case held_rules::TypedRoute::Steer:
            appendPendingSteer(text);
            clearComposer();
            emit updated();
            co_return;
        // Leaves the switch and goes on to runNewTurn below.
        case held_rules::TypedRoute::Send: break;
        }
    }
    co_await runNewTurn(text, mediaAttachments);
}

// ---- A new turn ----

QCoro::Task<> SearchAgentController::runNewTurn(QString text, QList<ChatMediaAttachment> attachments) {
    QPointer<SearchAgentController> self(this);
    auto turn = std::make_shared<Turn>();
    turn->over = std::make_shared<platform::ResultSlot<void>>();
    // Ids only go up, so comparing one with _activeRequestId tells whether a newer turn has taken
    // over.
    turn->requestId = ++_requestSequence;
    turn->text = text;
    turn->attachments = attachments;
    _activeRequestId = turn->requestId;
    // These belong to the previous turn; the next RunStartedEvent fills them again.
    _serverRunId.reset();
    _serverRunRequestId.reset();
    _live->_stopLineState = QString();
    if (_currentConversation) {
        // Both forms of the id are removed, as the set may hold the thread under either.
        _recoveredThreads.remove(_currentConversation->id);
        _recoveredThreads.remove(ThreadDocuments::conversationIdFor(_currentConversation->id));
    }
    // The old stream must stop delivering before the state is cleared, or a late event would write
    // into the new turn.
    co_await _cancelActiveSubscription();
    if (!self) co_return;
    _clearAllResponses();
    _errorMessage = QString();
    _live->_isLoading = true;
    emit updated();
    clearComposer();
    // A stop may arrive during the wait above. The turn then ends before its message enters the
    // thread.
    if (_stoppedRequestIds.contains(turn->requestId)) {
        _endedRequestIds.insert(turn->requestId);
        co_return;
    }

    // A thread belongs to the person as the avatar they are acting as, when the home screen knows one.
    const auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
    // Without a signed-in user the owner is empty and the turn is refused below; with one, the
    // home screen's combined id is used if there is a home screen, else the plain uid.
    const QString owner = SignedInUser::uid().isEmpty() ? QString() : home ? home->getCombinedUserId() : SignedInUser::uid();
    if (owner.isEmpty()) {
        _live->setStreamError(std::make_shared<ErrorEvent>(QStringLiteral("Please sign in to start a conversation."), false));
        _live->_isLoading = false;
        // Released only if it is still this turn's, so a newer request keeps its place.
        if (_activeRequestId == turn->requestId) _activeRequestId.reset();
        co_return;
    }

    // Without attachments the fields stay unset instead of holding empty lists.
    const std::optional<Json> metadata =
        attachments.isEmpty() ? std::nullopt : std::optional<Json>(submitAttachmentMetadata(attachments));
    const std::optional<QList<ChatMediaAttachment>> messageAttachments =
        attachments.isEmpty() ? std::nullopt : std::optional<QList<ChatMediaAttachment>>(attachments);
    if (!_currentConversation) {
        // One reading of the clock serves the thread id, the message id and all the times. At 5000
        // ms the message id is the thread id followed by "_msg_5000".
        const platform::Timestamp now = AppCloud::agreedNow();
        const QString threadId = thread_rules::newThreadId(now.millis());
        AgentChatMessage first;
        first.id = threadId + QStringLiteral("_msg_") + QString::number(now.millis());
        first.role = QStringLiteral("user");
        first.content = text;
        first.timestamp = now;
        first.metadata = metadata;
        first.mediaAttachments = messageAttachments;
        AgentChatConversation thread;
        thread.id = threadId;
        thread.title = AgentChatConversation::titleFor(text, messageAttachments);
        thread.createdAt = now;
        thread.updatedAt = now;
        thread.messages = {first};
        thread.userId = owner;
        _turnPromptId = first.id;
        setCurrentConversation(thread);
        _ensureCurrentInHistory();
        _trackChatUsage(QStringLiteral("started"), threadId, text);
    } else {
        // The id is made unique within the thread, because _turnPromptId must point to one
        // message.
        const AgentChatMessage message = withUniqueId(
            *_currentConversation, AgentChatConversation::createMessage(text, _currentConversation->id, metadata,
                                                                        QStringLiteral("user"), messageAttachments));
        QList<AgentChatMessage> messages = _currentConversation->messages;
        messages.append(message);
        _turnPromptId = message.id;
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
        _trackChatUsage(QStringLiteral("message_sent"), _currentConversation->id, text, int(messages.size()));
    }

    // Copied now, since another thread may be opened during the waits that follow.
    const QString threadId = _currentConversation->id;
    try {
        co_await AgentChatStorageService::saveConversation(*_currentConversation);
    } catch (const std::exception &e) {
        // A failed save is only logged: the message is in the open thread, and the turn goes on.
        qDebug().noquote() << "[SearchAgent] saving the message failed:" << e.what();
    }
    if (!self) co_return;
    co_await _saveInFlightMarker(threadId, text);
    if (!self) co_return;
    _attachInFlightConversationListener(threadId);

    // Cleared a second time, as other code may have run during the waits since the first.
    _clearAllResponses();
    _errorMessage = QString();
    _live->_currentQuery = text;
    _currentQueryAttachments = attachments;
    _live->_responseText = QString();

    // The exception is kept and handled after the try block, because C++ doesn't allow co_await
    // inside a catch handler, and both the offline check and endTurn have to be awaited.
    std::exception_ptr failure;
    try {
        const QString agentText =
            ComposerState::buildQueryWithImageAttachmentContext(agentMessageText(text, !attachments.isEmpty()), attachments);
        // A request stopped by now skips the stream but still passes through endTurn.
        if (!_stoppedRequestIds.contains(turn->requestId)) co_await readStream(turn, agentText, attachments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // An error that follows a stop isn't shown, and the words aren't put back.
    if (failure && !_stoppedRequestIds.contains(turn->requestId)) {
        const SubmitError error = submitErrorOf(failure);
        const bool rateLimited = error.rateLimit || submitLooksRateLimited(error.text);
        bool offline = false;
        // A rate limit is an answer in itself, so the network isn't probed for it.
        if (!rateLimited) {
            auto probing = offlineProbe();
            offline = co_await std::move(probing);
            if (!self) co_return;
        }
        _handleSubmitFailure(text, attachments, error.text, offline, rateLimited, error.status);
    }
    co_await endTurn(turn);
}

QCoro::Task<> SearchAgentController::readStream(std::shared_ptr<Turn> turn, QString agentText,
                                                QList<ChatMediaAttachment> attachments) {
    DesktopAgentService &agent = _desktopAgent();
    // The model and effort are read before the wait below, so a change of settings during it
    // doesn't affect this turn. Taking the model also uses up a choice made for one turn.
    const QString model = _takeModel(_settings->selectedAiModel());
    const std::optional<QString> effort = _settings->selectedReasoningEffort();
    const QString conversationId = ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed());
    _turnCancel = platform::CancellationToken::create();
    _deskRunId = AgentRunStatus::mintRunId();
    _deskRunRequestId = turn->requestId;
    _watchDeskRunStop(*_deskRunId);

    QPointer<SearchAgentController> self(this);
    // The earlier messages have to be read in before _providerHistory builds the history from
    // them.
    auto readingEarlier = _readEarlierForHistory();
    co_await std::move(readingEarlier);
    if (!self) co_return;

    DesktopAgentService::SubmitOptions options;
    options.runId = *_deskRunId;
    options.history = _providerHistory();
    options.postDraftIds = _postDraftIdsInConversation();
    for (const ChatMediaAttachment &a : attachments) options.attachments.append(a.toJson());
    options.typedByPerson = true;
    // The person's own words are passed apart from agentText, which may also carry text about the
    // attachments.
    options.personWords = turn->text.trimmed();
    options.model = model;
    options.reasoningEffort = effort;
    options.context = options.context.withConversationId(conversationId);

    // This flag is shared by the turn, the reader and _activeSubscription. Setting it to false
    // through one of them silences the stream for all.
    turn->delivering = std::make_shared<bool>(true);
    _activeSubscription = turn->delivering;
    // The lambda takes its values as parameters because a coroutine copies those into its own
    // frame. Captures would live in the lambda object, which is destroyed at the end of this
    // statement while the reader is still running.
    platform::fireAndForget(
        [](QPointer<SearchAgentController> self, std::shared_ptr<Turn> turn,
           QCoro::AsyncGenerator<AnswerEngineEventPtr> stream) -> QCoro::Task<> {
            // Delivers until the turn's done or error, a failure or the end of the stream;
            // a cancelled subscription stops delivering at once.
            const auto deliver = [&](const AnswerEngineEventPtr &e) {
                // False means that the controller is gone or the turn was cancelled, and it makes
                // the loop stop reading.
                if (!self || !*turn->delivering) return false;
                self->_handleStreamEvent(e);
                return true;
            };
            const auto finish = [&] {
                *turn->delivering = false;
                // By now a newer turn may have put its own flag here, and that one must stay.
                if (self && self->_activeSubscription == turn->delivering) self->_activeSubscription.reset();
                // Wakes the wait at the end of readStream, which lasts until this value is set.
                turn->over->setValue({});
            };
            try {
                auto it = co_await stream.begin();
                while (it != stream.end()) {
                    const AnswerEngineEventPtr e = *it;
                    if (!deliver(e)) break;
                    // A done or error closes the turn at once; whatever the stream might still
                    // send isn't read.
                    if (e->as<DoneEvent>() || e->as<ErrorEvent>()) {
                        finish();
                        co_return;
                    }
                    co_await ++it;
                }
                // A stream that ends without a done gets one here, so the closing steps still run.
                // After a cancel the loop also ends here, but deliver then refuses the event.
                deliver(std::make_shared<DoneEvent>());
            } catch (const std::exception &error) {
                // A failure in mid-stream becomes answer text followed by a done. The words
                // already received stay, and the turn closes as done, not as an error.
                auto chunk = std::make_shared<ChunkEvent>();
                chunk->text = QStringLiteral("The agent stopped: ") + QString::fromUtf8(error.what());
                deliver(chunk);
                deliver(std::make_shared<DoneEvent>());
            }
            finish();
        }(QPointer<SearchAgentController>(this), turn,
          agent.submit(_turnCancel, agentText, std::move(options))),
        QStringLiteral("[SearchAgent] stream"));
    auto over = turn->over;
    co_await over->wait();
}

void SearchAgentController::_handleSubmitFailure(const QString &text, const QList<ChatMediaAttachment> &attachments,
                                                 const QString &error, bool offline, bool rateLimited,
                                                 std::optional<int> httpStatus) {
    // Puts the words back so that they can be sent again; this happens for a turn in the
    // background too, while attachments are left out there.
    if (!text.isEmpty()) _composer->_composerText = text;
    if (!attachments.isEmpty() && !_detachedToBackground) {
        // The images now in the composer are passed in along with the failed ones, and the result
        // replaces the composer's list.
        const HeldMessage restored = held_rules::restoredComposer(_composer->_pendingImageAttachments, QString(),
                                                      HeldMessage{text, attachments, QString(), false});
        _composer->setPendingImageAttachments(restored.mediaAttachments);
    }
    if (_currentConversation && !_currentConversation->messages.isEmpty()) {
        const AgentChatMessage &last = _currentConversation->messages.last();
        // Removes the message only if it is still the last one and has the same words, so a later
        // message or a reply isn't lost.
        if (last.role == QLatin1String("user") && last.content == text) {
            // A copy of the thread with only its messages changed: its agent, surface and the
            // rest must reach the next save.
            QList<AgentChatMessage> messages = _currentConversation->messages;
            messages.removeLast();
            setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
        }
    }
    if (rateLimited) {
        // The fixed sentence ends the handling here: _errorMessage and the last failed query
        // aren't touched.
        _live->setStreamError(std::make_shared<ErrorEvent>(QStringLiteral("Rate limits reached, please upgrade to continue chat."),
                                                    false));
        return;
    }
    const QString sentence = turn_rules::humanizeAgentError(error, offline, httpStatus);
    // Composer and thread are restored by this point; a turn in the background skips just the
    // display of the error.
    if (_detachedToBackground) return;
    auto shown = std::make_shared<ErrorEvent>(sentence, false);
    shown->httpStatus = httpStatus;
    _live->setStreamError(shown);
    _errorMessage = sentence;
    _lastFailedQuery = text;
    _lastFailedAttachments = attachments;
}

QCoro::Task<> SearchAgentController::_cancelActiveSubscription() {
    if (!_activeSubscription) co_return;
    *_activeSubscription = false;
    // Lets go of this reference only. The reader holds the flag through its turn and finds it
    // false at the next event.
    _activeSubscription.reset();
    _live->_isStreaming = false;
}

void SearchAgentController::_clearAllResponses() {
    // The reset has to come first: its flush can publish a live reasoning step, which the emptied
    // event list then removes.
    _resetStreamingState();
    _live->setCurrentResponse(std::nullopt);
    _live->setStreamingEvents({});
    _live->_responseText = QString();
}

// ---- The in-flight marker ----

QCoro::Task<> SearchAgentController::_saveInFlightMarker(QString conversationId, QString query) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    // The stored entries are read and one is set, so those of other threads stay. A second message
    // in the same thread replaces its entry with the new query and time.
    Json marker = thread_rules::readInFlightMarker(uid);
    marker[conversationId.toStdString()] = Json{{"conversationId", conversationId.toStdString()},
                                                {"query", query.toStdString()},
                                                {"startedAt", platform::text::isoLocal(platform::now()).toStdString()}};
    platform::prefs::Prefs::instance().setString(thread_rules::inFlightPrefsKey(uid), QString::fromStdString(marker.dump()));
}

QCoro::Task<> SearchAgentController::_clearInFlightMarker(std::optional<QString> conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    auto &prefs = platform::prefs::Prefs::instance();
    const QString key = thread_rules::inFlightPrefsKey(uid);
    // Without an id the entries of all this user's threads go.
    if (!conversationId) {
        prefs.remove(key);
        co_return;
    }
    const auto raw = prefs.getString(key);
    if (!raw || raw->isEmpty()) co_return;
    // With exceptions turned off, broken text gives a value that isn't an object, and the branch
    // below then removes it from the prefs.
    Json marker = Json::parse(raw->toStdString(), nullptr, false);
    if (!marker.is_object()) {
        prefs.remove(key);
        co_return;
    }
    // The thread may be named in either form ("chat_…" or its stored "c_legacy_chat_…").
    std::vector<std::string> same;
    // Matching keys are collected first and erased afterwards, because erasing inside the loop
    // would invalidate its iterator.
    for (auto it = marker.begin(); it != marker.end(); ++it)
        if (thread_rules::isSameThread(QString::fromStdString(it.key()), *conversationId)) same.push_back(it.key());
    for (const std::string &k : same) marker.erase(k);
    // When no thread is left the key itself goes, instead of an empty object being stored.
    if (marker.empty()) prefs.remove(key);
    else prefs.setString(key, QString::fromStdString(marker.dump()));
}

// ---- Offline ----

QCoro::Task<bool> SearchAgentController::deviceOffline() {
    const auto resolves = [](QString host) -> QCoro::Task<bool> {
        try {
            const QList<QHostAddress> found =
                co_await platform::withTimeout(HostLookup::current().lookup(host), std::chrono::seconds(3));
            co_return !found.isEmpty();
        } catch (...) {
            co_return false;
        }
    };
    const QString serverHost = QUrl(EnvConfig::serverOrigin()).host();
    if (!serverHost.isEmpty()) {
        auto reach = resolves(serverHost);
        // One address found is proof enough, so the second check is skipped.
        if (co_await reach) co_return false;
    }
    try {
        const bool online = co_await platform::withTimeout(StoragePrefs::isNetworkAvailable(), std::chrono::seconds(3));
        co_return !online;
    } catch (...) {
        // If the second check fails as well, nothing speaks for a connection.
        co_return true;
    }
}

void SearchAgentController::_explainIfOffline() {
    const QString before = _errorMessage;
    // There is nothing to explain without an error, with the offline sentence already shown, or
    // without a probe to ask.
    if (before.isEmpty() || before == turn_rules::OfflineSentence || !offlineProbe) return;
    QPointer<SearchAgentController> self(this);
    platform::fireAndForget(
        [](QPointer<SearchAgentController> self, QString before, std::function<QCoro::Task<bool>()> probe) -> QCoro::Task<> {
            auto probing = probe();
            const bool offline = co_await std::move(probing);
            // The probe takes time, and a new turn may have cleared or changed the error
            // meanwhile. Its result is used only if the same sentence is still there.
            if (!self || !offline || self->_errorMessage.value() != before) co_return;
            self->_errorMessage = turn_rules::OfflineSentence;
            if (self->_live->_streamError) self->_live->setStreamError(std::make_shared<ErrorEvent>(turn_rules::OfflineSentence, false));
            // The text is replaced only where it is the error sentence itself, so a partly
            // streamed answer stays.
            if (self->_live->_streamingText.value() == before) {
                self->_live->_streamingText = turn_rules::OfflineSentence;
                self->_live->_responseText = turn_rules::OfflineSentence;
            }
        }(self, before, offlineProbe),
        QStringLiteral("[SearchAgent] offline check"));
}

// A model chosen for the next turn alone wins over the chat's choice, once.
QString SearchAgentController::_takeModel(const QString &selected) {
    // The exchange empties the choice as it reads it. With "b" chosen once and "a" selected, the
    // first call returns "b" and the next "a"; an empty choice is used up too and gives "a".
    std::optional<QString> once = std::exchange(_nextTurnModel, std::nullopt);
    if (once && !once->isEmpty()) return *once;
    return selected;
}

} // namespace qh
