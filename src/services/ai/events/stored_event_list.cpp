/*
 * Turns a turn's events into the JSON list that is stored with the chat. The main loop skips
 * answer text events, writes media through their own toJson, and sends the rest through mapOf,
 * which picks a map by event type. Kinds that mapOf does not know are stored as "unknown" with
 * their class name. The answer text is passed in separately and is inserted last, once the
 * position of the first media entry is known.
 */
#include "services/ai/events/stored_event_list.h"
#include "base/config/env_config.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/guidance_plan_event.h"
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
#include "services/ai/events/unknown_event.h"

namespace qh {

namespace {
using J = EventJson;

// Starts each map with its "type", the key that tells the stored kinds apart.
Json typed(const char *type) {
    Json m = Json::object();
    m["type"] = type;
    return m;
}

// Writes an explicit null for an absent value, so the key is still there; an empty text stays an
// empty text.
Json optText(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); }

// The event map of a stored kind, or null for a kind that is not stored with its data.
Json mapOf(const AnswerEngineEvent &e) {
    if (const auto *g = e.as<FlowGateEvent>()) return g->toJson();
    if (const auto *r = e.as<RecordVideoEvent>()) return r->toJson();
    if (const auto *p = e.as<PostDraftEvent>()) return p->toJson();
    if (const auto *u = e.as<UnknownEvent>()) {
        Json m = typed("unknown");
        m["raw"] = u->raw;
        return m;
    }
    if (const auto *x = e.as<ErrorEvent>()) {
        Json m = typed("error");
        m["message"] = J::std(x->message);
        m["isFatal"] = x->isFatal;
        // The code tells a refused key or an over-long conversation from other failures.
        if (x->failureCode && !x->failureCode->isEmpty()) m["failure"] = {{"code", J::std(*x->failureCode)}};
        return m;
    }
    // Only the type is kept for this event; nothing else from it is stored.
    if (e.as<DoneEvent>()) return typed("done");
    if (const auto *o = e.as<OuterEvent>()) {
        Json m = typed("outer");
        m["practicalSteps"] = J::list(o->practicalSteps);
        m["links"] = OuterEvent::linksJson(o->links);
        return m;
    }
    if (const auto *g = e.as<GuidancePlanEvent>()) {
        Json m = typed("guidance_plan");
        m["detachmentPractices"] = g->detachmentPractices;
        m["integrationPlan"] = g->integrationPlan;
        return m;
    }
    if (const auto *i = e.as<InnerEvent>()) {
        Json m = typed("inner");
        m["analysis"] = J::std(i->analysis);
        m["dominantCenters"] = J::list(i->dominantCenters);
        m["automaticPatterns"] = i->automaticPatterns;
        m["consciousAction"] = J::std(i->consciousAction);
        m["links"] = OuterEvent::linksJson(i->links);
        return m;
    }
    if (const auto *a = e.as<AvatarResultsEvent>()) {
        Json m = typed("avatar_results");
        Json list = Json::array();
        for (const AvatarResult &r : a->avatars) list.push_back(r.toJson());
        m["avatars"] = list;
        return m;
    }
    if (const auto *f = e.as<FollowupEvent>()) {
        Json m = typed("followup");
        m["questions"] = J::list(f->questions);
        return m;
    }
    if (const auto *t = e.as<ToolCallEvent>()) {
        Json m = typed("tool_call");
        m["tool_name"] = J::std(t->toolName);
        m["status"] = J::std(t->status);
        // These two keys are written even without a value, as null, unlike the optional texts of a
        // media card, which are left out.
        m["result_preview"] = optText(t->resultPreview);
        m["execution_id"] = optText(t->executionId);
        return m;
    }
    if (const auto *s = e.as<ThinkingStepEvent>()) {
        Json m = typed("thinking_step");
        m["step"] = s->step.toJson();
        m["index"] = s->index;
        m["total_steps"] = s->total;
        return m;
    }
    if (const auto *s = e.as<ThinkingStepsEvent>()) {
        Json m = typed("thinking_steps");
        Json list = Json::array();
        for (const ThinkingStep &step : s->steps) list.push_back(step.toJson());
        m["steps"] = list;
        return m;
    }
    if (const auto *l = e.as<LinkImagesEvent>()) {
        Json m = typed("linkImages");
        Json list = Json::array();
        for (const ImageResult &i : l->images) list.push_back(i.toJson());
        m["images"] = list;
        return m;
    }
    if (const auto *s = e.as<SourcesEvent>()) {
        Json m = typed("sources");
        Json list = Json::array();
        // The groups are joined into one flat list and only their number is kept: groups of 3 and
        // 2 sources give five entries and a count of 2.
        for (const auto &group : s->sources)
            for (const Source &src : group) list.push_back(src.toJson());
        m["sources"] = list;
        m["source_group_count"] = s->sources.size();
        return m;
    }
    if (const auto *s = e.as<StatusEvent>()) {
        Json m = typed("status");
        m["status"] = J::std(s->status);
        return m;
    }
    // The null tells the caller to write the "unknown" fallback. A new event type needs a branch
    // above if its data is to be stored.
    return nullptr;
}
} // namespace

Json StoredEventList::convertEventsToJson(const QList<AnswerEngineEventPtr> &events, const QString &answerText) {
    // The clock is read once, so the times depend only on the event's position and not on how long
    // the loop takes.
    const platform::Timestamp base = platform::now();
    const QString tempHost = EnvConfig::temporaryMediaHost();
    Json out = Json::array();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const AnswerEngineEvent &e = *events[i];
        // The offset uses the position in the input, so skipped events leave gaps: for a chunk, a
        // status and an image, the status gets base + 2 ms and the image base + 3 ms. The factor
        // 1000 turns milliseconds into microseconds.
        const std::string time =
            platform::text::isoLocal(platform::Timestamp::fromMicros(base.micros() + (i + 1) * 1000)).toStdString();
        // The answer is stored once from answerText, so the events that carry it whole or in
        // pieces are not written as well.
        if (e.as<FullResponseEvent>() || e.as<ChunkEvent>()) continue;
        if (const auto *media = e.as<MediaGeneratedEvent>()) {
            // The empty check on the host matters: QString::contains is true for an empty text, so
            // without it an unset host would drop all media.
            if (!media->hasMedia() || (!tempHost.isEmpty() && media->url.contains(tempHost))) continue;
            Json m = media->toJson();
            m["timestamp"] = time;
            out.push_back(std::move(m));
            continue;
        }
        // Media events must not get this far, as mapOf has no branch for them and they would be
        // stored as "unknown".
        Json m = mapOf(e);
        if (m.is_null()) {
            m = typed("unknown");
            m["raw"] = J::std(QStringLiteral("Instance of '%1'").arg(e.className()));
        }
        m["timestamp"] = time;
        out.push_back(std::move(m));
    }
    // An empty answer adds no entry, so a list without a final response is valid.
    if (!answerText.isEmpty()) {
        Json f = typed("final_response");
        f["content"] = J::std(answerText);
        // Uses the bare base time, which is earlier than the time of every event entry, even when
        // the answer is placed after some of them.
        f["timestamp"] = platform::text::isoLocal(base).toStdString();
        // Taken only after the loop has finished, because push_back can invalidate iterators. A
        // list of status, image, status becomes status, answer, image, status; without media the
        // answer goes at the end.
        auto at = out.begin();
        while (at != out.end() && !((*at)["type"] == "media_generated")) ++at;
        out.insert(at, std::move(f));
    }
    return out;
}

} // namespace qh
