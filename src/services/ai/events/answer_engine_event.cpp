/*
 * Turns one event map into the AnswerEngineEvent subclass that its type name calls for. fromSse
 * settles the name first, then tests it against the known ones; simple kinds are filled in place,
 * media and sources go through local helpers, and the others go to their own class's fromJson. A
 * strict read that meets a wrong kind throws out of fromSse and loses the whole event, while a
 * lenient read only leaves its field empty or at a default. A name that matches nothing becomes an
 * UnknownEvent.
 */
#include "services/ai/events/answer_engine_event.h"
#include "platform/json_fields.h"
#include "services/ai/agent_media_kind.h"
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
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/run_started_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/steered_event.h"
#include "services/ai/events/steers_undelivered_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/events/unknown_event.h"

namespace qh {

namespace {
using J = EventJson;

// Stands in when a post draft or a video recording cannot be read, so the caller still gets a
// non-null event.
AnswerEngineEventPtr emptyStatus() { return std::make_shared<StatusEvent>(); }

// Reads every field from the nested "media" map when there is one, otherwise from the event map
// itself; the two are never mixed. A "media" value that is neither null nor a map throws.
AnswerEngineEventPtr mediaOf(const Json &json) {
    const Json *nested = J::strictMap(J::at(json, "media"), "media");
    const Json &m = nested ? *nested : json;
    auto e = std::make_shared<MediaGeneratedEvent>();
    const Json *url = J::at(m, "url");
    // The address may be wrapped, as in {"url": {"url": "x"}}. One level is opened, and a wrapper
    // without an inner "url" ends as the empty text.
    if (url && url->is_object()) url = J::at(*url, "url");
    e->url = J::text(url);
    e->coverUrl = json::optText(
        J::firstOf(m, {"cover_url", "coverUrl", "image_url", "imageUrl", "artwork_url", "artworkUrl"}));
    e->duration = J::real(J::firstOf(m, {"duration_seconds", "duration"}));
    e->executionId = json::optText(J::firstOf(m, {"execution_id", "executionId"}));
    e->reviewId = json::optText(J::firstOf(m, {"review_id", "reviewId"}));
    e->sceneListId = json::optText(J::firstOf(m, {"scene_list_id", "sceneListId"}));
    e->musicId = json::optText(J::firstOf(m, {"music_id", "id"}));
    e->localPath = json::optText(J::firstOf(m, {"local_path", "localPath"}));
    // A flat map's own "type" is the event type, so its media kind comes first there.
    const std::optional<QString> kind =
        json::optText(nested ? J::firstOf(m, {"type", "media_type", "mediaType"})
                             : J::firstOf(m, {"media_type", "mediaType", "type"}));
    // The url must be filled in before this line, because it is the second input to choosing the
    // kind.
    e->mediaType = normalizeAgentMediaKind(kind, e->url);
    // Title and description are strict, unlike the url: a number here fails the event, while a
    // number as url is turned into text.
    e->title = J::strictText(J::at(m, "title"), "title");
    e->description = J::strictText(J::at(m, "description"), "description");
    e->localOnly = json::isTrue(m, "local_only") || json::isTrue(m, "localOnly");
    if (const Json *c = J::at(m, "context"); c && c->is_object()) e->context = *c;
    e->width = J::truncatedInt(J::at(m, "width"));
    e->height = J::truncatedInt(J::at(m, "height"));
    e->imageUrls = MediaGeneratedEvent::imageUrlsOf(m);
    return e;
}

// An entry that is no map has only its text to give, so the second field stays empty.
Source sourceOf(const Json &entry) {
    if (entry.is_object()) return Source::fromJson(entry);
    return {J::text(&entry), QString()};
}

// Accepts four shapes. [["a","b"],["c"]] gives two groups, a list of maps gives one group,
// ["a","b"] gives one group holding the single source "a, b", and a plain string gives one group
// with one source. A missing value, an empty list or any other kind gives no groups.
AnswerEngineEventPtr sourcesOf(const Json &json) {
    auto e = std::make_shared<SourcesEvent>();
    const Json *s = J::at(json, "sources");
    if (s && s->is_array() && !s->empty()) {
        const Json &first = s->front();
        // The first entry alone picks the shape for the whole list. Later entries of another kind
        // are still kept: a plain value among lists becomes a group of its own.
        if (first.is_array()) {
            for (const Json &g : *s) {
                QList<Source> group;
                if (g.is_array())
                    for (const Json &x : g) group << sourceOf(x);
                else
                    group << Source{J::text(&g), QString()};
                e->sources << group;
            }
        } else if (first.is_object()) {
            QList<Source> group;
            for (const Json &x : *s) group << sourceOf(x);
            e->sources << group;
        } else {
            QStringList titles;
            for (const Json &x : *s) titles << J::text(&x);
            e->sources << QList<Source>{Source{titles.join(QStringLiteral(", ")), QString()}};
        }
    } else if (s && s->is_string()) {
        e->sources << QList<Source>{Source{J::text(s), QString()}};
    }
    return e;
}
} // namespace

AnswerEngineEventPtr AnswerEngineEvent::fromSse(const std::optional<QString> &givenType, const Json &json) {
    // What parseJson refused (malformed, or nested too deep to walk) is no event at all.
    if (json.is_discarded()) throw EventFormatError("the event is not valid JSON");
    // A given type wins over the map's own "type", even when it is empty; only nullopt makes the
    // map be asked.
    std::optional<QString> type = givenType;
    if (!type)
        if (const Json *t = J::at(json, "type")) type = J::text(t);
    QString t = type.value_or(QString());
    if (!type) t = QString();
    // Must come before the tests below, so that both names reach the same branch.
    if (t == QLatin1String("outer-status")) t = QStringLiteral("status");

    if (t == QLatin1String("status")) {
        auto e = std::make_shared<StatusEvent>();
        // firstOf settles on a key before the kind is checked, so {"status": 5, "message": "x"}
        // throws and does not fall back to "message". The error names "status" whichever key was
        // used.
        e->status = J::strictText(J::firstOf(json, {"status", "message"}), "status").value_or(QString());
        return e;
    }
    if (t == QLatin1String("text_chunk") || t == QLatin1String("chunk")) {
        auto e = std::make_shared<ChunkEvent>();
        e->text = J::strictText(J::firstOf(json, {"content", "delta", "text"}), "content").value_or(QString());
        return e;
    }
    if (t == QLatin1String("tool_call")) return ToolCallEvent::fromJson(json);
    if (t == QLatin1String("post_draft")) {
        // fromJson may give null, which must not leave this function, as callers are promised an
        // event.
        if (auto d = PostDraftEvent::fromJson(json)) return d;
        return emptyStatus();
    }
    if (t == QLatin1String("record_video")) {
        if (auto r = RecordVideoEvent::fromJson(json)) return r;
        return emptyStatus();
    }
    if (t == QLatin1String("media_generated")) return mediaOf(json);
    if (t == QLatin1String("sources")) return sourcesOf(json);
    if (t == QLatin1String("linkImages") || t == QLatin1String("images")) {
        auto e = std::make_shared<LinkImagesEvent>();
        // A missing "images" gives an event without images, but a value that is no list throws.
        if (const Json *l = J::strictList(J::at(json, "images"), "images"))
            for (const Json &x : *l) e->images << ImageResult::fromJson(x);
        return e;
    }
    if (t == QLatin1String("inner")) return InnerEvent::fromJson(json);
    if (t == QLatin1String("guidance_plan")) return GuidancePlanEvent::fromJson(json);
    if (t == QLatin1String("outer")) return OuterEvent::fromJson(json);
    if (t == QLatin1String("avatar_results")) return AvatarResultsEvent::fromJson(json);
    if (t == QLatin1String("follow_up") || t == QLatin1String("followup")) return FollowupEvent::fromJson(json);
    if (t == QLatin1String("final_response") || t == QLatin1String("fullResponse")) return FullResponseEvent::fromJson(json);
    if (t == QLatin1String("run_started")) {
        auto e = std::make_shared<RunStartedEvent>();
        e->runId = J::trimmedText(J::firstOf(json, {"run_id", "runId"}));
        return e;
    }
    if (t == QLatin1String("steered")) return std::make_shared<SteeredEvent>();
    if (t == QLatin1String("steers_undelivered")) {
        auto e = std::make_shared<SteersUndeliveredEvent>();
        // Read leniently: a value that is no list gives no messages, and blank entries are
        // dropped, so ["  ", " hi "] leaves just "hi".
        if (const Json *l = J::at(json, "messages"); l && l->is_array())
            for (const Json &x : *l) {
                const QString m = J::trimmedText(&x);
                if (!m.isEmpty()) e->messages << m;
            }
        e->reason = J::trimmedText(J::at(json, "reason"));
        return e;
    }
    if (t == QLatin1String("flow_gate")) return FlowGateEvent::fromJson(json);
    if (t == QLatin1String("thinking_step")) return ThinkingStepEvent::fromJson(json);
    if (t == QLatin1String("thinking_steps")) return ThinkingStepsEvent::fromJson(json);
    if (t == QLatin1String("reasoning_chunk")) {
        auto e = std::make_shared<ReasoningChunkEvent>();
        // Lenient where the answer chunk above is strict: a number arrives as its text and does
        // not fail the event.
        e->text = J::text(J::firstOf(json, {"content", "text"}));
        return e;
    }
    if (t == QLatin1String("done")) {
        auto e = std::make_shared<DoneEvent>();
        const Json *s = J::at(json, "stopped");
        // Only a JSON true counts; 1 or the text "true" leaves stopped false.
        e->stopped = s && s->is_boolean() && s->get<bool>();
        return e;
    }
    if (t == QLatin1String("error")) {
        auto e = std::make_shared<ErrorEvent>();
        // The default covers a missing or null message only; an empty text is kept as it is.
        e->message = J::strictText(J::at(json, "message"), "message").value_or(QStringLiteral("Unknown error"));
        // An error that does not say whether it is fatal is taken as fatal.
        e->isFatal = J::strictBool(J::firstOf(json, {"isFatal", "is_fatal"}), "isFatal").value_or(true);
        // Only an integer is taken. A text such as "500" leaves httpStatus unset without failing
        // the event.
        if (const Json *status = J::firstOf(json, {"status", "statusCode", "status_code"});
            status && status->is_number_integer())
            e->httpStatus = status->get<int>();
        if (const Json *failure = J::at(json, "failure"); failure && failure->is_object())
            if (const Json *code = J::at(*failure, "code"); code && code->is_string())
                e->failureCode = QString::fromStdString(code->get<std::string>());
        return e;
    }
    // An unknown or empty type is no error; the whole map is kept so that its content is not lost.
    auto e = std::make_shared<UnknownEvent>();
    e->raw = json;
    return e;
}

} // namespace qh
