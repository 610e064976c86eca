/*
 * Takes what the user typed and either hands it to a turn already running, holds it, or starts a
 * new turn. submitQuery makes that choice, and runNewTurn adds the message to the thread, saves
 * it, writes the in-flight marker and reads the agent's events through readStream. Request ids tie
 * these steps together: after its waits a turn checks whether its id has been stopped. A shared
 * delivery flag lets a stop or a newer turn cut off the events of an older one. A turn that fails
 * to start gives its text back to the composer, and a network probe chooses the wording of the
 * error.
 */
#include <QDebug>
#include <QUrl>
#include "base/chat/thread_titles.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "features/main/controller/search_agent_controller.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/chunk_event.h"
#include "services/ai/done_event.h"
#include "services/ai/error_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/rate_limit_exception.h"
#include "services/chat/search_agent_service.h"
#include "services/chat/thread_documents.h"
#include "services/storage/host_lookup.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

// An error thrown while a turn is started, as text (and whether it is a rate limit).
struct SubmitError {
    QString text;
    bool rateLimit = false;
};

// Rethrows the stored exception to sort it by type. The rate limit handler comes first because
// handlers are tried in order and the general one could otherwise take it.
SubmitError submitErrorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RateLimitException &e) {
        return {QString::fromUtf8(e.what()), true};
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what()), false};
    } catch (...) {
        return {QStringLiteral("Unknown error"), false};
    }
}

// Catches rate and credit limits that arrive as plain text under another exception type. The codes
// and "Too Many Requests" must match exactly, while the two phrases match in either case.
bool submitLooksRateLimited(const QString &text) {
    const QString lower = text.toLower();
    return text.contains(QLatin1String("429")) || text.contains(QLatin1String("402")) ||
           text.contains(QLatin1String("Too Many Requests")) || lower.contains(QLatin1String("rate limit")) ||
           lower.contains(QLatin1String("insufficient credits"));
}

// Sets the image flag without looking at the list, so call it only with at least one attachment,
// as runNewTurn does.
Json submitAttachmentMetadata(const QList<ChatMediaAttachment> &attachments) {
    return Json{{"has_image_attachments", true}, {"attachment_count", attachments.size()}};
}

} // namespace

// ---- Routing ----

bool SearchAgentController::mayHoldForNextTurn(bool attachmentsPresent, bool threadOpen, bool busy) {
    // Together with mayQueueAsSteer this splits the busy case: with a thread open, attachments are
    // held and plain text is tried as a steer. With no thread open both are false and a new turn
    // starts.
    return busy && attachmentsPresent && threadOpen;
}

bool SearchAgentController::mayQueueAsSteer(bool attachmentsPresent, bool threadOpen, bool busy) {
    return busy && !attachmentsPresent && threadOpen;
}

bool SearchAgentController::typedWaitsForTurn(bool bannerRunShownNotStopping, bool localTurnLive) {
    return localTurnLive || bannerRunShownNotStopping;
}

// A message the running turn has accepted is never held or sent again, whatever the second flag
// says.
SearchAgentController::TypedRoute SearchAgentController::routeTypedWhileLive(bool steered, bool waits) {
    if (steered) return TypedRoute::Steer;
    return waits ? TypedRoute::Hold : TypedRoute::Send;
}

// Counts down from a fixed ceiling so that newer threads sort first as text: 1700000000000 gives
// chat_8299999999999 and one millisecond later gives chat_8299999999998. The padding to 13 digits
// keeps text order equal to number order.
QString SearchAgentController::newThreadId(qint64 epochMillis) {
    return QStringLiteral("chat_") + QString::number(9'999'999'999'999LL - epochMillis).rightJustified(13, QLatin1Char('0'));
}

void SearchAgentController::submit(const QString &text) {
    // The attachments are taken from the composer right away, so a second submit does not send
    // them again.
    const QList<ChatMediaAttachment> attachments = consumePendingImageAttachments();
    platform::fireAndForget(submitQuery(text.trimmed(), attachments), QStringLiteral("[SearchAgent] submit"));
}

void SearchAgentController::handleFollowUpQuestion(const QString &question) {
    if (question.isEmpty()) return;
    _composerText = question;
    emit updated();
    _clearAllResponses();
    platform::fireAndForget(submitQuery(question), QStringLiteral("[SearchAgent] follow-up"));
}

QCoro::Task<> SearchAgentController::submitQuery(QString text, QList<ChatMediaAttachment> mediaAttachments) {
    if (text.trimmed().isEmpty() && mediaAttachments.isEmpty()) co_return;
    QPointer<SearchAgentController> self(this);
    // A thread that is still opening has to finish first, or the message would be routed by the
    // thread that was open before. A failed opening is ignored and the message still goes out.
    if (_openingFuture && !_openingConversationId.value().isEmpty()) {
        auto opening = _openingFuture;
        try {
            co_await opening->wait();
        } catch (...) {
        }
        if (!self) co_return;
    }
    discardDictation();
    setCreditRefusal(std::nullopt);
    setTurnBrake(std::nullopt);

    const bool threadOpen = _currentConversation.has_value();
    const bool hasAttachments = !mediaAttachments.isEmpty();
    // In an idle thread, plain text first counts as the answer to a question that is still open in
    // its messages, and then no new turn is started. A message with attachments skips this.
    if (threadOpen && !_isLoading && !_isStreaming && !hasAttachments) {
        if (auto gate = pendingTypedGate(_currentConversation->messages)) {
            auto answering = answerTypedGate(text, *gate);
            co_await std::move(answering);
            co_return;
        }
    }
    if (threadOpen && !_isLoading && !_isStreaming && !hasAttachments && _sendToLoopRun(_currentConversation->id, text))
        co_return;
    // A turn that runs elsewhere and is only watched here also counts as busy.
    const bool busy = _isStreaming || _isLoading || _remoteTurnLive;
    // Reads the id of the open thread, so callers must know that one is open. The held message
    // keeps that id, which ties it to its thread even if another one is opened later.
    const auto keepForLater = [&](bool nextTurn, QList<ChatMediaAttachment> attachments) {
        QList<HeldMessage> held = _heldMessages;
        held.append(HeldMessage{text, std::move(attachments),
                                ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()), nextTurn});
        setHeldMessages(std::move(held));
        clearComposer();
        emit updated();
    };
    if (mayHoldForNextTurn(hasAttachments, threadOpen, busy)) {
        // Attachments cannot go along with a steer, which carries only text, so the whole message
        // is held.
        keepForLater(false, mediaAttachments);
        co_return;
    }
    if (mayQueueAsSteer(hasAttachments, threadOpen, busy)) {
        bool steered = false;
        const bool localLive = _isStreaming || _isLoading;
        if (localLive) {
            DesktopAgentService &agent = _desktopAgent();
            co_await agent.answerTypedReply(text);
            if (!self) co_return;
            steered = agent.steer(text);
        }
        // Read again after the waits above, since the open thread may have been closed or switched
        // meanwhile.
        const QString threadId = _currentConversation ? _currentConversation->id : QString();
        if (!steered) {
            const auto liveRow = liveRowFor(AgentRunsWatcher::instance().runs(), threadId);
            const QString target = stopTargetId(threadId, liveRow ? liveRow->conversationId : QString());
            const std::shared_ptr<SearchAgentService> service = _agentService;
            // The way to a turn that runs elsewhere, and the second try when the local agent did
            // not take the text.
            steered = co_await service->steerRunningTurn(target, text);
            if (!self) co_return;
        }
        const QString key = ThreadDocuments::conversationIdFor(threadId.trimmed());
        const auto banner = bannerRunFor(AgentRunsWatcher::instance().runs(), key, _notRunningRunIds());
        // Whether a turn is live is asked again here, because it may have ended while the steer
        // was tried. If the steer failed and nothing runs any more, the route is Send and the text
        // starts a turn below instead of waiting for one that is over.
        const bool localStillLive = _localTurnLive();
        switch (routeTypedWhileLive(steered, typedWaitsForTurn(banner && !banner->stopping, localStillLive))) {
        case TypedRoute::Hold:
            if (_currentConversation) keepForLater(heldForNextTurn(steered), {});
            // Without an open thread there is nowhere to hold the text, so it also stays in the
            // composer.
            co_return;
        case TypedRoute::Steer:
            appendPendingSteer(text);
            clearComposer();
            emit updated();
            co_return;
        case TypedRoute::Send: break;
        }
    }
    co_await runNewTurn(text, mediaAttachments);
}

// ---- A new turn ----

QCoro::Task<> SearchAgentController::runNewTurn(QString text, QList<ChatMediaAttachment> attachments) {
    QPointer<SearchAgentController> self(this);
    auto turn = std::make_shared<Turn>();
    turn->over = std::make_shared<platform::ResultSlot<void>>();
    // The id rises with each turn. Code that resumes after a wait compares it with
    // _activeRequestId to see whether this turn is still the current one.
    turn->requestId = ++_requestSequence;
    turn->text = text;
    turn->attachments = attachments;
    _activeRequestId = turn->requestId;
    // These name the server run of the turn before. Left in place, they would link an old run to
    // the new turn.
    _serverRunId.reset();
    _serverRunRequestId.reset();
    _stopLineState = QString();
    if (_currentConversation) {
        // Undoes the entries that sealing a stopped turn made, for both forms of the id.
        _recoveredThreads.remove(_currentConversation->id);
        _recoveredThreads.remove(ThreadDocuments::conversationIdFor(_currentConversation->id));
    }
    // The older stream must stop delivering before the fields are cleared, or its next event would
    // write into the new turn.
    co_await _cancelActiveSubscription();
    if (!self) co_return;
    _clearAllResponses();
    _errorMessage = QString();
    _isLoading = true;
    emit updated();
    clearComposer();
    if (_stoppedRequestIds.contains(turn->requestId)) {
        _endedRequestIds.insert(turn->requestId);
        co_return;
    }

    const QString owner = SignedInUser::uid();
    // Refused before the thread is touched, so no message is added that would have no owner.
    if (owner.isEmpty()) {
        setStreamError(std::make_shared<ErrorEvent>(QStringLiteral("Please sign in to start a conversation."), false));
        _isLoading = false;
        if (_activeRequestId == turn->requestId) _activeRequestId.reset();
        co_return;
    }

    const std::optional<Json> metadata =
        attachments.isEmpty() ? std::nullopt : std::optional<Json>(submitAttachmentMetadata(attachments));
    const std::optional<QList<ChatMediaAttachment>> messageAttachments =
        attachments.isEmpty() ? std::nullopt : std::optional<QList<ChatMediaAttachment>>(attachments);
    if (!_currentConversation) {
        // One timestamp serves the thread id, the message id and all the dates, so they agree with
        // each other.
        const platform::Timestamp now = platform::now();
        const QString threadId = newThreadId(now.millis());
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
        setCurrentConversation(thread);
        _ensureCurrentInHistory();
        _trackChatUsage(QStringLiteral("started"), threadId, text);
    } else {
        // Two messages created close together could end up with the same id, so the new one is
        // checked against the thread before it is added.
        const AgentChatMessage message = withUniqueId(
            *_currentConversation, AgentChatConversation::createMessage(text, _currentConversation->id, metadata,
                                                                        QStringLiteral("user"), messageAttachments));
        QList<AgentChatMessage> messages = _currentConversation->messages;
        messages.append(message);
        // copyWith keeps the other fields of the thread; only the update time and the messages are
        // replaced.
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
        _trackChatUsage(QStringLiteral("message_sent"), _currentConversation->id, text, int(messages.size()));
    }

    const QString threadId = _currentConversation->id;
    try {
        co_await AgentChatStorageService::saveConversation(*_currentConversation);
    } catch (const std::exception &e) {
        // A failed save is only logged. The message is still in the open thread, so the turn goes
        // on.
        qDebug().noquote() << "[SearchAgent] saving the message failed:" << e.what();
    }
    if (!self) co_return;
    // Written before the agent starts, so the thread is marked as in flight for as long as the
    // stream runs.
    co_await _saveInFlightMarker(threadId, text);
    if (!self) co_return;
    _attachInFlightConversationListener(threadId);

    _clearAllResponses();
    _errorMessage = QString();
    _currentQuery = text;
    _currentQueryAttachments = attachments;
    _responseText = QString();

    // The error is stored and handled after the try block because C++ does not allow co_await
    // inside a catch handler, and both the offline probe and endTurn have to be awaited.
    std::exception_ptr failure;
    try {
        const QString agentText =
            _buildQueryWithImageAttachmentContext(agentMessageText(text, !attachments.isEmpty()), attachments);
        // The saves above suspend, so a stop may have arrived since the turn began; in that case
        // the agent is not started.
        if (!_stoppedRequestIds.contains(turn->requestId)) co_await readStream(turn, agentText, attachments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // An error in a turn the user stopped is dropped, so it neither shows a message nor refills
    // the composer.
    if (failure && !_stoppedRequestIds.contains(turn->requestId)) {
        const SubmitError error = submitErrorOf(failure);
        const bool rateLimited = error.rateLimit || submitLooksRateLimited(error.text);
        bool offline = false;
        // A rate limit means that the server answered, so the network probe and its wait are
        // skipped.
        if (!rateLimited) {
            auto probing = offlineProbe();
            offline = co_await std::move(probing);
            if (!self) co_return;
        }
        _handleSubmitFailure(text, attachments, error.text, offline, rateLimited);
    }
    // Also reached after a failed or stopped start, so those turns are closed in the same way as
    // one that finished.
    co_await endTurn(turn);
}

QCoro::Task<> SearchAgentController::readStream(std::shared_ptr<Turn> turn, QString agentText,
                                                QList<ChatMediaAttachment> attachments) {
    DesktopAgentService &agent = _desktopAgent();
    const QString model = _takeModel(_selectedAiModel);
    agent.setModel(model.isEmpty() ? std::nullopt : std::optional<QString>(model));
    agent.setReasoningEffort(selectedReasoningEffort());
    // Needs an open thread; runNewTurn has made sure of one before it calls this.
    agent.setConversationId(ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()));
    _turnCancel = platform::CancellationToken::create();
    // The run id exists before the first wait in this method, so a stop during that wait can
    // already record it as stopped.
    _deskRunId = AgentRunStatus::mintRunId();
    _deskRunRequestId = turn->requestId;
    _watchDeskRunStop(*_deskRunId);

    QPointer<SearchAgentController> self(this);
    auto readingEarlier = _readEarlierForHistory();
    co_await std::move(readingEarlier);
    if (!self) co_return;

    DesktopAgentService::SubmitOptions options;
    options.runId = *_deskRunId;
    options.history = _providerHistory();
    options.postDraftIds = _postDraftIdsInConversation();
    for (const ChatMediaAttachment &a : attachments) options.attachments.append(a.toJson());
    options.typedByPerson = true;
    options.personWords = turn->text.trimmed();

    // The turn and _activeSubscription share this one flag. _cancelActiveSubscription sets it to
    // false through the second pointer, and the reading loop sees it through the first.
    turn->delivering = std::make_shared<bool>(true);
    _activeSubscription = turn->delivering;
    platform::fireAndForget(
        [](QPointer<SearchAgentController> self, std::shared_ptr<Turn> turn,
           QCoro::AsyncGenerator<AnswerEngineEventPtr> stream) -> QCoro::Task<> {
            // Delivers until the turn's done or error, a failure or the end of the stream;
            // a cancelled subscription stops delivering at once.
            const auto deliver = [&](const AnswerEngineEventPtr &e) {
                if (!self || !*turn->delivering) return false;
                self->_handleStreamEvent(e);
                return true;
            };
            const auto finish = [&] {
                *turn->delivering = false;
                // A newer turn may have installed its own flag, so the field is emptied only if it
                // still holds this one.
                if (self && self->_activeSubscription == turn->delivering) self->_activeSubscription.reset();
                // Lets the wait at the end of readStream go on. Each way out of this coroutine
                // must pass here once, or the turn would hang.
                turn->over->setValue({});
            };
            try {
                auto it = co_await stream.begin();
                while (it != stream.end()) {
                    const AnswerEngineEventPtr e = *it;
                    // The flag is looked at only when an event arrives. A cancelled turn therefore
                    // ends here with the next event, or when the generator itself ends or throws.
                    if (!deliver(e)) break;
                    if (e->as<DoneEvent>() || e->as<ErrorEvent>()) {
                        finish();
                        co_return;
                    }
                    co_await ++it;
                }
                // A stream that ends without a done or error event still gets one, so the turn is
                // closed for the handler. After a cancel, deliver refuses it.
                deliver(std::make_shared<DoneEvent>());
            } catch (const std::exception &error) {
                // A failure while reading becomes part of the reply, followed by a done event. It
                // does not reach runNewTurn as an exception, so text that has already arrived is
                // kept and the user's message is not taken back.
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
                                                 const QString &error, bool offline, bool rateLimited) {
    if (!text.isEmpty()) _composerText = text;
    // The attachments are merged with the ones now pending, so images added since the message was
    // sent are not lost.
    if (!attachments.isEmpty() && !_detachedToBackground) {
        const HeldMessage restored = restoredComposer(_pendingImageAttachments, QString(),
                                                      HeldMessage{text, attachments, QString(), false});
        setPendingImageAttachments(restored.mediaAttachments);
    }
    if (_currentConversation && !_currentConversation->messages.isEmpty()) {
        const AgentChatMessage &last = _currentConversation->messages.last();
        // The message is taken back only if it is still the last one and has the same text. Since
        // that text is in the composer again, leaving it in the thread would show it twice after a
        // resend.
        if (last.role == QLatin1String("user") && last.content == text) {
            // A copy of the thread with only its messages changed: its agent, surface and the
            // rest must reach the next save.
            QList<AgentChatMessage> messages = _currentConversation->messages;
            messages.removeLast();
            setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
        }
    }
    // Returns before the failed query is recorded, so _lastFailedQuery keeps its earlier value
    // after a rate limit.
    if (rateLimited) {
        setStreamError(std::make_shared<ErrorEvent>(QStringLiteral("Rate limits reached, please upgrade to continue chat."),
                                                    false));
        return;
    }
    const QString sentence = humanizeAgentError(error, offline);
    // A turn that was moved to the background shows no error here and leaves the retry fields
    // unchanged.
    if (_detachedToBackground) return;
    setStreamError(std::make_shared<ErrorEvent>(sentence, false));
    _errorMessage = sentence;
    _lastFailedQuery = text;
    _lastFailedAttachments = attachments;
}

// Does not cancel the agent's work, only the delivery of its events; _stopTurn cancels the token
// separately. With no active subscription it changes nothing, not even _isStreaming.
QCoro::Task<> SearchAgentController::_cancelActiveSubscription() {
    if (!_activeSubscription) co_return;
    *_activeSubscription = false;
    _activeSubscription.reset();
    _isStreaming = false;
}

void SearchAgentController::_clearAllResponses() {
    _resetStreamingState();
    setCurrentResponse(std::nullopt);
    setStreamingEvents({});
    _responseText = QString();
}

// ---- The in-flight marker ----

QString SearchAgentController::_inFlightPrefsKey(const QString &uid) { return QStringLiteral("agent_inflight_") + uid; }

Json SearchAgentController::readInFlightMarker(const QString &uid) {
    const auto raw = platform::prefs::Prefs::instance().getString(_inFlightPrefsKey(uid));
    if (!raw || raw->isEmpty()) return Json::object();
    // The last argument turns off parse exceptions. Broken text then gives a value that is not an
    // object, so a missing, empty or damaged marker reads as an empty one.
    const Json parsed = Json::parse(raw->toStdString(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

QCoro::Task<> SearchAgentController::_saveInFlightMarker(QString conversationId, QString query) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    Json marker = readInFlightMarker(uid);
    // The marker maps thread ids to entries, so several threads can be in flight for one account.
    // A new turn in the same thread replaces the entry of that thread.
    marker[conversationId.toStdString()] = Json{{"conversationId", conversationId.toStdString()},
                                                {"query", query.toStdString()},
                                                {"startedAt", platform::text::isoLocal(platform::now()).toStdString()}};
    platform::prefs::Prefs::instance().setString(_inFlightPrefsKey(uid), QString::fromStdString(marker.dump()));
}

QCoro::Task<> SearchAgentController::_clearInFlightMarker(std::optional<QString> conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    auto &prefs = platform::prefs::Prefs::instance();
    const QString key = _inFlightPrefsKey(uid);
    // No id means the markers of all threads for this account.
    if (!conversationId) {
        prefs.remove(key);
        co_return;
    }
    const auto raw = prefs.getString(key);
    if (!raw || raw->isEmpty()) co_return;
    Json marker = Json::parse(raw->toStdString(), nullptr, false);
    // A stored value that cannot be read as an object is removed whole, since no single entry can
    // be taken out of it.
    if (!marker.is_object()) {
        prefs.remove(key);
        co_return;
    }
    // The thread may be named in either form ("chat_…" or its stored "c_legacy_chat_…").
    std::vector<std::string> same;
    // The keys are collected first and erased afterwards, because erasing from the object during
    // the loop would invalidate its iterator.
    for (auto it = marker.begin(); it != marker.end(); ++it)
        if (isSameThread(QString::fromStdString(it.key()), *conversationId)) same.push_back(it.key());
    for (const std::string &k : same) marker.erase(k);
    // The setting is removed with its last entry, so no empty object stays behind.
    if (marker.empty()) prefs.remove(key);
    else prefs.setString(key, QString::fromStdString(marker.dump()));
}

// ---- Offline ----

QCoro::Task<bool> SearchAgentController::deviceOffline() {
    // A failed lookup and one that takes longer than three seconds both count as not resolved.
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
        // Resolving the server's name is enough to count as online, and the system's own network
        // state is then not asked.
        if (co_await reach) co_return false;
    }
    try {
        const bool online = co_await platform::withTimeout(StoragePrefs::isNetworkAvailable(), std::chrono::seconds(3));
        // Reached when the server name is missing or did not resolve. If the system still reports
        // a network, the device counts as online and the fault is taken to lie elsewhere.
        co_return !online;
    } catch (...) {
        // If the network state cannot be read in time either, the device counts as offline. With
        // both waits at their limit the answer takes about six seconds.
        co_return true;
    }
}

void SearchAgentController::_explainIfOffline() {
    const QString before = _errorMessage;
    // Nothing is started without an error to explain, when the offline sentence already shows, or
    // when no probe is set.
    if (before.isEmpty() || before == OfflineSentence || !offlineProbe) return;
    QPointer<SearchAgentController> self(this);
    platform::fireAndForget(
        [](QPointer<SearchAgentController> self, QString before, std::function<QCoro::Task<bool>()> probe) -> QCoro::Task<> {
            auto probing = probe();
            const bool offline = co_await std::move(probing);
            // The probe takes time, so the error must still be the one it was started for. A newer
            // message, or one cleared by a new turn, is left alone.
            if (!self || !offline || self->_errorMessage.value() != before) co_return;
            self->_errorMessage = OfflineSentence;
            if (self->_streamError) self->setStreamError(std::make_shared<ErrorEvent>(OfflineSentence, false));
            // The reply text is replaced only when it is exactly the old error message, so a real
            // partial answer is never overwritten.
            if (self->_streamingText.value() == before) {
                self->_streamingText = OfflineSentence;
                self->_responseText = OfflineSentence;
            }
        }(self, before, offlineProbe),
        QStringLiteral("[SearchAgent] offline check"));
}

} // namespace qh
