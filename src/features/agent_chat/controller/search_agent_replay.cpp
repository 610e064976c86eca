/*
 * Turns stored event maps back into typed events, gathering sources, images, follow-up questions,
 * segment text and final content beside them. The replay method passes entries one by one to
 * replayOne, which picks a branch by the entry's type and throws on malformed data. Whatever a
 * throwing entry had added is then undone, and the entry is counted as skipped, so the others
 * still come through. A last pass compares the newest stored timestamp with the current time and
 * marks media tool calls as orphaned if they still count as running without a delivered result.
 */
#include "features/agent_chat/controller/search_agent_replay.h"
#include <QDebug>
#include <exception>
#include "platform/text/text_forms.h"
#include "services/ai/agent_media_kind.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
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
#include "services/ai/events/tool_call_event.h"

namespace qh {

namespace {

using RJ = EventJson;

// The known string when the text is the same: a long reply read back is then held once.
QString sameOrOwn(QString text, const QString &known) { return text == known ? known : text; }

// Makes status comparison ignore case and outer spaces, so " Queued " is matched as "queued".
QString replayLower(const QString &s) { return s.trimmed().toLower(); }

// A text field of a media entry: the media map's keys first, then the entry's own.
QString replayMediaText(const Json &media, const Json &map, std::initializer_list<const char *> keys) {
    // The source is the outer loop, so any key in the media map beats every key of the entry: a
    // result_url in media wins over a url in the entry. Values that are empty or not strings are
    // passed over.
    for (const Json *source : {&media, &map}) {
        for (const char *key : keys) {
            const Json *v = RJ::at(*source, key);
            if (v && v->is_string() && !v->get<std::string>().empty()) return RJ::str(v->get<std::string>());
        }
    }
    return {};
}

// Lets optional fields of an event say "absent" instead of holding an empty string.
std::optional<QString> replayNonEmpty(const QString &s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// A true in either map is enough, so a false in media does not hide a true in the entry. Only real
// booleans count; the string "true" is ignored.
bool replayFlag(const Json &media, const Json &map, const char *a, const char *b = nullptr) {
    for (const Json *source : {&media, &map}) {
        for (const char *key : {a, b}) {
            if (!key) continue;
            const Json *v = RJ::at(*source, key);
            if (v && v->is_boolean() && v->get<bool>()) return true;
        }
    }
    return false;
}

// All links of one event form a single source group, the same shape that a sources entry delivers.
QList<Source> replayLinkGroup(const QList<Link> &links) {
    QList<Source> group;
    for (const Link &l : links) group.append(Source{l.title, l.url});
    return group;
}

// Only details and summary are looked at; a step with neither is dropped by the callers whatever
// else it holds.
bool replayStepIsBlank(const ThinkingStep &step) {
    return step.details.trimmed().isEmpty() && step.summary.trimmed().isEmpty();
}

} // namespace

// Folds the many stored spellings into a few: "Queued" becomes "running" and "timed_out" becomes
// "failed". An unknown status such as "Paused" is returned exactly as it came, with its case.
QString SearchAgentReplay::normalizedToolStatus(const QString &status) {
    if (isMediaGenerationRunningStatus(status)) return QStringLiteral("running");
    if (isMediaFailedStatus(status)) return QStringLiteral("failed");
    if (replayLower(status) == QLatin1String("completed")) return QStringLiteral("completed");
    return status;
}

// Matches whole words from the list, not parts of them. The orphan pass in replay uses the same
// test, so a word added here also changes which calls can be orphaned.
bool SearchAgentReplay::isMediaGenerationRunningStatus(const QString &status) {
    static const QStringList running{"running", "processing", "pending", "queued", "started", "in_progress"};
    return running.contains(replayLower(status));
}

bool SearchAgentReplay::isMediaFailedStatus(const QString &status) {
    static const QStringList failed{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
    return failed.contains(replayLower(status));
}

// A broad test on substrings: a tool named "search_images" passes because it contains "image". It
// is therefore only one of several conditions in replay, not proof on its own.
bool SearchAgentReplay::isLikelyMediaToolCall(const QString &toolName, const std::optional<QString> &resultPreview) {
    static const QStringList marks{"generate-image", "generate_image", "generate-music", "generate_music",
                                   "generate-video", "generate_video", "image", "music", "video",
                                   "suno", "flux", "dalle", "execution_id"};
    // The space keeps a mark from arising by accident where the name ends and the preview begins,
    // as no mark contains a space.
    const QString text = toolName.toLower() + QLatin1Char(' ') + resultPreview.value_or(QString()).toLower();
    for (const QString &m : marks)
        if (text.contains(m)) return true;
    return false;
}

// The order decides for mixed names: "make_music_video" gives "music", since music is tested
// before video. A name with none of these words gives "image".
QString SearchAgentReplay::toolMediaKind(const QString &toolName) {
    const QString n = toolName.toLower();
    if (n.contains(QLatin1String("music")) || n.contains(QLatin1String("audio"))) return QStringLiteral("music");
    if (n.contains(QLatin1String("video"))) return QStringLiteral("video");
    return QStringLiteral("image");
}

// Returns null when no address is found. The caller then drops the entry quietly, without counting
// it as skipped.
std::shared_ptr<const AnswerEngineEvent> SearchAgentReplay::mediaFromStored(const Json &map) {
    const Json *mediaValue = RJ::at(map, "media");
    // Without a media object an empty one is used, so entries that keep their fields at the top
    // level are read by the same lookups.
    const Json media = mediaValue && mediaValue->is_object() ? *mediaValue : Json::object();
    const QString url = replayMediaText(media, map, {"url", "result_url", "media_url", "generated_image_url", "image_url"});
    if (url.isEmpty()) return nullptr;

    QString kind = replayMediaText(media, map, {"media_type", "mediaType"});
    if (kind.isEmpty()) {
        // Read from media alone, because the entry's own "type" names the event
        // ("media_generated") and not the kind of media.
        const Json *t = RJ::at(media, "type");
        if (t && t->is_string() && !t->get<std::string>().empty()) kind = RJ::str(t->get<std::string>());
    }
    if (kind.isEmpty()) kind = QStringLiteral("image");

    auto e = std::make_shared<MediaGeneratedEvent>(replayNonEmpty(replayMediaText(media, map, {"title"})), kind, url);
    e->description = replayNonEmpty(replayMediaText(media, map, {"description"}));
    QString cover = replayMediaText(media, map, {"cover_url", "coverUrl"});
    // Tried only after both cover keys have failed in both maps, so a real cover in the entry
    // beats an image_url in media. An entry that has only image_url uses it as both address and
    // cover.
    if (cover.isEmpty()) cover = replayMediaText(media, map, {"image_url"});
    e->coverUrl = replayNonEmpty(cover);
    if (auto d = RJ::real(RJ::at(media, "duration"))) e->duration = d;
    else e->duration = RJ::real(RJ::at(map, "duration"));
    QString musicId = replayMediaText(media, map, {"music_id", "musicId"});
    // Kept apart from the lookup above: with all three keys in one call, a plain id in media would
    // win over a music_id in the entry.
    if (musicId.isEmpty()) musicId = replayMediaText(media, map, {"id"});
    e->musicId = replayNonEmpty(musicId);
    e->executionId = replayNonEmpty(replayMediaText(media, map, {"execution_id", "executionId"}));
    e->reviewId = replayNonEmpty(replayMediaText(media, map, {"review_id", "reviewId"}));
    e->sceneListId = replayNonEmpty(replayMediaText(media, map, {"scene_list_id", "sceneListId"}));
    e->expiredReason = replayNonEmpty(replayMediaText(media, map, {"expiredReason", "expired_reason"}));
    e->localPath = replayNonEmpty(replayMediaText(media, map, {"local_path", "localPath"}));
    e->localOnly = replayFlag(media, map, "local_only", "localOnly");
    e->expired = replayFlag(media, map, "expired");
    e->imageUrls = MediaGeneratedEvent::imageUrlsOf(media);
    // The lists are not combined; the entry's images are used only if media gives none.
    if (e->imageUrls.isEmpty()) e->imageUrls = MediaGeneratedEvent::imageUrlsOf(map);
    // Each dimension falls back by itself, so the width may come from media and the height from
    // the entry.
    for (const char *key : {"width", "height"}) {
        std::optional<qint64> v = RJ::truncatedInt(RJ::at(media, key));
        if (!v) v = RJ::truncatedInt(RJ::at(map, key));
        (key[0] == 'w' ? e->width : e->height) = v;
    }
    const Json *ctx = RJ::at(media, "context");
    // A context in media that is not an object does not block a usable one in the entry.
    if (!ctx || !ctx->is_object()) ctx = RJ::at(map, "context");
    if (ctx && ctx->is_object()) e->context = *ctx;
    return e;
}

// Adds one entry to out and throws if it is malformed, possibly after part of it has been added.
// The undo in replay relies on branches only appending to the lists or setting the two strings. A
// branch that altered or removed earlier items, or filled a new Result field, would need its own
// undo there.
void SearchAgentReplay::replayOne(const Json &map, const QString &transcript, Result &out) {
    if (!map.is_object()) throw EventFormatError("a stored event is not a map");
    const QString type = RJ::strictText(RJ::at(map, "type"), "type").value_or(QString());
    auto &events = out.events;

    if (type == QLatin1String("flow_gate")) {
        events.append(FlowGateEvent::fromJson(map));
    } else if (type == QLatin1String("status")) {
        auto e = std::make_shared<StatusEvent>();
        e->status = RJ::strictText(RJ::at(map, "status"), "status").value_or(QString());
        events.append(e);
    } else if (type == QLatin1String("sources")) {
        auto e = std::make_shared<SourcesEvent>();
        if (const Json *groups = RJ::strictList(RJ::at(map, "sources"), "sources")) {
            for (const Json &g : *groups) {
                if (!g.is_array()) throw EventFormatError("a source group is not a list");
                QList<Source> group;
                for (const Json &s : g) group.append(Source::fromJson(s));
                e->sources.append(group);
            }
        }
        // The groups are appended one by one, so sources from several entries stay separate groups
        // in stored order.
        out.sources.append(e->sources);
        events.append(e);
    } else if (type == QLatin1String("linkImages")) {
        auto e = std::make_shared<LinkImagesEvent>();
        if (const Json *images = RJ::strictList(RJ::at(map, "images"), "images"))
            for (const Json &i : *images) e->images.append(ImageResult::fromJson(i));
        out.images.append(e->images);
        events.append(e);
    } else if (type == QLatin1String("followup")) {
        auto e = std::make_shared<FollowupEvent>();
        if (const Json *qs = RJ::strictList(RJ::at(map, "questions"), "questions"))
            for (const Json &q : *qs) e->questions.append(RJ::text(&q));
        out.followUpQuestions.append(e->questions);
        events.append(e);
    } else if (type == QLatin1String("inner")) {
        auto e = InnerEvent::fromJson(map);
        // Without this test an event that has no links would leave an empty source group behind.
        if (!e->links.isEmpty()) out.sources.append(replayLinkGroup(e->links));
        events.append(e);
    } else if (type == QLatin1String("guidance_plan")) {
        events.append(GuidancePlanEvent::fromJson(map));
    } else if (type == QLatin1String("outer")) {
        auto e = OuterEvent::fromJson(map);
        if (!e->links.isEmpty()) out.sources.append(replayLinkGroup(e->links));
        events.append(e);
    } else if (type == QLatin1String("done")) {
        events.append(std::make_shared<DoneEvent>());
    } else if (type == QLatin1String("error")) {
        events.append(std::make_shared<ErrorEvent>(
            RJ::strictText(RJ::at(map, "message"), "message").value_or(QStringLiteral("Unknown error")),
            RJ::strictBool(RJ::at(map, "isFatal"), "isFatal").value_or(true)));
    } else if (type == QLatin1String("final_response")) {
        const Json *c = RJ::at(map, "content");
        // Adds no event. The transcript stands in when the entry has no content, and a later
        // final_response replaces an earlier one.
        out.finalContent = c ? sameOrOwn(RJ::text(c), transcript) : transcript;
    } else if (type == QLatin1String("text_segment")) {
        const QString content = sameOrOwn(RJ::text(RJ::at(map, "content")), transcript);
        if (!content.isEmpty()) {
            auto e = std::make_shared<ChunkEvent>();
            e->text = content;
            e->startsBlock = true;  // re-read from a stored message
            events.append(e);
            // Segments are joined in stored order with nothing between them: "Hel" and "lo" give
            // "Hello".
            out.segmentText += content;
        }
    } else if (type == QLatin1String("thinking_step")) {
        const Json *stepMap = RJ::at(map, "step");
        auto e = std::make_shared<ThinkingStepEvent>();
        // The step may sit under "step" or be spread over the entry itself; both forms are read.
        e->step = ThinkingStep::fromJson(stepMap && stepMap->is_object() ? *stepMap : map);
        e->index = RJ::strictInt(RJ::at(map, "index"), "index").value_or(0);
        e->total = RJ::strictInt(RJ::at(map, "total"), "total").value_or(0);
        if (!replayStepIsBlank(e->step)) events.append(e);
    } else if (type == QLatin1String("thinking_steps")) {
        if (const Json *steps = RJ::strictList(RJ::at(map, "steps"), "steps")) {
            for (const Json &s : *steps) {
                // An item that is not a map is passed over and the other steps are kept, unlike a
                // bad source group, which makes the whole entry fail.
                if (!s.is_object()) continue;
                auto e = std::make_shared<ThinkingStepEvent>();
                e->step = ThinkingStep::fromJson(s);
                if (!replayStepIsBlank(e->step)) events.append(e);
            }
        }
    } else if (type == QLatin1String("tool_call")) {
        auto e = std::make_shared<ToolCallEvent>();
        // A call stored without a status counts as completed, so the orphan pass leaves it alone.
        e->status = normalizedToolStatus(
            RJ::strictText(RJ::at(map, "status"), "status").value_or(QStringLiteral("completed")));
        // Stored entries may spell these keys with underscores or in camel case, and both are
        // accepted.
        if (const Json *p = RJ::firstOf(map, {"result_preview", "resultPreview"})) e->resultPreview = RJ::text(p);
        e->toolName = RJ::strictText(RJ::firstOf(map, {"tool_name", "toolName"}), "tool_name").value_or(QString());
        e->executionId =
            RJ::strictText(RJ::firstOf(map, {"execution_id", "executionId"}), "execution_id").value_or(QString());
        if (const Json *args = RJ::strictMap(RJ::at(map, "arguments"), "arguments")) e->arguments = *args;
        events.append(e);
    } else if (type == QLatin1String("post_draft")) {
        auto e = PostDraftEvent::fromJson(map);
        if (!e) return;
        // A draft id appears once: the first entry with it stays, and later ones are dropped
        // without an error.
        for (const auto &x : events)
            if (auto d = x->as<PostDraftEvent>(); d && d->draftId == e->draftId) return;
        events.append(e);
    } else if (type == QLatin1String("record_video")) {
        auto e = RecordVideoEvent::fromJson(map);
        if (!e) return;
        // At most one such event is kept per replay, whatever the later ones contain.
        for (const auto &x : events)
            if (x->as<RecordVideoEvent>()) return;
        events.append(e);
    } else if (type == QLatin1String("avatar_results")) {
        const Json *list = RJ::firstOf(map, {"avatars", "avatar_results"});
        // A missing, empty or non-list value adds no event and is not an error.
        if (list && list->is_array() && !list->empty()) events.append(AvatarResultsEvent::fromJson(map));
    } else if (type == QLatin1String("media_generated")) {
        auto e = mediaFromStored(map);
        if (!e) return;
        const auto *m = e->as<MediaGeneratedEvent>();
        if (m->mediaType == QLatin1String("image"))
            out.images.append(ImageResult{m->url, QStringLiteral("generated"), m->title.value_or(QStringLiteral("Generated Image"))});
        events.append(e);
    } else {
        // Types not handled above go to the general event parser, with an empty type passed on as
        // nullopt.
        events.append(AnswerEngineEvent::fromSse(type.isEmpty() ? std::nullopt : std::optional<QString>(type), map));
    }
}

// The order of the stored entries is kept, and skipped entries leave no gap in the events.
SearchAgentReplay::Result SearchAgentReplay::replay(const QList<Json> &stored, const QString &transcript,
                                                    platform::Timestamp now) {
    Result out;
    std::optional<platform::Timestamp> latest;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const Json &map = stored[i];
        // A bad entry leaves nothing behind: everything it added is taken back.
        const Result before{.events = {}, .segmentText = out.segmentText, .finalContent = out.finalContent};
        // The sizes before the entry are enough to undo it, because entries only append to these
        // lists; cutting back to them removes exactly what was added.
        const qsizetype events = out.events.size(), sources = out.sources.size(),
                        followUps = out.followUpQuestions.size(), images = out.images.size();
        try {
            replayOne(map, transcript, out);
        } catch (const std::exception &e) {
            out.events.resize(events);
            out.sources.resize(sources);
            out.followUpQuestions.resize(followUps);
            out.images.resize(images);
            out.segmentText = before.segmentText;
            out.finalContent = before.finalContent;
            ++out.skipped;
            qDebug().noquote() << "[SearchAgent] stored event" << i << "skipped:" << e.what();
            continue;
        }

        // Reached only by entries that were replayed, so the time of a skipped entry does not
        // count. A missing or unreadable time is ignored without dropping the entry.
        if (const Json *ts = RJ::at(map, "timestamp"); ts && ts->is_string()) {
            if (auto t = platform::text::parseIso(RJ::str(ts->get<std::string>())); t && (!latest || *t > *latest))
                latest = t;
        }
    }

    // Without any timestamp the age is unknown and nothing is orphaned. Times are in microseconds:
    // a limit of 600 seconds would be 600,000,000, and an age of exactly that still returns here.
    if (!latest || (now.micros() - latest->micros()) <= OrphanAfterSeconds * 1'000'000) return out;
    for (auto &event : out.events) {
        const auto *call = event->as<ToolCallEvent>();
        // Calls that carry an execution id are left as they are; only those without one can be
        // orphaned.
        if (!call || !call->executionId.value_or(QString()).trimmed().isEmpty()) continue;
        if (!isLikelyMediaToolCall(call->toolName, call->resultPreview)) continue;
        if (!isMediaGenerationRunningStatus(call->status)) continue;
        const QString kind = toolMediaKind(call->toolName);
        bool delivered = false;
        // Looks through the whole list, before and after the call. One delivered item of the same
        // kind is enough, so a single image clears all running image calls.
        for (const auto &other : out.events) {
            const auto *m = other->as<MediaGeneratedEvent>();
            if (m && !m->url.isEmpty() && normalizeAgentMediaKind(m->mediaType, m->url) == kind) delivered = true;
        }
        if (delivered) continue;
        // A new event is built, since the stored one is only reachable as const; every field but
        // the status is carried over.
        auto orphan = std::make_shared<ToolCallEvent>();
        orphan->toolName = call->toolName;
        orphan->resultPreview = call->resultPreview;
        orphan->executionId = call->executionId;
        orphan->arguments = call->arguments;
        orphan->status = QStringLiteral("orphaned");
        // Assigned last, because call points into the event that this line releases.
        event = orphan;
    }
    return out;
}

} // namespace qh
