/*
 * Turns the saved blocks of one message into the list of events the chat draws, and cleans that
 * list up. blocksToEvents first asks extraTakeBlocks which media to leave out, then walks the
 * blocks once, choosing a builder by block type. A pending tool name and step id travel along that
 * walk, so that a block holding a call's result can take the id of the call before it. The
 * finished list goes through withoutGateEchoes and then healAnswerFirstOrder, in that order.
 * Nothing is kept between calls except compiled patterns, and input of the wrong shape is skipped
 * or gives null or an empty result.
 */
#include "services/chat/blocks_to_events.h"
#include "platform/json_fields.h"
#include <QRegularExpression>
#include <map>
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/chat/events_to_blocks.h"
#include "services/chat/thread_documents.h"

namespace qh {

using platform::text::EcmaRegex;
using TD = ThreadDocuments;

namespace {
// The object check comes first, so callers can pass any array element, even a number or null.
bool isType(const Json &e, const char *type) { return e.is_object() && TD::text(e, "type") == QLatin1String(type); }

// Anchored at the start and, for searches, tied to a digit: "Found 12 results" matches, "Found
// nothing" does not.
const EcmaRegex &callResultStart() {
    static const EcmaRegex re(QStringLiteral("^(Found \\d+|Done in |Failed after |Image queued|Music queued|Video queued)"));
    return re;
}
// A duration in brackets as the very last thing, such as "(3s)" or "(1.25s)"; text after it breaks
// the match.
const EcmaRegex &callResultTime() {
    static const EcmaRegex re(QStringLiteral("\\(\\d+(\\.\\d+)?s\\)$"));
    return re;
}
// The bytes are an em dash in UTF-8, hence fromUtf8. This one is tested on the summary, not on the
// text.
const EcmaRegex &callResultSummary() {
    static const EcmaRegex re(QString::fromUtf8(" \xE2\x80\x94 (failed|not run|stopped)$"));
    return re;
}
// What may stand before a line's own words: bullets, "12." or "3)", or "Shot 2:" in any case, with
// the spaces around them. At most three digits count, so a line that begins with "2024." keeps its
// number.
const EcmaRegex &listMarker() {
    static const EcmaRegex re(QString::fromUtf8("^\\s*(?:[-*\xE2\x80\xA2>]+|\\d{1,3}[.)]|shot\\s+\\d+\\s*:)\\s*"), EcmaRegex::IgnoreCase);
    return re;
}
// Global, so that replace() shortens each long run of newlines and not just the first.
const EcmaRegex &threeNewlines() {
    static const EcmaRegex re(QStringLiteral("\\n{3,}"), EcmaRegex::Global);
    return re;
}

// Builds one step event. appended is the position the event will have in the list and gives the
// fallback id, such as "blk_3". pendingTool and pendingStep are read and changed here, so blocks
// must come in their stored order. Example: a "search" block at position 3 gets blk_3 and becomes
// pending; a later "search" block with "Found 5 pages" also gets blk_3 and ends the pending state.
Json thinkingEvent(const Json &block, int appended, QString &pendingTool, QString &pendingStep) {
    const QString text = TD::text(block, "text");
    const QString tool = TD::text(block, "tool");
    const QString summary = TD::text(block, "summary");
    const QString image = TD::text(block, "image");
    const QString fresh = QStringLiteral("blk_") + QString::number(appended);
    QString id = TD::text(block, "stepId");
    // Thoughts, as opposed to calls. They get an id of their own and leave the pending call alone,
    // so a result can still find its call across a thought in between.
    const bool plainReasoning = tool.isEmpty() || tool == QLatin1String("reasoning") || tool == QLatin1String("llm");
    if (!id.isEmpty()) {
        // Saved with its own step id: already one block per step.
    } else if (!tool.isEmpty() && tool != QLatin1String("reasoning") && tool == pendingTool && !pendingStep.isEmpty() &&
        BlocksToEvents::looksLikeCallResult(text, summary)) {
        // Cleared once used, so one call takes one result; the next block of the same tool starts
        // a new pending call.
        id = pendingStep;
        pendingTool.clear();
        pendingStep.clear();
    } else if (!plainReasoning) {
        // A newer call replaces the pending one, so a result can join just the latest call.
        id = fresh;
        pendingTool = tool;
        pendingStep = fresh;
    } else {
        id = fresh;
    }
    // Each field gets a value even when the block lacks it; a status saved with the block replaces
    // "completed" below.
    Json step = {{"step_id", toStd(id)},
                 {"tool", toStd(tool.isEmpty() ? QStringLiteral("reasoning") : tool)},
                 {"summary", toStd(summary.isEmpty() ? QStringLiteral("Thinking") : summary)},
                 {"details", toStd(text)},
                 {"status", "completed"}};
    if (const QString status = TD::text(block, "status"); !status.isEmpty()) step["status"] = toStd(status);
    if (const Json *v = json::member(block, "startedAt"); v && v->is_number()) step["started_at"] = *TD::count(v);
    if (const Json *v = json::member(block, "completedAt"); v && v->is_number()) step["completed_at"] = *TD::count(v);
    if (!image.isEmpty()) step["image"] = toStd(image);
    return {{"type", "thinking_step"}, {"step", step}};
}

// Reads the call from a nested "tool" object, or from the block itself when there is none. The
// stored status is translated: "error" becomes "failed", "pending" becomes "orphaned", and
// anything else, a missing status included, becomes "completed".
Json toolEvent(const Json &block) {
    const Json *nested = json::member(block, "tool");
    const Json tool = nested && nested->is_object() ? *nested : block;
    // The nested object's status wins and the block's own is the fallback; the id below works the
    // same way.
    const Json *statusValue = json::present(tool, "status");
    const QString status = statusValue ? TD::text(statusValue) : TD::text(block, "status");
    QString name = TD::text(tool, "name");
    if (name.isEmpty()) name = QStringLiteral("tool");
    QString exec = TD::text(tool, "id");
    if (exec.isEmpty()) exec = TD::text(block, "id");
    Json e = {{"type", "tool_call"},
              {"tool_name", toStd(name)},
              {"execution_id", toStd(exec)},
              {"status", status == QLatin1String("error") ? "failed" : status == QLatin1String("pending") ? "orphaned" : "completed"}};
    // A string output is passed on as it is; another value is first turned into text, so the
    // preview is a string either way. Input, by contrast, is kept as structured data and dropped
    // unless it is an object.
    if (const Json *out = json::present(tool, "output")) e["result_preview"] = out->is_string() ? *out : Json(toStd(platform::text::defaultText(*out)));
    if (const Json *in = json::member(tool, "input"); in && in->is_object()) e["arguments"] = *in;
    if (const Json *err = json::present(tool, "error")) e["error"] = toStd(platform::text::defaultText(*err));
    if (const Json *img = json::present(tool, "image")) e["image"] = toStd(platform::text::defaultText(*img));
    if (const Json *v = json::present(tool, "startedAt")) e["started_at"] = *v;
    if (const Json *v = json::present(tool, "completedAt")) e["completed_at"] = *v;
    return e;
}

// Null without a url, which the caller takes as "add no event". A missing media type counts as an
// image.
Json mediaEvent(const Json &block) {
    const QString url = TD::text(block, "url");
    if (url.isEmpty()) return nullptr;
    QString type = TD::text(block, "mediaType");
    if (type.isEmpty()) type = QStringLiteral("image");
    Json media = {{"url", toStd(url)}, {"media_type", toStd(type)}, {"title", toStd(TD::text(block, "title"))}, {"cover_url", toStd(TD::text(block, "thumbnailUrl"))}};
    if (const Json *d = json::member(block, "durationSec"); d && d->is_number()) media["duration"] = *d;
    if (const Json *m = json::member(block, "metadata"); m && m->is_object()) media["metadata"] = *m;
    const Json *ctx = json::member(block, "context");
    if (ctx && ctx->is_object()) media["context"] = *ctx;
    if (ctx && ctx->is_object()) EventsToBlocks::putText(media, "execution_id", TD::text(*ctx, "executionId"));
    // Just a real boolean true sets the flag; the text "true" or a number leaves it out.
    if (const Json *x = json::member(block, "expired"); x && x->is_boolean() && x->get<bool>()) media["expired"] = true;
    EventsToBlocks::putText(media, "expiredReason", TD::text(block, "expiredReason"));
    EventsToBlocks::putText(media, "local_path", TD::text(block, "localPath"));
    if (const Json *x = json::member(block, "localOnly"); x && x->is_boolean() && x->get<bool>()) media["local_only"] = true;
    Json e = {{"type", "media_generated"}, {"media", media}};
    // The fields are repeated on the event itself, beside the nested "media" object. This
    // overwrites equal keys, so media must never gain a "type" key: it would replace
    // "media_generated".
    for (auto it = media.begin(); it != media.end(); ++it) e[it.key()] = it.value();
    return e;
}

// Accepts the gate nested under "gate" or spread over the block. Null when flow, brief and status
// are all empty, as there is then nothing to show.
Json gateEvent(const Json &block) {
    const Json *nested = json::member(block, "gate");
    const Json g = nested && nested->is_object() ? *nested : block;
    if (TD::text(g, "flow").isEmpty() && TD::text(g, "brief").isEmpty() && TD::text(g, "status").isEmpty()) return nullptr;
    Json out = Json::object();
    const QString status = TD::text(g, "status");
    // A gate saved with a flow or a brief but no status comes back as cancelled.
    out["status"] = toStd(status.isEmpty() ? QStringLiteral("cancelled") : status);
    out["flow"] = toStd(TD::text(g, "flow"));
    out["brief"] = toStd(TD::text(g, "brief"));
    EventsToBlocks::putText(out, "error", TD::text(g, "error"));
    EventsToBlocks::putText(out, "aspect", TD::text(g, "aspect"));
    EventsToBlocks::putText(out, "event_id", TD::text(g, "eventId"));
    EventsToBlocks::putText(out, "activity_id", TD::text(g, "activityId"));
    EventsToBlocks::putText(out, "question_id", TD::text(g, "questionId"));
    EventsToBlocks::putText(out, "editor", TD::text(g, "editor"));
    // Two spellings of the key are read, with docId first; approvalId and approval_id below follow
    // the same rule.
    EventsToBlocks::putText(out, "docId", json::present(g, "docId") ? TD::text(g, "docId") : TD::text(g, "doc_id"));
    if (const Json *o = json::member(g, "options"); o && o->is_array()) out["options"] = *o;
    EventsToBlocks::putText(out, "selected_option", TD::text(g, "selectedOption"));
    EventsToBlocks::putText(out, "research_notes", TD::text(g, "researchNotes"));
    EventsToBlocks::putText(out, "kind", TD::text(g, "kind"));
    EventsToBlocks::putGateTail(out, g, json::present(g, "approvalId") ? TD::text(g, "approvalId") : TD::text(g, "approval_id"));
    return {{"type", "flow_gate"}, {"gate", out}};
}

} // namespace

// Finds the media blocks to hide when several takes belong to one source card. The lowest take
// index stays, and among equal ones the last block. Example: one card with take 1 at position 2
// and take 0 at positions 5 and 8 keeps 8 and returns {2, 5}. Media without a source card is never
// returned.
QSet<int> BlocksToEvents::extraTakeBlocks(const Json &blocks) {
    QSet<int> extra;
    if (!blocks.is_array()) return extra;
    std::map<QString, std::pair<int, qint64>> keep;  // card -> (position, take index)
    QHash<QString, QList<int>> byCard;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const Json &b = blocks[i];
        if (!isType(b, "media")) continue;
        const Json *ctx = json::member(b, "context");
        if (!ctx || !ctx->is_object()) continue;
        const QString card = TD::text(*ctx, "sourceCard");
        if (card.isEmpty()) continue;
        // A take without a readable index counts as take 0 and so competes with the first take.
        const qint64 take = TD::count(json::member(*ctx, "takeIndex")).value_or(0);
        byCard[card] << i;
        const auto it = keep.find(card);
        // "<=" rather than "<" is what lets a later block win a tie.
        if (it == keep.end() || take <= it->second.second) keep[card] = {i, take};
    }
    // A second pass, because a card's winner is known only after the last block has been seen.
    for (auto it = byCard.begin(); it != byCard.end(); ++it)
        for (int i : it.value())
            if (i != keep[it.key()].first) extra.insert(i);
    return extra;
}

// One of three signs is enough: how the text starts, how it ends, or how the summary ends. The
// text is trimmed first, since a trailing newline or leading space would defeat the anchors.
// "Rendered (4.2s)" passes by its ending.
bool BlocksToEvents::looksLikeCallResult(const QString &text, const QString &summary) {
    const QString trimmed = text.trimmed();
    return callResultStart().hasMatch(trimmed) || callResultTime().hasMatch(trimmed) || callResultSummary().hasMatch(summary);
}

// Recovers the draft that a publishing call produced, from the call's stored input and output. It
// takes the tool object itself, so the caller unwraps a nested one first.
Json BlocksToEvents::draftFromToolBlock(const Json &tool) {
    const QString name = TD::text(tool, "name");
    if (name != QLatin1String("publish") && name != QLatin1String("social_media_upload")) return nullptr;
    const Json *inValue = json::member(tool, "input");
    const Json input = inValue && inValue->is_object() ? *inValue : Json::object();
    // "publish" has other actions too, so it must say "draft" in its input; "social_media_upload"
    // needs no action.
    if (name == QLatin1String("publish") && TD::text(input, "action") != QLatin1String("draft")) return nullptr;
    Json output;
    const Json *out = json::member(tool, "output");
    // The output may be an object or the same object saved as JSON text. Text that does not begin
    // with a brace is turned away before parsing, and whatever was parsed must again be an object.
    if (out && out->is_object()) {
        output = *out;
    } else if (out && out->is_string() && QString::fromStdString(out->get<std::string>()).trimmed().startsWith(QLatin1Char('{'))) {
        output = parseJson(out->get_ref<const std::string &>());
        if (!output.is_object()) return nullptr;
    } else {
        return nullptr;
    }
    QString id = TD::text(output, "draftId");
    if (id.isEmpty()) id = TD::text(output, "draft_id");
    // Without an id there is no draft to refer to, so the call yields no event.
    if (id.isEmpty()) return nullptr;
    // The output is preferred over the input for platforms and caption; with neither, the array
    // stays empty.
    Json platforms = Json::array();
    if (const Json *p = json::member(output, "platforms"); p && p->is_array()) platforms = *p;
    else if (const Json *q = json::member(input, "platforms"); q && q->is_array()) platforms = *q;
    QString caption = TD::text(output, "caption");
    if (caption.isEmpty()) caption = TD::text(input, "caption");
    return {{"type", "post_draft"}, {"draft_id", toStd(id)}, {"platforms", platforms}, {"caption", toStd(caption)}};
}

// One block can give no event, one event, or two for a tool call that made a draft. Blocks of an
// unknown type are passed over. Event positions therefore drift away from block positions.
Json BlocksToEvents::blocksToEvents(const Json &blocks) {
    Json events = Json::array();
    if (!blocks.is_array()) return events;
    // These are positions in blocks, so they are compared with i and not with the length of
    // events.
    const QSet<int> extra = extraTakeBlocks(blocks);
    QString pendingTool;
    QString pendingStep;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const Json &block = blocks[i];
        if (!block.is_object() || extra.contains(i)) continue;
        const QString type = TD::text(block, "type");
        if (type == QLatin1String("text")) {
            const QString content = TD::text(block, "text");
            if (!content.isEmpty()) events.push_back({{"type", "text_segment"}, {"content", toStd(content)}});
        } else if (type == QLatin1String("thinking")) {
            const QString text = TD::text(block, "text");
            // Left before thinkingEvent runs, so an empty thought neither adds a step nor disturbs
            // the pending call.
            if (text.isEmpty()) continue;
            // Saved before steps kept their ids: a step stored running and again done is two
            // blocks, the later one starting with the earlier; show the step once.
            if (TD::text(block, "stepId").isEmpty() && !events.empty() && isType(events.back(), "thinking_step")) {
                // A reference into the last event, so it must not be read after events.back() is
                // assigned below.
                const Json &earlier = events.back()["step"];
                const QString before = TD::text(earlier, "details");
                // Every text starts with an empty one, hence the check that the earlier text is
                // not blank. Equal texts are left as two steps. With the same tool, "Reading"
                // followed by "Reading the page" becomes one step.
                if (!before.trimmed().isEmpty() && text != before && text.startsWith(before) &&
                    TD::text(earlier, "tool") == (TD::text(block, "tool").isEmpty() ? QStringLiteral("reasoning") : TD::text(block, "tool"))) {
                    // The new step takes the last slot, so size - 1 is passed. If the earlier step
                    // got its fallback id from that slot, say blk_2, a call that stays pending
                    // here points at blk_2 as well, and its result still joins the right step.
                    const Json step = thinkingEvent(block, int(events.size()) - 1, pendingTool, pendingStep);
                    Json replaced = step;
                    // The first id is kept, so the step has the same identity after its text has
                    // grown.
                    replaced["step"]["step_id"] = earlier.value("step_id", std::string());
                    events.back() = replaced;
                    continue;
                }
            }
            events.push_back(thinkingEvent(block, int(events.size()), pendingTool, pendingStep));
        } else if (type == QLatin1String("tool")) {
            // The call comes first and its draft directly after it, so the two stay neighbours.
            events.push_back(toolEvent(block));
            const Json *nested = json::member(block, "tool");
            const Json draft = draftFromToolBlock(nested && nested->is_object() ? *nested : block);
            if (!draft.is_null()) events.push_back(draft);
        } else if (type == QLatin1String("post_draft")) {
            QString id = TD::text(block, "draftId");
            if (id.isEmpty()) id = TD::text(block, "draft_id");
            if (id.isEmpty()) continue;
            const Json *p = json::member(block, "platforms");
            events.push_back({{"type", "post_draft"}, {"draft_id", toStd(id)}, {"platforms", p && p->is_array() ? *p : Json::array()},
                              {"caption", toStd(TD::text(block, "caption"))}});
        } else if (type == QLatin1String("record_video")) {
            const QString script = TD::text(block, "script");
            // Trimmed for this test alone; the script itself goes out with its spacing unchanged.
            if (script.trimmed().isEmpty()) continue;
            Json e = {{"type", "record_video"}};
            EventsToBlocks::putText(e, "scriptId", TD::text(block, "scriptId"));
            e["script"] = toStd(script);
            e["title"] = toStd(TD::text(block, "title"));
            EventsToBlocks::putText(e, "note", TD::text(block, "note"));
            events.push_back(e);
        } else if (type == QLatin1String("media")) {
            Json e = mediaEvent(block);
            if (!e.is_null()) events.push_back(e);
        } else if (type == QLatin1String("error")) {
            const QString message = TD::text(block, "message");
            if (message.trimmed().isEmpty()) continue;
            // A saved error is marked fatal whatever its kind, and its code, if it has one, moves
            // under "failure".
            Json e = {{"type", "error"}, {"message", toStd(message)}, {"isFatal", true}};
            if (const QString code = TD::text(block, "code"); !code.isEmpty()) e["failure"] = {{"code", toStd(code)}};
            events.push_back(e);
        } else if (type == QLatin1String("gate") || type == QLatin1String("flow-gate")) {
            Json e = gateEvent(block);
            if (!e.is_null()) events.push_back(e);
        }
    }
    // Echoes go first because the reordering step counts text segments and acts on exactly two.
    // Two answers plus one echoed brief would count as three and stay in the wrong order.
    return healAnswerFirstOrder(withoutGateEchoes(events));
}

// Trims and turns each run of whitespace, newlines included, into one space, so texts that differ
// just in layout compare equal.
QString BlocksToEvents::squash(const QString &text) { return text.simplified(); }

// Reduces text to lower-case letters and digits with single spaces, for comparing wording alone.
// Apostrophes, straight or curly, end up as spaces: "Shot 2: Don't stop!" gives "shot 2 don t
// stop". Both sides of a comparison must pass through here.
QString BlocksToEvents::wordsOf(const QString &text) {
    static const QRegularExpression quotes(QString::fromUtf8("[\xE2\x80\x98\xE2\x80\x99]"));
    static const QRegularExpression other(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QString w = text.toLower();
    w.replace(quotes, QStringLiteral("'"));
    w.replace(other, QStringLiteral(" "));
    return w.trimmed();
}

// Collects the briefs with or without a video, unlike videoCardWords, since a text segment can
// repeat either kind in full.
QStringList BlocksToEvents::reviewGateBriefs(const Json &events) {
    QStringList briefs;
    if (!events.is_array()) return briefs;
    for (const Json &e : events) {
        if (!isType(e, "flow_gate")) continue;
        const Json *g = json::member(e, "gate");
        if (!g || !g->is_object() || TD::text(*g, "flow") != QLatin1String("editor-review")) continue;
        const QString brief = squash(TD::text(*g, "brief"));
        if (!brief.isEmpty()) briefs << brief;
    }
    return briefs;
}

// Applies one filter to two shapes, typed live events and stored maps. The " | " between briefs
// matters: wordsOf never produces a bar, so a line cannot match across the end of one brief and
// the start of the next.
QString BlocksToEvents::videoCardWords(const QList<CardItem> &events) {
    QStringList words;
    for (const CardItem &item : events) {
        if (const auto *ptr = std::get_if<AnswerEngineEventPtr>(&item)) {
            // The cast gives null for other kinds of live event, which are then passed over. The
            // continue below is needed too, as std::get<Json> would throw on a live event.
            const auto *gate = dynamic_cast<const FlowGateEvent *>(ptr->get());
            if (gate && gate->flow == QLatin1String("editor-review") && gate->video && !gate->brief.trimmed().isEmpty())
                words << wordsOf(gate->brief);
            continue;
        }
        const Json &e = std::get<Json>(item);
        if (!isType(e, "flow_gate")) continue;
        const Json *g = json::member(e, "gate");
        if (!g || !g->is_object() || TD::text(*g, "flow") != QLatin1String("editor-review")) continue;
        const Json *video = json::member(*g, "video");
        if (!video || !video->is_object()) continue;
        const QString brief = TD::text(*g, "brief");
        if (brief.trimmed().isEmpty()) continue;
        words << wordsOf(brief);
    }
    return words.join(QStringLiteral(" | "));
}

// Wraps stored events so that both overloads share one filter; anything but an array gives empty
// words.
QString BlocksToEvents::videoCardWords(const Json &events) {
    QList<CardItem> items;
    if (events.is_array())
        for (const Json &e : events) items << CardItem(e);
    return videoCardWords(items);
}

// Drops a line when its words appear, in the same order, in the card words. With the card "a cat
// jumps over the fence", the line "- A cat jumps over!" goes. "A cat jumps" stays, as three words
// are too few to tell an echo from ordinary prose.
QString BlocksToEvents::withoutScriptLines(const QString &text, const QString &cardWords) {
    if (cardWords.isEmpty()) return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    bool dropped = false;
    for (const QString &line : lines) {
        const auto m = listMarker().match(line);
        // The marker is removed for the comparison only; a line that stays keeps its bullet or
        // number.
        const QString rest = m.hasMatch() ? line.left(m.capturedStart()) + line.mid(m.capturedEnd()) : line;
        const QString words = wordsOf(rest);
        // A blank line splits into one empty word, so it falls under the limit of four and is
        // kept.
        if (words.split(QLatin1Char(' ')).size() >= 4 && cardWords.contains(words)) {
            dropped = true;
            continue;
        }
        kept << line;
    }
    // Returning the untouched text lets the caller see that nothing changed, and spares it the
    // trimming below.
    if (!dropped) return text;
    // Removed lines can leave gaps, which shrink to one blank line. If no line with words is left,
    // the result is empty, and the caller drops the segment.
    return threeNewlines().replace(kept.join(QLatin1Char('\n')), QStringLiteral("\n\n")).trimmed();
}

// Removes text that repeats an editor-review card: a whole segment equal to a brief, or single
// lines found in the brief of a video card. Other events pass through in their order.
Json BlocksToEvents::withoutGateEchoes(const Json &events) {
    const QStringList briefs = reviewGateBriefs(events);
    // A gate that supplies card words also supplies a brief, so without briefs there is nothing to
    // compare.
    if (briefs.isEmpty()) return events;
    const QString words = videoCardWords(events);
    Json out = Json::array();
    for (const Json &e : events) {
        if (!isType(e, "text_segment")) {
            out.push_back(e);
            continue;
        }
        const QString content = TD::text(e, "content");
        if (briefs.contains(squash(content))) continue;
        if (words.isEmpty()) {
            out.push_back(e);
            continue;
        }
        const QString rest = withoutScriptLines(content, words);
        if (rest.isEmpty()) continue;
        if (rest != content) {
            // A copy with new content keeps the event's other fields.
            Json copy = e;
            copy["content"] = toStd(rest);
            out.push_back(copy);
        } else {
            out.push_back(e);
        }
    }
    return out;
}

// Moves an answer that was stored ahead of the work behind it. Example: [text A, thinking, text B,
// media] becomes [thinking, text B, text A, media]. With another number of texts, or no step or
// call after the first event, the order is left as it is.
Json BlocksToEvents::healAnswerFirstOrder(const Json &events) {
    if (!events.is_array() || events.size() < 2 || !isType(events[0], "text_segment")) return events;
    int texts = 0;
    bool workAfter = false;
    for (size_t i = 0; i < events.size(); ++i) {
        if (isType(events[i], "text_segment")) ++texts;
        if (i > 0 && (isType(events[i], "thinking_step") || isType(events[i], "tool_call"))) workAfter = true;
    }
    if (texts != 2 || !workAfter) return events;
    Json rest = Json::array();
    for (size_t i = 1; i < events.size(); ++i) rest.push_back(events[i]);
    // The end is the default place, for a message without media; otherwise the text goes before
    // the first media event, and so before all of them.
    auto pos = rest.end();
    for (auto it = rest.begin(); it != rest.end(); ++it)
        if (isType(*it, "media_generated")) { pos = it; break; }
    rest.insert(pos, events[0]);
    return rest;
}

} // namespace qh
