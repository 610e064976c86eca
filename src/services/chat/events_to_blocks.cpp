/*
 * Turns the events of a reply, its media attachments and its final text into the block list of a
 * thread. eventsToBlocks walks the events once in order and passes over kinds it does not know; a
 * repeated tool step or call replaces its earlier block, whereas a repeated draft or media URL is
 * dropped. Attachments come next and the text last, both checked against what the events already
 * gave. The helpers fill single blocks and mostly leave out empty values, so a reader must take a
 * missing key as empty.
 */
#include "services/chat/events_to_blocks.h"
#include "platform/json_fields.h"
#include <QSet>
#include "platform/text/text_forms.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/chat/thread_documents.h"

namespace qh {

using TD = ThreadDocuments;

namespace {
bool isNonEmptyMap(const Json *v) { return v && v->is_object() && !v->empty(); }
} // namespace

// Writes nothing for an empty value; it does not remove a key that is already in the map.
void EventsToBlocks::putText(Json &out, const char *to, const QString &value) {
    if (!value.isEmpty()) out[to] = toStd(value);
}

// Renames the gate's snake_case keys to the block's camelCase ones. Status, flow and brief are
// always written, even when flow or brief is empty; a gate without a status becomes "cancelled".
// For the approval id the approvalId spelling wins whenever that member is present, and
// approval_id is read only otherwise.
Json EventsToBlocks::gateBlockMap(const Json &g) {
    Json out = Json::object();
    const QString status = TD::text(g, "status");
    out["status"] = toStd(status.isEmpty() ? QStringLiteral("cancelled") : status);
    out["flow"] = toStd(TD::text(g, "flow"));
    out["brief"] = toStd(TD::text(g, "brief"));
    putText(out, "error", TD::text(g, "error"));
    putText(out, "aspect", TD::text(g, "aspect"));
    putText(out, "eventId", TD::text(g, "event_id"));
    putText(out, "activityId", TD::text(g, "activity_id"));
    putText(out, "questionId", TD::text(g, "question_id"));
    putText(out, "editor", TD::text(g, "editor"));
    if (const Json *o = json::member(g, "options"); o && o->is_array()) out["options"] = *o;
    putText(out, "selectedOption", TD::text(g, "selected_option"));
    putText(out, "researchNotes", TD::text(g, "research_notes"));
    putText(out, "kind", TD::text(g, "kind"));
    // Identity fields.
    putGateTail(out, g, json::member(g, "approvalId") ? TD::text(g, "approvalId") : TD::text(g, "approval_id"));
    return out;
}

// Leaves the block untouched for a step with no tool, or with the tool "reasoning" or "llm", so
// such a step stays plain thinking text without a stepId.
void EventsToBlocks::putToolStep(Json &block, const Json &step) {
    const QString tool = TD::text(step, "tool");
    if (tool.isEmpty() || tool == QLatin1String("reasoning") || tool == QLatin1String("llm")) return;
    // Without these a reopened thread reads a tool step as reasoning prose.
    block["tool"] = toStd(tool);
    putText(block, "summary", TD::text(step, "summary"));
    putText(block, "stepId", TD::text(step, "step_id"));
    const QString status = TD::text(step, "status").toLower();
    // Only these three outcomes are stored, in lower case, so "Failed" becomes "failed"; a step
    // with another status, such as a running one, gets no status key.
    if (status == QLatin1String("failed") || status == QLatin1String("stopped") || status == QLatin1String("skipped"))
        block["status"] = toStd(status);
    // Each pair is the event's key and the block's key; a time that is not a number is left out.
    for (const auto &[from, to] : {std::pair{"started_at", "startedAt"}, std::pair{"completed_at", "completedAt"}})
        if (const Json *v = json::member(step, from); v && v->is_number()) block[to] = *v;
    putText(block, "image", TD::text(step, "image"));
}

// The approval id comes in as an argument because the caller settles which spelling to read; the
// other fields are read from the gate here.
void EventsToBlocks::putGateTail(Json &out, const Json &g, const QString &approvalId) {
    putText(out, "title", TD::text(g, "title"));
    if (const Json *r = json::member(g, "review"); isNonEmptyMap(r)) out["review"] = *r;
    putText(out, "approvalId", approvalId);
    putText(out, "askedAt", TD::text(g, "askedAt"));
    putText(out, "expiresAt", TD::text(g, "expiresAt"));
    putText(out, "answeredAt", TD::text(g, "answeredAt"));
    if (const Json *v = json::member(g, "video"); isNonEmptyMap(v)) out["video"] = *v;
    if (const Json *m = json::member(g, "media"); m && m->is_array() && !m->empty()) {
        // Items that are not maps are dropped: an array of one text and one map gives a media list
        // of one. If no item is a map, an empty list is still written.
        Json maps = Json::array();
        for (const Json &item : *m)
            if (item.is_object()) maps.push_back(item);
        out["media"] = maps;
    }
    if (const Json *p = json::member(g, "preview"); isNonEmptyMap(p)) out["preview"] = *p;
}

Json EventsToBlocks::eventsToBlocks(const Json &events, const QString &text,
                                    const std::optional<QList<ChatMediaAttachment>> &mediaAttachments) {
    Json blocks = Json::array();
    // Filled by the media events and then checked by the attachments below, so a URL found in both
    // gives one block, the event's.
    QSet<QString> urls;
    bool hasRecordVideo = false;
    QSet<QString> draftIds;

    if (events.is_array()) {
        for (const Json &event : events) {
            if (!event.is_object()) continue;
            const QString type = TD::text(event, "type");
            if (type == QLatin1String("text_segment") || type == QLatin1String("final_response")) {
                const QString content = TD::text(event, "content");
                // Segments are kept untrimmed and unmerged; the closing step below joins them
                // again to see how much of the final text they cover.
                if (!content.isEmpty()) blocks.push_back({{"type", "text"}, {"text", toStd(content)}});
            } else if (type == QLatin1String("thinking_step")) {
                const Json *step = json::member(event, "step");
                QString body;
                if (step && step->is_object()) {
                    body = TD::text(*step, "details");
                    // The details are preferred as the body and the summary stands in for them; a
                    // step that is not a map is read as the text itself.
                    if (body.isEmpty()) body = TD::text(*step, "summary");
                } else {
                    body = TD::text(step);
                }
                // A step with no body adds nothing, and it also leaves an earlier block with the
                // same step id as it was.
                if (body.isEmpty()) continue;
                Json block = {{"type", "thinking"}, {"text", toStd(body)}};
                // The step id searched for below is the one putToolStep writes, so plain reasoning
                // has none and is always appended.
                if (step && step->is_object()) putToolStep(block, *step);
                // A tool step is streamed once running and again when it ends: keep only its latest form.
                const QString stepId = TD::text(block, "stepId");
                bool replaced = false;
                if (!stepId.isEmpty()) {
                    for (Json &earlier : blocks) {
                        if (TD::text(earlier, "type") == QLatin1String("thinking") && TD::text(earlier, "stepId") == stepId) {
                            // Replaced in place, so the step keeps its position among the other
                            // blocks while its text and fields are all those of the later event.
                            earlier = block;
                            replaced = true;
                            break;
                        }
                    }
                }
                if (!replaced) blocks.push_back(block);
            } else if (type == QLatin1String("tool_call")) {
                // The execution id ties the running and the finished event of a call together;
                // events without one are always appended as separate blocks.
                const QString id = TD::text(event, "execution_id");
                QString name = TD::text(event, "tool_name");
                if (name.isEmpty()) name = QStringLiteral("tool");
                const QString status = TD::text(event, "status");
                // "failed" becomes "error" and "running" becomes "pending"; any other status, an
                // empty one included, counts as "ok".
                Json block = {{"type", "tool"},
                              {"id", toStd(id)},
                              {"name", toStd(name)},
                              {"status", status == QLatin1String("failed")    ? "error"
                                         : status == QLatin1String("running") ? "pending"
                                                                              : "ok"}};
                // A text preview is kept as it is; a map, list or number is turned into text
                // first, so output is always a string.
                if (const Json *preview = json::member(event, "result_preview"); preview && !preview->is_null())
                    block["output"] = preview->is_string() ? *preview : Json(toStd(platform::text::defaultText(*preview)));
                if (const Json *args = json::member(event, "arguments"); args && args->is_object()) block["input"] = *args;
                bool replaced = false;
                if (!id.isEmpty()) {
                    for (Json &earlier : blocks) {
                        if (TD::text(earlier, "type") == QLatin1String("tool") && TD::text(earlier, "id") == id) {
                            // The new block takes over whole and nothing is merged, so input and
                            // output are those of the latest event with this id.
                            earlier = block;
                            replaced = true;
                            break;
                        }
                    }
                }
                if (!replaced) blocks.push_back(block);
            } else if (type == QLatin1String("post_draft")) {
                const QString draftId = TD::text(event, "draft_id");
                // Here the first event with an id wins, unlike tool calls, and a draft without an
                // id is skipped.
                if (draftId.isEmpty() || draftIds.contains(draftId)) continue;
                draftIds.insert(draftId);
                const Json *platforms = json::member(event, "platforms");
                blocks.push_back({{"type", "post_draft"},
                                  {"draftId", toStd(draftId)},
                                  {"platforms", platforms && platforms->is_array() ? *platforms : Json::array()},
                                  {"caption", toStd(TD::text(event, "caption"))}});
            } else if (type == QLatin1String("record_video")) {
                const QString script = TD::text(event, "script");
                // Only the first event with a real script gives a block; a blank script is skipped
                // without using up that one place.
                if (script.trimmed().isEmpty() || hasRecordVideo) continue;
                hasRecordVideo = true;
                Json block = {{"type", "record_video"}};
                QString scriptId = TD::text(event, "scriptId");
                if (scriptId.isEmpty()) scriptId = TD::text(event, "script_id");
                putText(block, "scriptId", scriptId);
                block["script"] = toStd(script);
                block["title"] = toStd(TD::text(event, "title"));
                putText(block, "note", TD::text(event, "note"));
                blocks.push_back(block);
            } else if (type == QLatin1String("media_generated")) {
                const QString url = TD::text(event, "url");
                // The first event for a URL wins; a later one with the same URL does not update
                // its title or flags.
                if (url.isEmpty() || urls.contains(url)) continue;
                urls.insert(url);
                const QString mediaType = TD::text(event, "media_type");
                Json block = {{"type", "media"}, {"mediaType", toStd(mediaType.isEmpty() ? QStringLiteral("image") : mediaType)}, {"url", toStd(url)}};
                putText(block, "title", TD::text(event, "title"));
                putText(block, "thumbnailUrl", TD::text(event, "cover_url"));
                if (const Json *d = json::member(event, "duration"); d && d->is_number()) block["durationSec"] = *d;
                if (const Json *c = json::member(event, "context"); isNonEmptyMap(c)) block["context"] = *c;
                if (const Json *m = json::member(event, "metadata"); isNonEmptyMap(m)) block["metadata"] = *m;
                if (json::isTrue(json::member(event, "expired"))) block["expired"] = true;
                putText(block, "expiredReason", TD::text(event, "expiredReason"));
                putText(block, "localPath", TD::text(event, "local_path"));
                if (json::isTrue(json::member(event, "local_only"))) block["localOnly"] = true;
                blocks.push_back(block);
            } else if (type == QLatin1String("error")) {
                // The failure a turn ended with is kept, so that a reopened thread shows it as a
                // failure and a later turn's model is told of it as one. A stop by the person is
                // not a failure.
                const Json *fatal = json::member(event, "isFatal");
                if (!fatal) fatal = json::member(event, "is_fatal");
                // Only an explicit boolean false skips the event; a missing flag, or one that is
                // not a boolean, counts as fatal.
                if (fatal && fatal->is_boolean() && !fatal->get<bool>()) continue;
                const QString message = TD::text(event, "message").trimmed();
                if (message.isEmpty() || message == TurnStopped::word()) continue;
                Json block = {{"type", "error"}, {"message", toStd(message)}};
                // The event's own failureCode comes first; the code inside the failure map is read
                // only when that is empty.
                QString code = TD::text(event, "failureCode");
                if (const Json *failure = json::member(event, "failure"); code.isEmpty() && failure && failure->is_object())
                    code = TD::text(*failure, "code");
                putText(block, "code", code);
                // One failure per reply: the last one is what ended it.
                for (auto it = blocks.begin(); it != blocks.end(); ++it)
                    if (TD::text(*it, "type") == QLatin1String("error")) { blocks.erase(it); break; }
                // Appended rather than put where the old error stood, so the failure follows the
                // blocks that came between. As each new error removes the former one, there is
                // never more than one to look for.
                blocks.push_back(block);
            } else if (type == QLatin1String("flow_gate")) {
                const Json *gate = json::member(event, "gate");
                if (!gate || !gate->is_object()) continue;
                // Gates are not matched against earlier ones, so each event with a gate map adds
                // its own block.
                blocks.push_back({{"type", "flow-gate"}, {"gate", gateBlockMap(*gate)}});
            }
        }
    }

    if (mediaAttachments) {
        for (const ChatMediaAttachment &a : *mediaAttachments) {
            if (a.url.isEmpty() || urls.contains(a.url)) continue;
            urls.insert(a.url);
            // Only an empty type falls back to "image"; the struct's default type "unknown" is
            // passed on as it stands.
            Json block = {{"type", "media"}, {"mediaType", toStd(a.type.isEmpty() ? QStringLiteral("image") : a.type)}, {"url", toStd(a.url)}};
            if (a.title && !a.title->isEmpty()) block["title"] = toStd(*a.title);
            if (a.thumbnailUrl && !a.thumbnailUrl->isEmpty()) block["thumbnailUrl"] = toStd(*a.thumbnailUrl);
            if (a.duration) block["durationSec"] = *a.duration;
            if (a.metadata && a.metadata->is_object() && !a.metadata->empty()) block["metadata"] = *a.metadata;
            if (a.expired) block["expired"] = true;
            if (a.expiredReason && !a.expiredReason->isEmpty()) block["expiredReason"] = toStd(*a.expiredReason);
            if (a.context && a.context->is_object() && !a.context->empty()) block["context"] = *a.context;
            blocks.push_back(block);
        }
    }

    // The final text often repeats what the segments already hold, so only the part they lack is
    // added.
    if (!text.isEmpty()) {
        QStringList parts;
        for (const Json &b : blocks)
            if (TD::text(b, "type") == QLatin1String("text")) parts << TD::text(b, "text");
        const QString joined = parts.join(QLatin1Char('\n')).trimmed();
        QString rest = text;
        // Nothing is added when the segments already contain the whole text: with the segments
        // "Hi" and "there", the text "there" changes nothing.
        if (!joined.isEmpty() && joined.contains(text.trimmed())) return blocks;
        qsizetype lead = 0;
        while (lead < text.size() && text.at(lead).isSpace()) ++lead;
        const QString leadless = text.mid(lead);
        // With the segments "Hello" and "World" the joined text is "Hello\nWorld"; a final text of
        // that plus "\n\nBye" leaves "\n\nBye", and dropping the leading space gives "Bye". A text
        // that does not start with the joined segments is kept whole.
        if (!joined.isEmpty() && leadless.startsWith(joined)) {
            rest = leadless.mid(joined.size());
            qsizetype l2 = 0;
            while (l2 < rest.size() && rest.at(l2).isSpace()) ++l2;
            rest = rest.mid(l2);
        }
        if (!rest.trimmed().isEmpty()) {
            Json block = {{"type", "text"}, {"text", toStd(rest)}};
            // The rest goes before the first media block, so the words stand above the pictures,
            // or at the end when there is no media.
            auto pos = blocks.end();
            for (auto it = blocks.begin(); it != blocks.end(); ++it)
                if (TD::text(*it, "type") == QLatin1String("media")) { pos = it; break; }
            blocks.insert(pos, block);
        }
    }
    return blocks;
}

} // namespace qh
