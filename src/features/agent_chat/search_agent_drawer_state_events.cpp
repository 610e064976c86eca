/*
 * Turns the event maps stored with a message back into the typed events that the chat draws.
 * convertStoredEvents walks the list, convertStoredEventToObject guards one entry, and
 * storedConvert picks a reader by the map's "type". The strict readers report a wrong kind by
 * throwing, and the guard turns that throw into null, so a damaged entry is left out without
 * stopping the walk. asArgs and asMillis are milder: a value they can't use becomes no value and
 * the event stays. Nothing is remembered between calls.
 */
#include <cmath>
#include "features/agent_chat/search_agent_drawer_state.h"
#include "platform/text/text_forms.h"
#include "services/ai/agent_media_kind.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/inner_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/outer_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"

namespace qh {

namespace {

using J = EventJson;

// The field is looked up under several spellings, but strictText is given the first one as its
// name, so the main spelling belongs in front and the list must not be empty. The fallback stands
// in for a missing value, not for one of the wrong kind.
QString storedText(const Json &m, std::initializer_list<const char *> keys, const QString &fallback = {}) {
    return J::strictText(J::firstOf(m, keys), *keys.begin()).value_or(fallback);
}

// A missing list gives an empty result, while a single entry that is not text throws and so costs
// the whole event, not just that entry.
QStringList storedTexts(const Json &m, const char *key) {
    QStringList out;
    if (const Json *list = J::strictList(J::at(m, key), key)) {
        for (const Json &v : *list) {
            if (!v.is_string()) throw EventFormatError(std::string(key) + " holds a non-text entry");
            out.append(J::str(v.get<std::string>()));
        }
    }
    return out;
}

QList<Link> storedLinks(const Json &m) {
    QList<Link> out;
    if (const Json *list = J::strictList(J::at(m, "links"), "links"))
        for (const Json &v : *list) out.append(Link::fromJson(v));
    return out;
}

// Goes through J::text where storedText uses strictText, and keeps a missing field (nullopt) apart
// from an empty one.
std::optional<QString> storedTextForm(const Json &m, std::initializer_list<const char *> keys) {
    const Json *v = J::firstOf(m, keys);
    return v ? std::optional(J::text(v)) : std::nullopt;
}

AnswerEngineEventPtr storedToolCall(const Json &m) {
    auto e = std::make_shared<ToolCallEvent>();
    e->toolName = storedText(m, {"tool_name", "toolName"});
    // "unknown" is in neither the running nor the failed words, so a media call stored without a
    // status earns no error row, and a waiting card only while its execution id is tracked.
    e->status = storedText(m, {"status"}, QStringLiteral("unknown"));
    e->resultPreview = SearchAgentDrawerState::asPreviewString(J::firstOf(m, {"result_preview", "resultPreview"}));
    // A missing id is stored as an empty string, which turnMediaTool treats the same as no id.
    e->executionId = storedText(m, {"execution_id", "executionId"});
    e->arguments = SearchAgentDrawerState::asArgs(J::firstOf(m, {"arguments", "args"}));
    e->error = SearchAgentDrawerState::asPreviewString(J::firstOf(m, {"error", "error_message"}));
    e->image = storedTextForm(m, {"image", "screenshot"});
    e->startedAt = SearchAgentDrawerState::asMillis(J::firstOf(m, {"started_at", "startedAt"}));
    e->completedAt = SearchAgentDrawerState::asMillis(J::firstOf(m, {"completed_at", "completedAt"}));
    return e;
}

// Reads both stored shapes: the fields inside a "media" map, or flat beside the event's own type.
// A "media" value that is not a map drops the event.
AnswerEngineEventPtr storedMedia(const Json &stored) {
    const Json *inner = J::at(stored, "media");
    if (inner && !inner->is_object()) return nullptr;
    const bool nested = inner != nullptr;
    const Json &m = nested ? *inner : stored;

    auto e = std::make_shared<MediaGeneratedEvent>();
    const Json *url = J::firstOf(m, {"url", "result_url", "media_url", "generated_image_url", "image_url"});
    // The address may itself be a map; then it is looked for one level further in, and a map
    // without a usable key leaves the url empty.
    if (url && url->is_object()) url = J::firstOf(*url, {"url", "result_url", "media_url", "image_url"});
    e->url = url ? J::text(url) : QString();
    // In the flat shape "type" is the event's name, "media_generated", so "media_type" has to be
    // asked first. In the nested map "type" belongs to the media and comes first.
    const Json *kind = nested ? J::firstOf(m, {"type", "media_type", "mediaType"}) : J::firstOf(m, {"media_type", "type"});
    e->mediaType = normalizeAgentMediaKind(J::strictText(kind, "media_type"), e->url);
    e->title = J::strictText(J::at(m, "title"), "title");
    e->description = J::strictText(J::at(m, "description"), "description");
    // "image_url" is also the last choice for the url above, so a map holding nothing but that key
    // gets the same address as media and as cover.
    e->coverUrl = J::strictText(J::firstOf(m, {"cover_url", "coverUrl", "image_url"}), "cover_url");
    e->duration = J::real(J::firstOf(m, {"duration_seconds", "duration"}));
    e->musicId = J::strictText(J::firstOf(m, {"music_id", "musicId", "id"}), "music_id");
    e->executionId = storedTextForm(m, {"execution_id", "executionId"});
    e->reviewId = J::strictText(J::firstOf(m, {"review_id", "reviewId"}), "review_id");
    e->sceneListId = J::strictText(J::firstOf(m, {"scene_list_id", "sceneListId"}), "scene_list_id");
    e->localPath = storedTextForm(m, {"local_path", "localPath"});
    // Only a JSON true counts; the text "true" or the number 1 reads as false and does not drop
    // the event.
    auto isTrue = [&m](const char *key) { const Json *v = J::at(m, key); return v && v->is_boolean() && v->get<bool>(); };
    e->localOnly = isTrue("local_only") || isTrue("localOnly");
    if (const Json *c = J::at(m, "context"); c && c->is_object()) e->context = *c;
    // A size that is not a number is passed over, unlike the strict texts above, which would
    // refuse the whole event.
    if (const Json *w = J::at(m, "width"); w && w->is_number()) e->width = J::truncatedInt(w);
    if (const Json *h = J::at(m, "height"); h && h->is_number()) e->height = J::truncatedInt(h);
    e->imageUrls = MediaGeneratedEvent::imageUrlsOf(m);
    if (nested) {
        e->expired = isTrue("expired");
        e->expiredReason = J::strictText(J::at(m, "expiredReason"), "expiredReason");
    }
    return e;
}

// Returns null or throws for an entry to be dropped, so call it through
// convertStoredEventToObject. A missing type gives an empty string that matches no branch and
// falls through to fromSse at the end.
AnswerEngineEventPtr storedConvert(const Json &m) {
    const std::optional<QString> typeText = J::strictText(J::at(m, "type"), "type");
    const QString type = typeText.value_or(QString());
    auto is = [&type](const char *t) { return type == QLatin1String(t); };

    if (is("post_draft")) return PostDraftEvent::fromJson(m);
    if (is("record_video")) return RecordVideoEvent::fromJson(m);
    if (is("status")) {
        auto e = std::make_shared<StatusEvent>();
        e->status = storedText(m, {"status"});
        return e;
    }
    if (is("inner")) {
        auto e = std::make_shared<InnerEvent>();
        e->analysis = storedText(m, {"analysis"});
        e->dominantCenters = storedTexts(m, "dominantCenters");
        // Each key of the map becomes one pattern with its own list of texts; a list of the wrong
        // kind under one key drops the whole event.
        if (const Json *patterns = J::strictMap(J::at(m, "automaticPatterns"), "automaticPatterns")) {
            for (auto it = patterns->begin(); it != patterns->end(); ++it)
                e->automaticPatterns[it.key()] = J::list(storedTexts(*patterns, it.key().c_str()));
        }
        e->consciousAction = storedText(m, {"consciousAction"});
        e->links = storedLinks(m);
        return e;
    }
    if (is("outer")) {
        auto e = std::make_shared<OuterEvent>();
        e->practicalSteps = storedTexts(m, "practicalSteps");
        e->links = storedLinks(m);
        return e;
    }
    if (is("sources")) {
        auto e = std::make_shared<SourcesEvent>();
        QList<Source> group;
        if (const Json *list = J::strictList(J::at(m, "sources"), "sources"))
            for (const Json &v : *list) {
                if (!v.is_object()) throw EventFormatError("a source is not a map");
                group.append(Source::fromJson(v));
            }
        // The event holds a list of groups, and a stored one fills exactly one group, even when it
        // has no sources.
        e->sources.append(group);
        return e;
    }
    if (is("followup")) {
        auto e = std::make_shared<FollowupEvent>();
        e->questions = storedTexts(m, "questions");
        return e;
    }
    if (is("done")) return std::make_shared<DoneEvent>();
    if (is("tool_call")) return storedToolCall(m);
    if (is("thinking_step")) {
        // ThinkingStepEvent::fromJson gets the step wrapped with its index and total. An entry
        // without a "step" map is itself taken as the step, and missing counts become 0.
        Json step = Json::object();
        const Json *s = J::strictMap(J::at(m, "step"), "step");
        step["step"] = s ? *s : m;
        const Json *index = J::at(m, "index");
        const Json *total = J::at(m, "total");
        step["index"] = index ? *index : Json(0);
        step["total"] = total ? *total : Json(0);
        return ThinkingStepEvent::fromJson(step);
    }
    if (is("thinking_steps")) {
        auto e = std::make_shared<ThinkingStepsEvent>();
        // Entries that are not maps are skipped here and the other steps stay, whereas one bad
        // entry in "sources" refuses them all.
        if (const Json *list = J::strictList(J::at(m, "steps"), "steps"))
            for (const Json &v : *list)
                if (v.is_object()) e->steps.append(ThinkingStep::fromJson(v));
        return e;
    }
    if (is("media_generated")) return storedMedia(m);
    if (is("text_chunk") || is("text_segment") || is("chunk")) {
        auto e = std::make_shared<ChunkEvent>();
        // Whole segments begin a new block, while a plain "chunk" does not. orderTurnEvents hands
        // this flag on to the transcript step.
        e->startsBlock = !is("chunk");
        e->text = e->startsBlock ? storedText(m, {"content"}) : storedText(m, {"content", "text", "delta"});
        return e;
    }
    if (is("final_response") || is("final")) {
        auto e = std::make_shared<FullResponseEvent>();
        e->text = is("final") ? storedText(m, {"content", "text"}) : storedText(m, {"content"});
        return e;
    }
    if (is("follow_up")) {
        auto e = std::make_shared<FollowupEvent>();
        // Differs from "followup" above: each entry goes through J::text, so there is no check
        // here that it is a string.
        if (const Json *list = J::strictList(J::at(m, "questions"), "questions"))
            for (const Json &v : *list) e->questions.append(J::text(&v));
        return e;
    }
    if (is("avatar_results")) {
        auto e = std::make_shared<AvatarResultsEvent>();
        if (const Json *list = J::firstOf(m, {"avatars", "results"}); list && list->is_array())
            for (const Json &v : *list)
                if (v.is_object()) e->avatars.append(AvatarResult::fromJson(v));
        // Without a single avatar there is nothing to draw, so the event is dropped like an
        // unreadable one.
        return e->avatars.isEmpty() ? nullptr : e;
    }
    if (is("tool_use")) {
        auto e = std::make_shared<ToolCallEvent>();
        e->toolName = storedText(m, {"tool", "name", "tool_name"}, QStringLiteral("unknown"));
        // A missing status means "running" here, not "unknown" as in storedToolCall, so a media
        // tool stored this way can earn a waiting card. It carries no arguments, hence no call id
        // either.
        e->status = storedText(m, {"status"}, QStringLiteral("running"));
        e->executionId = storedText(m, {"executionId", "execution_id"});
        return e;
    }
    if (is("error")) return std::make_shared<ErrorEvent>(storedText(m, {"message", "error"}, QStringLiteral("Unknown error")), false);
    // The optional type is passed on rather than the emptied string, so that reader can still tell
    // a missing type from an empty one.
    return AnswerEngineEvent::fromSse(typeText, m);
}

} // namespace

AnswerEngineEventPtr SearchAgentDrawerState::convertStoredEventToObject(const Json &stored) {
    // One bad entry costs only itself: the rest of the turn is still drawn.
    try {
        if (!stored.is_object()) return nullptr;
        return storedConvert(stored);
    } catch (const std::exception &) {
        return nullptr;
    }
}

namespace {

// The event again with its text the given string, when the texts are the same.
template <typename Event>
AnswerEngineEventPtr sharingText(const AnswerEngineEventPtr &event, const QString &answer) {
    // The event must not be null. One of another type, or with another text, comes back as the
    // same pointer, which lets the calls for two event types be nested.
    const auto *e = event->as<Event>();
    if (!e || e->text.size() != answer.size() || e->text != answer) return event;
    // A copy is changed, not the event that was passed in. Assigning the QString makes it share
    // the answer's buffer, and the copy's own duplicate of the text is released.
    auto shared = std::make_shared<Event>(*e);
    shared->text = answer;
    return shared;
}

// One body for both overloads, since a Json array and a QList<Json> are walked alike.
template <typename Maps>
QList<AnswerEngineEventPtr> convertedSharing(const Maps &stored, const QString &answer) {
    QList<AnswerEngineEventPtr> out;
    for (const Json &m : stored) {
        AnswerEngineEventPtr e = SearchAgentDrawerState::convertStoredEventToObject(m);
        if (!e) continue;
        if (!answer.isEmpty()) e = sharingText<ChunkEvent>(sharingText<FullResponseEvent>(e, answer), answer);
        out.append(std::move(e));
    }
    return out;
}

} // namespace

QList<AnswerEngineEventPtr> SearchAgentDrawerState::convertStoredEvents(const Json &storedList, const QString &answer) {
    // A JSON object can be looped over too, by its values, so without this test a lone event map
    // would be read as a list of its fields.
    if (!storedList.is_array()) return {};
    return convertedSharing(storedList, answer);
}

QList<AnswerEngineEventPtr> SearchAgentDrawerState::convertStoredEvents(const QList<Json> &stored, const QString &answer) {
    return convertedSharing(stored, answer);
}

// A missing value and a JSON null both mean no preview. A string is taken as it is, without
// quotes; other kinds get their default text form.
std::optional<QString> SearchAgentDrawerState::asPreviewString(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return J::str(value->get<std::string>());
    return platform::text::defaultText(*value);
}

std::optional<Json> SearchAgentDrawerState::asArgs(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

// Accepts whole numbers, fractions and numbers written as text; other kinds, booleans among them,
// give no value.
std::optional<qint64> SearchAgentDrawerState::asMillis(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Infinity and NaN have no whole number to round to. Halves round away from zero, so
        // 1500.5 gives 1501.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(std::llround(d));
    }
    if (value->is_string()) {
        bool ok = false;
        // The whole trimmed text must be a decimal integer: " 1500 " gives 1500, while "1500.5" or
        // an empty string gives no value.
        const qint64 n = J::str(value->get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? std::optional(n) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace qh
