/*
 * Mirrors the text and events of a streaming turn into its stored thread while the turn runs. A
 * change raises a dirty flag and arms a one-shot timer; the timer starts a flush, which writes
 * once under a guard and asks for another round if more has changed meanwhile. The sizes of the
 * last successful write are kept so that an unchanged turn costs no write, and its weight sets the
 * pause before the next one. Event maps are cached for the life of a turn's progress state, until
 * the reset clears them.
 */
#include <QDebug>
#include "base/utils/cloud_sanitize.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/inner_event.h"
#include "services/ai/events/link_images_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/outer_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"

namespace qh {

namespace {

Json progressLinks(const QList<Link> &links) {
    // Made an array explicitly, so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const Link &l : links) out.push_back(Json{{"title", l.title.toStdString()}, {"url", l.url.toStdString()}});
    return out;
}

// The progress map of one event; null for a kind that is not mirrored.
Json progressMapOf(const AnswerEngineEvent &e) {
    const auto str = [](const QString &s) { return s.toStdString(); };
    if (auto c = e.as<ChunkEvent>()) return Json{{"type", "chunk"}, {"delta", str(c->text)}};
    if (auto s = e.as<StatusEvent>()) return Json{{"type", "status"}, {"status", str(s->status)}};
    if (auto t = e.as<ThinkingStepEvent>())
        return Json{{"type", "thinking_step"}, {"step", t->step.toJson()}, {"index", t->index}, {"total", t->total}};
    if (auto ts = e.as<ThinkingStepsEvent>()) {
        Json steps = Json::array();
        for (const ThinkingStep &s : ts->steps) steps.push_back(s.toJson());
        return Json{{"type", "thinking_steps"}, {"steps", steps}};
    }
    if (auto call = e.as<ToolCallEvent>()) {
        Json m{{"type", "tool_call"}, {"tool_name", str(call->toolName)}, {"status", str(call->status)}};
        // The preview key is there even without a preview, holding null, while the execution id
        // and the arguments are left out when absent. An id of blanks only counts as absent.
        m["result_preview"] = call->resultPreview ? Json(str(*call->resultPreview)) : Json();
        const QString execution = call->executionId.value_or(QString()).trimmed();
        if (!execution.isEmpty()) m["execution_id"] = str(execution);
        if (call->arguments) m["arguments"] = *call->arguments;
        return m;
    }
    if (auto m = e.as<MediaGeneratedEvent>()) return m->toJson();
    if (auto g = e.as<FlowGateEvent>()) return g->toJson();
    if (auto r = e.as<RecordVideoEvent>()) return r->toJson();
    if (auto d = e.as<PostDraftEvent>()) return d->toJson();
    if (auto s = e.as<SourcesEvent>()) {
        Json groups = Json::array();
        for (const auto &group : s->sources) {
            Json g = Json::array();
            for (const Source &src : group) g.push_back(Json{{"title", str(src.title)}, {"link", str(src.link)}});
            groups.push_back(g);
        }
        return Json{{"type", "sources"}, {"sources", groups}};
    }
    if (auto l = e.as<LinkImagesEvent>()) {
        Json images = Json::array();
        for (const ImageResult &i : l->images) images.push_back(i.toJson());
        return Json{{"type", "images"}, {"images", images}};
    }
    if (auto f = e.as<FollowupEvent>()) {
        Json qs = Json::array();
        for (const QString &q : f->questions) qs.push_back(str(q));
        return Json{{"type", "followup"}, {"questions", qs}};
    }
    if (auto in = e.as<InnerEvent>()) return Json{{"type", "inner"}, {"links", progressLinks(in->links)}};
    if (auto out = e.as<OuterEvent>()) return Json{{"type", "outer"}, {"links", progressLinks(out->links)}};
    return Json();
}

} // namespace

// Calls made while the timer is pending only update the thread and the flag, so a burst of chunks
// ends in one write about one interval after the first of them.
void SearchAgentController::markStreamingProgressDirty(const std::optional<QString> &conversationId) {
    if (!conversationId || conversationId->isEmpty()) return;
    _progressConversationId = conversationId;
    _progressDirty = true;
    if (_progressTimer.isActive()) return;  // a throttle: the pending write is never moved
    const platform::Micros delay = _progressWeight >= HeavyProgressWeight ? HeavyProgressInterval : ProgressInterval;
    QPointer<SearchAgentController> self(this);
    // The timer can outlive the controller, so its callback goes through a guarded pointer.
    _progressTimer = platform::Clock::current().singleShot(delay, [self] {
        if (self) platform::fireAndForget(self->_flushStreamingProgress(), QStringLiteral("[SearchAgent] progress"));
    });
}

QCoro::Task<> SearchAgentController::_flushStreamingProgress() {
    QPointer<SearchAgentController> self(this);
    // Needed before a new round can be armed: marking dirty returns early while a timer is active.
    _progressTimer.cancel();
    // A write asked for while one runs is dropped: the dirty mark below asks again.
    auto writing = _progressWrite.run([self]() -> QCoro::Task<> {
        if (!self) co_return;
        auto once = self->_flushStreamingProgressOnce();
        co_await std::move(once);
    });
    co_await std::move(writing);
    if (!self) co_return;
    // The flag is up here if something changed during the write or if the guard dropped this call.
    // After a failed write it stays down unless a new change came, so a failure is not repeated in
    // a loop.
    if (_progressDirty) markStreamingProgressDirty(_progressConversationId);
}

QCoro::Task<> SearchAgentController::_flushStreamingProgressOnce() {
    if (!_progressDirty) co_return;
    // Lowered before the write suspends, so a change that arrives during it raises the flag again
    // and is not lost.
    _progressDirty = false;
    const std::optional<QString> thread = _progressConversationId;
    const QString uid = SignedInUser::uid();
    if (!thread || thread->isEmpty() || uid.isEmpty()) co_return;
    // The thread document takes at most 1 MiB: a very long reply's progress keeps its first part.
    const QString transcript = platform::text::cutUtf16(_live->_streamingText.value(), kLongReplyChars);
    // Counted after the cut: once the reply is longer than the limit this number stops growing,
    // and only a new event leads to another write.
    const qint64 chars = transcript.size();
    const qint64 count = _live->_streamingEvents.size();
    // Change is judged by these two sizes alone. Both start at -1 after a reset, which no real
    // size equals, so the first flush of a turn goes through even with no text and no events.
    if (chars == _progressWrittenChars && count == _progressWrittenEvents) co_return;

    const QList<Json> events = _convertEventsToJsonForProgress();
    Json list = Json::array();
    for (const Json &e : events) list.push_back(e);
    const Json progress{{"transcript", transcript.toStdString()},
                        {"events", list},
                        {"updated_at", platform::text::isoLocal(platform::now()).toStdString()}};
    const Json clean = ThreadDocuments::toJson(sanitizeMapForFirestore(progress));
    QPointer<SearchAgentController> self(this);
    try {
        co_await ThreadEdits::setStreamingProgress(*thread, clean, uid);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] progress write failed:" << e.what();
        // The written sizes stay as they were, so the next change sends the whole progress again.
        co_return;
    }
    // While the write ran, the controller may have gone or moved to another thread. The sizes
    // below describe the old thread and would make the new one look already written.
    if (!self || _progressConversationId != thread) co_return;
    _progressWrittenChars = chars;
    _progressWrittenEvents = count;
    // Each mapped event counts as 256 characters. A transcript of 4000 with 10 events weighs 4000
    // + 2560 = 6560, which is then compared with HeavyProgressWeight when the next timer is armed.
    _progressWeight = chars + 256 * static_cast<qint64>(events.size());
    ++_progressWrites;
}

// Writes without waiting for the timer. The chunk flush comes before the dirty check, so that
// whatever it changes is part of this write. If another write is already running, the guard drops
// this one and the rest follows by timer.
QCoro::Task<> SearchAgentController::_flushStreamingProgressNow() {
    _flushChunkUi();
    _progressTimer.cancel();
    if (!_progressDirty) co_return;
    auto flushing = _flushStreamingProgress();
    co_await std::move(flushing);
}

// Returns the maps in stream order, converting an event once however many flushes follow, so an
// event is taken as final when first mapped. The list can be shorter than the stream: of 3 events
// with one kind not mirrored it holds 2, while the count remembered for comparison is 3.
QList<Json> SearchAgentController::_convertEventsToJsonForProgress() {
    QList<Json> out;
    for (const auto &e : _live->_streamingEvents) {
        const auto *key = e.get();
        if (auto it = _progressJsonCache.find(key); it != _progressJsonCache.end()) {
            out.append(it->second.second);
            continue;
        }
        Json map;
        try {
            map = progressMapOf(*e);
        } catch (const std::exception &) {
            // An event that cannot be converted costs its own entry only, not the whole write. It
            // is not cached, so the next flush tries it again.
            continue;
        }
        if (map.is_null()) continue;
        // Held with the event, so an address is never reused for another event meanwhile.
        _progressJsonCache.emplace(key, std::make_pair(e, map));
        out.append(map);
    }
    return out;
}

// Drops what is pending. A write already under way goes on, but with the flag down its flush arms
// no new timer.
void SearchAgentController::_stopProgressFlush() {
    _progressTimer.cancel();
    _progressDirty = false;
}

// Clearing the cache also lets go of the events it holds. The timer and the dirty flag are not
// touched here.
void SearchAgentController::_resetStreamProgressState() {
    _progressJsonCache.clear();
    _progressWeight = 0;
    _progressWrittenChars = -1;
    _progressWrittenEvents = -1;
}

// The id is taken by value because a reference might not survive the suspension. A failure is
// logged and not passed on, so the caller cannot tell it from success.
QCoro::Task<> SearchAgentController::_clearStreamingProgressField(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (conversationId.isEmpty() || uid.isEmpty()) co_return;
    try {
        co_await ThreadEdits::clearStreamingProgress(conversationId, uid);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] clearing the progress failed:" << e.what();
    }
}

} // namespace qh
