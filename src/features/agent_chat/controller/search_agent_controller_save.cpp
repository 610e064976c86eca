/*
 * Finishes an agent turn and gets its reply into the conversation and the store. endTurn() is the
 * hub: it closes the run bookkeeping, then takes the steered, the stopped or the ordinary path.
 * The ordinary path folds the live text and events into one assistant message, saves the
 * conversation, and removes the in-flight marker and the streaming progress. The live state
 * (_live), _currentConversation and the sets of request ids are shared by these steps, and any
 * co_await can let another turn or thread take them over, so ownership is checked again after
 * waiting. The remaining code replays stored events back into the live state.
 */
#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/search_agent_replay.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/os/free_memory.h"
#include "platform/time/clock.h"
#include "platform/text/text_forms.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/stored_event_list.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/notification/notification_service.h"

namespace qh {

// ---- The end of a turn ----

QCoro::Task<> SearchAgentController::endTurn(std::shared_ptr<Turn> turn) {
    // Guards the member accesses after each co_await below: the controller may be destroyed while
    // a save is waiting, and then the coroutine has to return without touching its fields.
    QPointer<SearchAgentController> self(this);
    const qint64 id = turn->requestId;
    // Marked before the first co_await. _stopTurn() looks in this set and backs out when the id is
    // there, so a stop pressed during the saves below does not process the same turn a second
    // time.
    _endedRequestIds.insert(id);
    // Both answers are taken once, here, and used to the end of the method. The sets themselves
    // change later: the stopped path removes the id from them before it saves.
    const bool stopped = _stoppedRequestIds.contains(id);
    const bool signalled = _stopSignalRequestIds.contains(id);
    if (_deskRunRequestId == id) _endDeskRunWatch();
    if (stopped || signalled) _recoverUndeliveredSteers(true);
    else _sendUndeliveredSteersNext();

    // The id is copied now because the awaits below may return with another thread open. The later
    // steps finish this thread, not whichever one is shown by then.
    const QString openId = _currentConversation ? _currentConversation->id : QString();
    _doneRequestIds.remove(id);

    // The runs of this turn have ended: banners stop showing it, its live-run document goes.
    noteTurnEnded(_endedRunIds, _deskRunRequestId == id ? _deskRunId : std::nullopt,
                  _serverRunRequestId == id ? _serverRunId : std::nullopt);
    if (!openId.isEmpty()) _noteChatTurnEnded(openId);
    finishRunStatus();
    _streamingConversationId.reset();
    _streamingOwnerRequestId.reset();
    _runStatusPublishing = false;
    // The cloud conversation id may already belong to a newer turn. It is dropped only when no
    // turn is active or the active one is this one.
    if (!_activeRequestId || _activeRequestId == id) _cloudTurnConversationId.reset();

    // Resets the active id only while it is still this turn's. If turn 7 is ending and turn 8 has
    // begun, the 8 stays, and ownsLive() then answers false for turn 7.
    const auto clearActive = [&] {
        if (_activeRequestId == id) _activeRequestId.reset();
    };
    // The person may have left for a new chat and started another turn while this one ended:
    // the live turn is then that one's.
    const auto ownsLive = [&] { return !_activeRequestId || *_activeRequestId == id; };

    // A steered turn ends without an assistant message or a save from this method. The stop test
    // comes first, so a turn that was both steered and stopped takes the stopped path and has its
    // partial reply saved.
    if (!stopped && _steeredRequestIds.remove(id)) {
        clearActive();
        if (ownsLive()) {
            _live->_isLoading = false;
            _live->_isStreaming = false;
        }
        if (!openId.isEmpty()) co_await _finishInFlightConversation(openId);
        if (self) emit updated();
        co_return;
    }
    if (stopped || signalled) {
        clearActive();
        _stoppedRequestIds.remove(id);
        _stopSignalRequestIds.remove(id);
        if (ownsLive()) {
            _live->_isLoading = false;
            _live->_isStreaming = false;
        }
        // Does nothing when _stopTurn() has already sealed this request, since both go through
        // _sealedStopRequestIds. Whichever of the two arrives first seals and saves the partial
        // reply.
        co_await _saveStoppedTurn(id);
        if (!self) co_return;
        if (!openId.isEmpty()) co_await _finishInFlightConversation(openId);
        if (!self) co_return;
        // Only the "stopping" text is cleared. An "unreached" line stays until its own timer
        // removes it.
        if (ownsLive() && _live->_stopLineState.value() == QLatin1String("stopping")) _live->_stopLineState = QString();
        emit updated();
        co_return;
    }

    // Left for a new chat whose turn has begun: the leaving kept this reply.
    if (!ownsLive()) co_return;
    const bool errored = _live->_streamError != nullptr;
    // With no text at all, the error itself becomes the reply, so the thread shows why the turn
    // failed. The stored error message wins; one made only of spaces trims to empty and falls back
    // to the humanized stream error. A detached turn is left blank instead.
    if (errored && _live->_streamingText.value().trimmed().isEmpty() && !_detachedToBackground) {
        QString reply = _errorMessage.value().trimmed();
        if (reply.isEmpty())
            reply = turn_rules::humanizeAgentError(_live->_streamError->message, false, _live->_streamError->httpStatus,
                                                       _live->_streamError->failureCode);
        _live->_streamingText = reply;
        _live->_responseText = reply;
    }
    // Must come after the error text is filled in, because the message is built from replyText(),
    // and before updated(), so that listeners find the finished message in the conversation.
    _ensureAssistantMessage();
    emit updated();
    const bool blank = _live->_streamingText.value().trimmed().isEmpty();
    bool saved = false;
    // A detached turn that brought no text is not saved from here. The flag saved stays false, and
    // the same condition is handed to mayClearProgress() further down.
    if (!(_detachedToBackground && blank)) {
        saved = co_await _saveConversationAfterResponse();
        if (!self) co_return;
    }
    if (_detachedToBackground) _announceTurnIfStillAway();
    // A thread left meanwhile was finished by the leaving.
    if (!errored && _currentConversation && _currentConversation->id == openId) {
        const QString thread = openId;
        co_await _finishInFlightConversation(thread);
        if (!self) co_return;
        const QString uid = SignedInUser::uid();
        if (turn_rules::mayClearProgress(saved, _detachedToBackground && blank) && !uid.isEmpty()) {
            // The reply is stored whole: a progress write still waiting would put the mirror back
            // after it is cleared (and hold a copy of the reply's head and events).
            _stopProgressFlush();
            try {
                co_await ThreadEdits::clearStreamingProgress(thread, uid);
            } catch (const std::exception &e) {
                qDebug().noquote() << "[SearchAgent] clearing the progress failed:" << e.what();
            }
            if (!self) co_return;
        }
    }
    if (ownsLive()) _live->_isLoading = false;
    emit updated();
    // Released only after the saves. While they were waiting, the active id still named this turn,
    // which is how ownsLive() could tell it from one started meanwhile.
    clearActive();
    _detachedToBackground = false;
    // A very long reply left tens of megabytes of freed copies (its pieces, the saves' and the
    // views' temporaries) between blocks that stay; once the page has redrawn, they go back.
    if (replyText().size() >= kLongReplyChars)
        platform::Clock::current().singleShot(std::chrono::seconds(1), [] { platform::returnFreeHeapPages(); });
}

// ---- The assistant message ----

QString SearchAgentController::replyText() const {
    // The order matters: the streamed text wins, then the response text, then the answer of the
    // parsed response. Sealing a stopped turn therefore writes both live texts, so that neither
    // can bring back the unsealed version.
    if (!_live->_streamingText.value().isEmpty()) return _live->_streamingText;
    if (!_live->_responseText.value().isEmpty()) return _live->_responseText;
    return _live->_currentResponse ? _live->_currentResponse->answer : QString();
}

// Spreads the converted JSON array into a list with one entry per event. A result that is not an
// array gives an empty list rather than an error.
QList<Json> SearchAgentController::_convertEventsToJsonFormat(const EventList &events, const QString &reply) const {
    const Json list = StoredEventList::convertEventsToJson(events, reply);
    QList<Json> out;
    if (list.is_array())
        for (const Json &e : list) out.append(e);
    return out;
}

namespace {

// The sources come in groups and are flattened into one array, so groups of 2 and 3 sources are
// stored as 5 entries and the grouping is lost. Without a response there is no metadata at all,
// which differs from an object holding three empty arrays.
std::optional<Json> saveMetadataOf(const std::optional<SearchAgentResponse> &response) {
    if (!response) return std::nullopt;
    Json sources = Json::array();
    for (const auto &group : response->sources)
        for (const Source &s : group) sources.push_back(s.toJson());
    Json images = Json::array();
    for (const ImageResult &i : response->images) images.push_back(i.toJson());
    Json followUps = Json::array();
    for (const QString &q : response->followUpQuestions) followUps.push_back(q.toStdString());
    return Json{{"sources", sources}, {"images", images}, {"followUpQuestions", followUps}};
}

} // namespace

// Writes the live reply into the open conversation in memory; storing it is left to the caller. It
// can be called repeatedly: endTurn() and the save both call it, and the second call finds the
// message in place and changes nothing when text and event count are the same.
void SearchAgentController::_ensureAssistantMessage() {
    if (!_currentConversation) return;
    const QString reply = replyText();
    if (reply.isEmpty() && _live->_streamingEvents.isEmpty()) return;
    // No live events gives nullopt, not an empty list. The replacement below then leaves the
    // events that the message already holds alone.
    const std::optional<QList<Json>> stored = _live->_streamingEvents.isEmpty()
                                                  ? std::nullopt
                                                  : std::optional<QList<Json>>(_convertEventsToJsonFormat(_live->_streamingEvents, reply));
    QList<AgentChatMessage> messages = _currentConversation->messages;
    // The turn's own reply: the one that answers its prompt; without a known prompt, the last
    // message when it is the agent's. Another computer's reply is never written over.
    const thread_rules::ReplyPlace place = thread_rules::replyPlaceFor(messages, _turnPromptId);
    // Ties the reply to its prompt, so that the reply can be matched by id rather than by
    // position. The metadata passes through unchanged when the prompt is unknown or not among the
    // messages; otherwise an object is created if there was none.
    const auto withPrompt = [&](std::optional<Json> metadata) {
        if (_turnPromptId.isEmpty() || place.promptAt < 0) return metadata;
        Json m = metadata && metadata->is_object() ? *metadata : Json::object();
        m["replyToClientId"] = _turnPromptId.toStdString();
        return std::optional<Json>(m);
    };
    // No reply to this prompt exists yet, so one is inserted at insertAt, which need not be the
    // end of the list. The sender is the active agent profile, or absent when there is none.
    if (place.replyAt < 0) {
        std::optional<QString> sender;
        if (const auto profile = AgentRegistry::instance().active(); profile && !profile->id.isEmpty()) sender = profile->id;
        AgentChatMessage message = withUniqueId(
            *_currentConversation,
            AgentChatConversation::createMessage(reply, _currentConversation->id, withPrompt(saveMetadataOf(_live->_currentResponse)),
                                                 QStringLiteral("assistant"), std::nullopt, sender));
        message.streamingEvents = stored;
        messages.insert(place.insertAt, message);
    } else {
        const AgentChatMessage &last = messages.at(place.replyAt);
        const qsizetype held = last.streamingEvents ? last.streamingEvents->size() : 0;
        // An empty live reply never counts as a change, so it cannot blank stored text. Events are
        // compared by number: 12 held against 14 live replaces them.
        const bool textChanged = !reply.isEmpty() && reply != last.content;
        const bool eventsChanged = stored && stored->size() != held;
        // Leaving here also keeps the conversation's time as it was; the copyWith() at the end
        // stamps it with the current time.
        if (!textChanged && !eventsChanged) return;
        // A copy of the old message: its attachments, tool calls, sources and sender stay.
        AgentChatMessage replaced = last;
        if (!reply.isEmpty()) replaced.content = reply;
        // Metadata is rebuilt only from a parsed response. Without one the old metadata stays,
        // including the sources it holds.
        if (_live->_currentResponse) replaced.metadata = withPrompt(saveMetadataOf(_live->_currentResponse));
        if (stored) replaced.streamingEvents = stored;
        messages[place.replyAt] = replaced;
    }
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
}

// Returns true when the store holds the reply, whether this call wrote it or found it there. It
// returns false when no conversation is open, another thread was opened during the read, the save
// failed or something threw. Callers use the result to decide whether the streaming progress may
// be cleared.
QCoro::Task<bool> SearchAgentController::_saveConversationAfterResponse() {
    if (!_currentConversation) co_return false;
    QPointer<SearchAgentController> self(this);
    try {
        _ensureAssistantMessage();
        _ensureCurrentInHistory();
        if (!_live->_currentResponse && !_live->_streamingEvents.isEmpty()) _live->setCurrentResponse(responseFromEvents(_live->_streamingEvents, true));
        if (_desktopAgentService) {
            const QString uid = SignedInUser::uid();
            const auto plan = _desktopAgentService->planSnapshot();
            if (plan && !uid.isEmpty() && AppCloud::db()) {
                const QString thread = _currentConversation->id;
                // The plan is written on the side, so a slow or failing write does not hold up the
                // reply. The lambda takes its values as parameters because those are copied into
                // the coroutine's frame; captures would die with the temporary lambda while the
                // write is still waiting.
                platform::fireAndForget(
                    [](QString thread, QString uid, Json plan) -> QCoro::Task<> {
                        const platform::cloud::DocumentReference ref = ThreadEdits::conversationRef(thread, uid);
                        platform::cloud::CloudMap fields;
                        fields.insert(ThreadDocuments::PlanField, ThreadDocuments::toCloud(plan));
                        // Merging sets the plan field and leaves the other fields of the
                        // conversation document in place. A plain set would replace the whole
                        // document.
                        const platform::cloud::SetOptions merge{.merge = true};
                        co_await ref.set(fields, merge);
                    }(thread, uid, *plan),
                    QStringLiteral("[SearchAgent] plan"));
            }
        }
        // The store may already hold this reply (written by the server or another device):
        // then its page is adopted instead of writing the turn a second time.
        const QString thread = _currentConversation->id;
        auto readingStored = AgentChatStorageService::loadConversation(thread);
        const std::optional<AgentChatConversation> stored = co_await std::move(readingStored);
        // Another thread opened meanwhile: the one read is not the one shown.
        if (!self || !_currentConversation || _currentConversation->id != thread) co_return false;
        if (stored) {
            qsizetype storedEvents = 0;
            // Searches from the newest message back for the last agent message with text and takes
            // its event count. A reply without an event list counts as 0.
            for (qsizetype i = stored->messages.size() - 1; i >= 0; --i) {
                const AgentChatMessage &m = stored->messages[i];
                if (m.role == QLatin1String("assistant") && !m.content.isEmpty()) {
                    storedEvents = m.streamingEvents ? m.streamingEvents->size() : 0;
                    break;
                }
            }
            // The stored page is taken when it holds this turn and the live side is at most two
            // events ahead. With 8 stored events, 10 live ones still adopt the page, while 11 are
            // written from here so that the extra events are not lost.
            if (thread_rules::serverHoldsCurrentTurn(_currentConversation->messages, stored->messages, _turnPromptId) &&
                _live->_streamingEvents.size() <= storedEvents + 2) {
                _adoptServerPage(*stored);
                _afterReplySaved();
                emit updated();
                co_return true;
            }
        }
        const std::optional<QList<AnswerEngineEventPtr>> events =
            _live->_streamingEvents.isEmpty() ? std::nullopt : std::optional<QList<AnswerEngineEventPtr>>(_live->_streamingEvents);
        auto saving = AgentChatStorageService::saveConversation(*_currentConversation, events);
        const AgentChatStorageService::SaveOutcome outcome = co_await std::move(saving);
        // The controller is gone, but the save has finished: its result is passed on without
        // touching any member.
        if (!self) co_return outcome.ok;
        if (outcome.ok) {
            _afterReplySaved();
        }
        co_return outcome.ok;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the reply failed:" << e.what();
        co_return false;
    }
}

// Saves the events again for a reply that already exists; it never creates one. An empty
// conversation, or one without a reply to this turn's prompt, is left as it is.
QCoro::Task<> SearchAgentController::_persistStreamingEventsToConversation() {
    if (!_currentConversation || _currentConversation->messages.isEmpty()) co_return;
    const QList<Json> stored = _convertEventsToJsonFormat(_live->_streamingEvents, QString());
    QList<AgentChatMessage> messages = _currentConversation->messages;
    const qsizetype at = thread_rules::replyPlaceFor(messages, _turnPromptId).replyAt;
    if (at < 0) co_return;
    // A copy: only the events change, everything else the reply carried stays.
    messages[at].streamingEvents = stored;
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
    QPointer<SearchAgentController> self(this);
    try {
        auto saving = AgentChatStorageService::saveConversation(*_currentConversation, _live->_streamingEvents);
        const AgentChatStorageService::SaveOutcome outcome = co_await std::move(saving);
        // The list shows the thread's new update time only once the store holds it.
        if (self && outcome.ok) platform::fireAndForget(loadChatHistory(), QStringLiteral("[SearchAgent] thread list"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] re-saving the events failed:" << e.what();
    }
}

// ---- Announcing and in-flight bookkeeping ----

void SearchAgentController::_announceTurnIfStillAway() {
    // Without a lifecycle source the app counts as away, so the announcement goes out. Only a
    // known Resumed state holds it back here.
    if (_lifecycle && _lifecycle->state() == AppLifecycleSource::State::Resumed) return;
    const QString reply = _live->_streamingText.value().trimmed();
    if (reply.isEmpty()) return;
    for (const auto &e : _live->_streamingEvents) {
        auto call = e->as<ToolCallEvent>();
        if (!call) continue;
        // One started media call is enough to keep quiet. It must have an execution id and must
        // not have failed: a failed image call still lets the text reply be announced.
        static const QStringList mediaTools{"image_generation", "music_generation", "video_generation"};
        if (mediaTools.contains(call->toolName) && !call->executionId.value_or(QString()).isEmpty() &&
            call->status != QLatin1String("failed"))
            return;  // the media tracking announces when the media is ready
    }
    if (!_currentConversation) return;
    const auto profile = AgentRegistry::instance().active();
    const QString title = profile && !profile->name.isEmpty() ? profile->name : QStringLiteral("Quarnhold");
    if (announce) announce(turn_rules::announcementBody(reply), _currentConversation->id, title);
    else NotificationService::showTurnCompletedLocally(turn_rules::announcementBody(reply), _currentConversation->id, title);
}

bool SearchAgentController::shouldKeepConversationListenerAfterCompletion(const QString &finished,
                                                                          const std::optional<QString> &open) {
    return open && thread_rules::isSameThread(finished, open);
}

QCoro::Task<> SearchAgentController::_finishInFlightConversation(QString conversationId) {
    // Clears the marker first and looks at the open thread afterwards, since the person may have
    // switched during the wait. The subscription is dropped only when the finished thread is no
    // longer the open one.
    QPointer<SearchAgentController> self(this);
    const std::optional<QString> finished = conversationId;
    co_await _clearInFlightMarker(finished);
    if (!self) co_return;
    const std::optional<QString> open = _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt;
    if (!shouldKeepConversationListenerAfterCompletion(conversationId, open))
        _inFlightSubs.erase(ThreadDocuments::conversationIdFor(conversationId.trimmed()));
}

std::optional<platform::Timestamp> SearchAgentController::chatTurnEndedAt(const QString &conversationId) const {
    // Tries the normalized id first, the same key _noteChatTurnEnded() writes. Only when that
    // misses does it walk through the entries, to find a chat stored under another form of its id.
    const auto found = _chatTurnEndedAt.constFind(ThreadDocuments::conversationIdFor(conversationId.trimmed()));
    if (found != _chatTurnEndedAt.constEnd()) return *found;
    for (auto it = _chatTurnEndedAt.constBegin(); it != _chatTurnEndedAt.constEnd(); ++it)
        if (AgentRunsWatcher::sameChat(it.key(), conversationId)) return it.value();
    return std::nullopt;
}

void SearchAgentController::_noteChatTurnEnded(const QString &conversationId) {
    // A later end overwrites the earlier time. A stopped turn can pass here twice, once from
    // _stopTurn() and again from endTurn(), and the later moment is kept.
    _chatTurnEndedAt.insert(ThreadDocuments::conversationIdFor(conversationId.trimmed()), platform::now());
}

void SearchAgentController::noteTurnEnded(QSet<QString> &set, const std::optional<QString> &a,
                                          const std::optional<QString> &b) {
    // Takes pointers to avoid copying the optionals. Missing and blank ids are skipped, and the
    // rest are trimmed, so " r1 " and "r1" become a single entry.
    for (const auto *id : {&a, &b})
        if (*id && !(*id)->trimmed().isEmpty()) set.insert((*id)->trimmed());
}

// ---- Replaying stored events ----

QCoro::Task<> SearchAgentController::_reconstructResponseFromStoredEvents(QList<Json> stored, QString transcript) {
    const SearchAgentReplay::Result r = SearchAgentReplay::replay(stored, transcript, platform::now());
    _live->setStreamingEvents(r.events);
    // The segment text has the last word: with final content "A" and segment text "B", the live
    // text ends as "B". The transcript fills in only when there is no segment text and the live
    // text is still empty.
    if (r.finalContent) _live->_responseText = *r.finalContent;
    if (!r.segmentText.isEmpty()) _live->_responseText = r.segmentText;
    else if (_live->_responseText.value().isEmpty()) _live->_responseText = transcript;
    _live->setCurrentResponse(SearchAgentResponse{_live->_currentQuery, transcript, r.sources, r.followUpQuestions, r.images});
    _live->_isStreaming = false;
    _live->_isLoading = false;
    // Runs on its own so the replayed reply shows at once, without waiting for the media
    // subscriptions.
    platform::fireAndForget(_resubscribeToPendingMediaGeneration(r.events), QStringLiteral("[media] resume turn"));
    co_return;
}

void SearchAgentController::reconstructResponseFromStoredEventsPublic(const QList<Json> &stored, const QString &transcript) {
    // The coroutine takes its arguments by value, so the caller's list and transcript may go away
    // as soon as this returns.
    platform::fireAndForget(_reconstructResponseFromStoredEvents(stored, transcript), QStringLiteral("[SearchAgent] replay"));
}

// Shows a reply from its text alone. Events of an earlier turn are emptied as well, otherwise they
// would stand beside text they do not belong to.
void SearchAgentController::_createBasicResponseFromText(const QString &text) {
    _live->_responseText = text;
    _live->setStreamingEvents({});
    _live->setCurrentResponse(SearchAgentResponse{_live->_currentQuery, text, {}, {}, {}});
    _live->_isStreaming = false;
    _live->_isLoading = false;
}

} // namespace qh

namespace qh {

// A stored reply: counted as a completed chat, and the thread list shows the new state.
void SearchAgentController::_afterReplySaved() {
    // Runs after a written reply and after an adopted server page alike, so a turn stored by
    // another device is counted here too.
    if (_currentConversation)
        _trackChatUsage(QStringLiteral("completed"), _currentConversation->id, std::nullopt,
                        int(_currentConversation->messages.size()));
    platform::fireAndForget(loadChatHistory(), QStringLiteral("[SearchAgent] thread list"));
}

} // namespace qh
