/*
 * Applies the events of a streamed answer, one at a time, to the live state of the chat. An event
 * first passes routing, which may consume or drop it, then enters the event list, then has the
 * effects of its type; a done or error also runs closing steps. Answer text and reasoning words
 * wait in buffers that a single-shot timer empties, so several chunks make one update. At the end
 * of a turn the buffers must be flushed before the steps are settled and the response is built,
 * because both of those read what the flush writes.
 */
#include <QDebug>
#include "features/agent_chat/controller/held_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/registry/navigator.h"
#include "features/agent_chat/controller/search_agent_replay.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "services/requests/server_approvals.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/credit_refusal_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/inner_event.h"
#include "services/ai/events/link_images_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/outer_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/run_started_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/steer_delivered_event.h"
#include "services/ai/events/steered_event.h"
#include "services/ai/events/steers_undelivered_event.h"
#include "services/ai/stop_signal.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/events/unknown_event.h"

namespace qh {

namespace {

// The id under which a gate is drawn once.
QString streamGateId(const FlowGateEvent &g) {
    // The first id that isn't blank wins, in this order. With approvalId "  " and eventId " ev7 "
    // the gate is known as "ev7".
    for (const auto *id : {&g.approvalId, &g.eventId, &g.questionId, &g.activityId})
        if (*id && !(*id)->trimmed().isEmpty()) return (*id)->trimmed();
    return {};
}

bool streamHasGate(const SearchAgentController::EventList &list, const QString &id) {
    // A gate without an id matches nothing, so two such gates are both kept in the list.
    if (id.isEmpty()) return false;
    for (const auto &e : list)
        if (auto g = e->as<FlowGateEvent>(); g && streamGateId(*g) == id) return true;
    return false;
}

bool streamHasDraft(const SearchAgentController::EventList &list, const QString &draftId) {
    for (const auto &e : list)
        if (auto d = e->as<PostDraftEvent>(); d && d->draftId == draftId) return true;
    return false;
}

bool streamHasRecordVideo(const SearchAgentController::EventList &list) {
    // Only the kind is compared, so one video card of whatever content keeps out a second.
    for (const auto &e : list)
        if (e->as<RecordVideoEvent>()) return true;
    return false;
}

// The events before which the text streamed so far is cut into a segment of the list, so words and
// steps keep their order.
bool streamIsStepOrTool(const AnswerEngineEvent &e) {
    return e.as<ToolCallEvent>() || e.as<ThinkingStepEvent>() || e.as<ThinkingStepsEvent>();
}

} // namespace

void SearchAgentController::_handleStreamEvent(const AnswerEngineEventPtr &event) {
    if (!event) return;
    const AnswerEngineEvent &e = *event;

    // 1. Routing before the event list.
    if (e.as<SteeredEvent>()) {
        // The event leaves no more than this mark on the request; it reaches neither the run
        // status nor the list.
        if (_activeRequestId) _steeredRequestIds.insert(*_activeRequestId);
        return;
    }
    _publishRunStatus(event);
    if (auto r = e.as<RunStartedEvent>()) {
        if (!r->runId.isEmpty()) {
            // The run id is stored with the request it arrived under, and runNewTurn resets the
            // two together. An empty id keeps the pair as it was.
            _serverRunId = r->runId;
            _serverRunRequestId = _activeRequestId;
        }
        return;
    }
    // Unlike the checks around it, this one only takes note: the event goes on through the steps
    // below.
    if (_activeRequestId && isStopSignal(e)) _stopSignalRequestIds.insert(*_activeRequestId);
    if (auto u = e.as<SteersUndeliveredEvent>()) {
        // After a stop the undelivered messages aren't queued again. Otherwise those that remain
        // after comparison with the pending steers are added to them.
        if (!u->stopped()) {
            for (const QString &text : held_rules::steersFromElsewhere(u->messages, _pendingSteers)) appendPendingSteer(text);
        }
        return;
    }

    const std::optional<QString> open =
        _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt;
    // A new request must not inherit the thread of the one before it, so the binding is dropped
    // and made again below.
    if (_streamingOwnerRequestId != _activeRequestId) {
        _streamingOwnerRequestId = _activeRequestId;
        _streamingConversationId.reset();
    }
    // The turn is bound to the thread open at its first event that gets this far. A stopped
    // request isn't bound, and without an open thread the turn stays unbound and its events pass.
    if (!_streamingConversationId || _streamingConversationId->isEmpty()) {
        if (_activeRequestId && !_stoppedRequestIds.contains(*_activeRequestId) && open)
            _streamingConversationId = open;
    } else if (!thread_rules::isSameThread(_streamingConversationId, open)) {
        return;  // the person has left the thread this turn writes into
    }

    const bool ending = e.as<DoneEvent>() || e.as<ErrorEvent>();
    if (!ending) markStreamingProgressDirty(open);
    // Steps, gates and full responses don't raise this flag themselves. For an ending event
    // raising it would be pointless, as its branch below lowers it.
    if (!_live->_isStreaming && (e.as<MediaGeneratedEvent>() || e.as<ToolCallEvent>() || e.as<ReasoningChunkEvent>() ||
                          e.as<SourcesEvent>() || e.as<StatusEvent>() || e.as<ChunkEvent>()))
        _live->_isStreaming = true;
    // This stands after the flag, so a media event without media still counts as streaming but
    // adds no entry.
    if (auto m = e.as<MediaGeneratedEvent>(); m && !m->hasMedia()) return;

    // 2. The event list.
    if (!e.as<ReasoningChunkEvent>() && !e.as<StatusEvent>() && !e.as<ChunkEvent>()) {
        EventList list = _live->_streamingEvents;
        bool published = false;
        auto step = e.as<ThinkingStepEvent>();
        // Usage steps are running figures: a later one with the same stepId takes the place of the
        // earlier. Two with id "u1" leave one entry, at the first one's position and with the
        // second one's data. The first of an id falls through and is added as usual.
        const bool usage = step && step->step.tool == QLatin1String("usage") && step->step.stepId &&
                           !step->step.stepId->isEmpty();
        if (usage) {
            for (auto &x : list) {
                if (auto s = x->as<ThinkingStepEvent>(); s && s->step.stepId == step->step.stepId) {
                    x = event;
                    _live->setStreamingEvents(std::move(list));
                    published = true;
                    break;
                }
            }
            if (published) return;
        }
        if (!published) {
            // Text not yet in the list goes in ahead of the step. With 40 characters streamed and
            // the mark at 25, characters 25 to 39 become a segment and the mark moves to 40, so
            // the same words can't enter twice.
            if (!usage && streamIsStepOrTool(e) && _live->_streamingText.value().size() > _textInEventsUpTo) {
                auto segment = std::make_shared<ChunkEvent>();
                segment->text = _live->_streamingText.value().mid(_textInEventsUpTo);
                list.append(segment);
                _textInEventsUpTo = _live->_streamingText.value().size();
            }
            if (auto d = e.as<PostDraftEvent>()) {
                // When a draft is delivered again, the entry already in the list stays and the new
                // one is dropped.
                if (!streamHasDraft(list, d->draftId)) list.append(event);
            } else if (auto g = e.as<FlowGateEvent>()) {
                if (!streamHasGate(list, streamGateId(*g))) list.append(event);
            } else {
                // A step, tool call or answer that carries an approval card brings its gate.
                ServerApprovals::addTo(list, event, platform::now().toDateTime());
            }
            if (auto call = e.as<ToolCallEvent>()) {
                // The cards a call carries are handled after the call itself, with the same checks
                // against doubles as cards that arrive alone.
                if (call->postDraft && !streamHasDraft(list, call->postDraft->draftId)) list.append(call->postDraft);
                if (call->recordVideo && !streamHasRecordVideo(list)) list.append(call->recordVideo);
            }
            // One assignment publishes the segment, the event and its cards together, so no
            // half-built list is seen.
            _live->setStreamingEvents(std::move(list));
        }
    }

    _mediaOnStreamEvent(e);
    // 3. Effects by type.
    if (auto c = e.as<ChunkEvent>()) {
        // The words are only buffered here; _streamingText changes when the flush runs.
        _pendingChunks += c->text;
        _scheduleChunkUiFlush();
    } else if (auto r = e.as<ReasoningChunkEvent>()) {
        _pendingReasoning += r->text;
        _scheduleChunkUiFlush();
    } else if (auto s = e.as<ThinkingStepEvent>()) {
        if (s->step.tool == QLatin1String("steer")) {
            // A steer can be reported by a step or by a SteerDeliveredEvent. Both lead to the same
            // split, but only the step passes client ids.
            _applySteerSplit(s->step.details, s->step.clientIds);
        } else if (s->step.stepId != QLatin1String(LiveReasoningStepId) && s->step.tool == QLatin1String("reasoning")) {
            // The finished reasoning step is already in the list under its own id, so the live
            // placeholder goes, or the same thoughts would be shown twice.
            _clearLiveReasoning();
        }
    } else if (auto d = e.as<SteerDeliveredEvent>()) {
        _applySteerSplit(d->text);
    } else if (auto call = e.as<ToolCallEvent>()) {
        const QString status = SearchAgentReplay::normalizedToolStatus(call->status);
        const QString executionId = call->executionId.value_or(QString()).trimmed();
        if (!executionId.isEmpty() && SearchAgentReplay::isLikelyMediaToolCall(call->toolName, call->resultPreview) &&
            SearchAgentReplay::isMediaFailedStatus(status))
            qDebug().noquote() << "[SearchAgent] media generation failed:" << call->toolName;
    } else if (auto cr = e.as<CreditRefusalEvent>()) {
        // A refusal that doesn't parse or has no words leaves the current one in place.
        if (auto refusal = CreditRefusal::parse(&cr->data); refusal && refusal->hasWords()) setCreditRefusal(refusal);
    } else if (auto full = e.as<FullResponseEvent>()) {
        if (full->insufficientCredits) {
            if (auto refusal = CreditRefusal::parse(&*full->insufficientCredits); refusal && refusal->hasWords())
                setCreditRefusal(refusal);
        }
        if (full->brake) {
            if (auto brake = TurnBrake::parse(&*full->brake); brake && brake->offersContinue()) setTurnBrake(brake);
        }
        // The full text replaces what was streamed instead of being added to it.
        _live->_streamingText = full->text;
        _live->_responseText = full->text;
    } else if (auto err = e.as<ErrorEvent>()) {
        _live->_isStreaming = false;
        // For a turn sent to the background the error isn't shown or announced; the flags still
        // change, so the turn counts as over.
        if (!_detachedToBackground) {
            _live->setStreamError(std::static_pointer_cast<const ErrorEvent>(event));
            _errorMessage = turn_rules::humanizeAgentError(err->message, false, err->httpStatus, err->failureCode);
            platform::Navigator::instance().announcer().say(_errorMessage);
            _lastFailedQuery = _live->_currentQuery.value();
            _lastFailedAttachments = _currentQueryAttachments;
            // This must follow the assignment of _errorMessage, which the check reads at once and
            // compares again when its answer arrives.
            _explainIfOffline();
        }
        _live->_streamDone = true;
    } else if (e.as<DoneEvent>()) {
        if (_activeRequestId) _doneRequestIds.insert(*_activeRequestId);
        _live->_streamDone = true;
        _live->_isStreaming = false;
        emit updated();
        platform::fireAndForget(loadPendingActionRequired(), QStringLiteral("[ActionRequired] load"));
    } else if (auto unknown = e.as<UnknownEvent>()) {
        Q_UNUSED(unknown);
        qDebug().noquote() << "[SearchAgent] unknown stream event";
    }

    // 4. Closing steps.
    if (ending) {
        _flushChunkUi();
        _settleThinkingSteps();
        // Only a done builds a response; after an error the current response stays as it was.
        if (e.as<DoneEvent>()) _live->setCurrentResponse(responseFromEvents(_live->_streamingEvents, false));
    } else if (e.as<FullResponseEvent>()) {
        // Waiting chunks are part of the full text already. With "Hello world" set and "ld" still
        // waiting, a later flush would show "Hello worldld".
        _cancelChunkFlush();
        _live->_responseText = _live->_streamingText.value();
    }
}

SearchAgentResponse SearchAgentController::responseFromEvents(const EventList &events, bool withInnerOuterLinks) const {
    SearchAgentResponse r;
    // The query and answer come from the live state, whatever list is passed in; only sources,
    // images and follow-up questions are read from the events, in list order and with repeats
    // kept.
    r.query = _live->_currentQuery;
    r.answer = _live->_streamingText;
    for (const auto &e : events) {
        if (auto s = e->as<SourcesEvent>()) r.sources.append(s->sources);
        else if (auto l = e->as<LinkImagesEvent>()) r.images.append(l->images);
        else if (auto f = e->as<FollowupEvent>()) r.followUpQuestions.append(f->questions);
        else if (auto m = e->as<MediaGeneratedEvent>(); m && m->mediaType == QLatin1String("image") && !m->url.isEmpty())
            r.images.append(ImageResult{m->url, QStringLiteral("generated"), m->title.value_or(QStringLiteral("Generated Image"))});
        // The links of inner and outer events count as sources only when the caller asks for them.
        if (!withInnerOuterLinks) continue;
        QList<Link> links;
        if (auto in = e->as<InnerEvent>()) links = in->links;
        else if (auto out = e->as<OuterEvent>()) links = out->links;
        if (links.isEmpty()) continue;
        QList<Source> group;
        for (const Link &l : links) group.append(Source{l.title, l.url});
        r.sources.append(group);
    }
    return r;
}

void SearchAgentController::_scheduleChunkUiFlush() {
    // A flush already planned will take the new words too. The delay therefore runs from the first
    // waiting chunk, and a steady stream can't keep pushing it back.
    if (_chunkFlushTimer.isActive()) return;
    QPointer<SearchAgentController> self(this);
    _chunkFlushTimer = platform::Clock::current().singleShot(ChunkFlushDelay, [self] {
        if (self) self->_flushChunkUi();
    });
}

void SearchAgentController::_flushChunkUi() {
    // A direct call also cancels the planned flush, which would find nothing left to do.
    _chunkFlushTimer.cancel();
    // Reasoning comes before the check on chunks, so it is shown even when no answer text is
    // waiting.
    _flushLiveReasoning();
    if (_pendingChunks.isEmpty()) return;
    const QString text = _live->_streamingText.value() + _pendingChunks;
    _pendingChunks.clear();
    _live->_streamingText = text;
    _live->_responseText = text;
}

void SearchAgentController::_cancelChunkFlush() {
    _chunkFlushTimer.cancel();
    _pendingChunks.clear();
    _pendingReasoning.clear();
    _liveReasoning.clear();
}

void SearchAgentController::_flushLiveReasoning() {
    if (_pendingReasoning.isEmpty()) return;
    _liveReasoning += _pendingReasoning;
    _pendingReasoning.clear();
    auto live = std::make_shared<ThinkingStepEvent>();
    live->step.step = 0;
    live->step.stepId = QString::fromLatin1(LiveReasoningStepId);
    live->step.tool = QStringLiteral("reasoning");
    live->step.summary = QStringLiteral("Thinking");
    live->step.details = _liveReasoning;
    live->step.status = QStringLiteral("running");
    live->step.timestamp = platform::text::isoUtc(platform::now());
    EventList list = _live->_streamingEvents;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (auto s = list[i]->as<ThinkingStepEvent>(); s && s->step.stepId == QLatin1String(LiveReasoningStepId)) {
            // A new step object takes the old one's position, so a copy of the list held elsewhere
            // keeps the step it had.
            list[i] = live;
            _live->setStreamingEvents(std::move(list));
            return;
        }
    }
    list.append(live);
    _live->setStreamingEvents(std::move(list));
}

void SearchAgentController::_clearLiveReasoning() {
    // Words not yet flushed must go as well, or the next flush would bring the live step back.
    _pendingReasoning.clear();
    _liveReasoning.clear();
    EventList list;
    bool removed = false;
    for (const auto &e : _live->_streamingEvents) {
        if (auto s = e->as<ThinkingStepEvent>(); s && s->step.stepId == QLatin1String(LiveReasoningStepId)) {
            removed = true;
            continue;
        }
        list.append(e);
    }
    if (removed) _live->setStreamingEvents(std::move(list));
}

void SearchAgentController::_settleThinkingSteps() {
    EventList list = _live->_streamingEvents;
    bool changed = false;
    for (auto &e : list) {
        auto s = e->as<ThinkingStepEvent>();
        if (!s) continue;
        const QString status = s->step.status.toLower();
        // Case doesn't matter here: "FAILED" stays, while "Running" or an empty status becomes
        // "completed".
        if (status == QLatin1String("completed") || status == QLatin1String("failed")) continue;
        // The settled copy keeps the whole step (image, times, card, client ids): only its
        // status changes, so nothing the step showed disappears when the turn ends.
        auto settled = std::make_shared<ThinkingStepEvent>(*s);
        settled->step.status = QStringLiteral("completed");
        e = settled;
        changed = true;
    }
    if (changed) _live->setStreamingEvents(std::move(list));
}

void SearchAgentController::_resetStreamingState() {
    _watchingRemoteWords = false;
    _flushChunkUi();
    _cancelChunkFlush();
    _resetStreamProgressState();
    _live->_isStreaming = false;
    _live->_streamingText = QString();
    // The mark must return to zero with the text. Left at 120, it would keep the first 120
    // characters of the next turn out of the list.
    _textInEventsUpTo = 0;
    _live->_streamDone = false;
    _live->setStreamError(nullptr);
}

void SearchAgentController::appendPendingSteer(const QString &text) {
    QStringList steers = _pendingSteers;
    steers.append(text);
    _pendingSteers = steers;
}

} // namespace qh
