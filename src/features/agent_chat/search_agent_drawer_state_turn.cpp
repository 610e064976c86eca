/*
 * Sorts the events of one turn into the rows and transcript steps of a TurnPlan, and tidies the
 * answer text around them. orderTurnEvents first collects what media the whole turn delivered,
 * then walks the events once in order; turnMediaTool uses that collection to choose between a
 * waiting card, an error row and nothing for a media call. Row keys are made unique at the end,
 * when the lists are complete. The text helpers work on their own and need no plan.
 */
#include <QUrl>
#include "base/config/env_config.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/agent_media_kind.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

constexpr std::int64_t kTurnStaleMicros = 1'200'000'000;  // 20 minutes

bool turnOnTemporaryHost(const QString &url) {
    const QString temp = EnvConfig::temporaryMediaHost().toLower();
    // Without this test an empty setting would equal the empty host of media that has just a local
    // path, and its row would be dropped.
    if (temp.isEmpty()) return false;
    const QString host = QUrl(url).host().toLower();
    // The dot in front limits the match to real subdomains; a host that merely ends in the same
    // letters does not count.
    return host == temp || host.endsWith(u'.' + temp);
}

// The fixed seed gives a text the same key on each call, independent of the process's own hash
// seed. Two texts could still share a hash; turnUniqueKeys then tells their rows apart.
QString turnHashKey(const QString &s) { return QString::number(qHash(s, 0)); }

// Two rows may earn one identity (the same address twice, two id-less gates with one brief):
// later ones get an occurrence suffix so the list stays keyed.
void turnUniqueKeys(QList<TurnPlan::Row> &rows) {
    QHash<QString, int> seen;
    for (TurnPlan::Row &r : rows) {
        // Counts the key as it was before any suffix: three rows "media_5" become "media_5",
        // "media_5#2" and "media_5#3". The suffix depends on the order of the rows, so reordering
        // them moves the keys.
        const int n = ++seen[r.key];
        if (n > 1) r.key += u'#' + QString::number(n);
    }
}

// An empty result means the call can't be told from others of the same tool; turnMediaTool then
// goes by the tool name alone.
QString turnCallId(const ToolCallEvent &call) {
    if (!call.arguments) return {};
    const Json *id = EventJson::at(*call.arguments, "call_id");
    return id ? EventJson::text(id) : QString();
}

// The turn's delivered media: URLs, execution ids and normalised kinds of media with a URL.
struct TurnDelivered {
    QSet<QString> executionIds;
    // A coarser match than the ids, consulted just for calls without an execution id.
    QSet<QString> kinds;
};

// Runs over the whole turn before any row is made, because the media usually comes after the call
// that asked for it. Media without a url does not count as delivered.
TurnDelivered turnDeliveredOf(const QList<AnswerEngineEventPtr> &events) {
    TurnDelivered d;
    for (const auto &e : events) {
        const auto *m = e->as<MediaGeneratedEvent>();
        if (!m || m->url.isEmpty()) continue;
        if (m->executionId && !m->executionId->isEmpty()) d.executionIds.insert(*m->executionId);
        d.kinds.insert(normalizeAgentMediaKind(m->mediaType, m->url));
    }
    return d;
}

// Adds at most one row for the call at index i. The index must be the call's place in in.events,
// since later events are searched from there and it becomes part of the key when there is no
// execution id.
void turnMediaTool(const TurnInput &in, qsizetype i, const std::shared_ptr<const ToolCallEvent> &call,
                   const TurnDelivered &delivered, TurnPlan &plan) {
    using S = SearchAgentDrawerState;
    using Row = TurnPlan::Row;
    const QString name = call->toolName.toLower();
    const bool running = S::isToolRunningStatus(call->status);
    const QString execId = call->executionId.value_or(QString());
    const bool isDelivered = !execId.isEmpty() && delivered.executionIds.contains(execId);
    // Compared with the kinds from normalizeAgentMediaKind, so the words must be the same ones. A
    // name with none of these words, such as a bare "generate", counts as an image.
    const QString kind = name.contains(QLatin1String("music")) || name.contains(QLatin1String("audio")) ? QStringLiteral("music")
                         : name.contains(QLatin1String("video"))                                        ? QStringLiteral("video")
                                                                                                        : QStringLiteral("image");
    const bool kindDelivered = delivered.kinds.contains(kind);
    const bool tracked = !execId.isEmpty() && in.trackedExecutionIds.contains(execId);
    const QString callId = execId.isEmpty() ? turnCallId(*call) : QString();
    bool settledLater = false;
    if (execId.isEmpty()) {
        // A call without an execution id may appear twice, first running and later finished. The
        // later event of the same tool settles the earlier one, so a running call at 2 and a
        // completed one at 5 leave no waiting card. With a call id the ids must match too, which
        // keeps two parallel calls apart. A failure settles as well, as it is not a running
        // status.
        for (qsizetype j = i + 1; j < in.events.size() && !settledLater; ++j) {
            const auto *later = in.events[j]->as<ToolCallEvent>();
            settledLater = later && later->toolName == call->toolName && later->executionId.value_or(QString()).isEmpty() &&
                           (callId.isEmpty() || turnCallId(*later) == callId) && !S::isToolRunningStatus(later->status);
        }
    }
    // Past 20 minutes a running status in a finished turn is no longer believed: at 21 minutes the
    // card is gone. A tracked job, a streaming turn or an unknown sending time never goes stale.
    const bool stale = !in.isStreaming && !tracked && in.sentAt && in.now.micros() - in.sentAt->micros() > kTurnStaleMicros;
    // A tracked job waits whatever its stored status says, until its media is delivered. A call
    // with neither id can't be matched to its media, so delivered media of the same kind is taken
    // as its result.
    const bool placeholder = ((running && !settledLater && !stale) || tracked) && !isDelivered &&
                             (!execId.isEmpty() || !callId.isEmpty() || !kindDelivered);
    if (placeholder) {
        Row row;
        // With an execution id the key does not depend on the event's position. Otherwise it is
        // built from the prefix and the index, such as "shimmer_m7_4" for prefix "m7" and index 4.
        row.key = QStringLiteral("shimmer_") + (execId.isEmpty() ? QStringLiteral("%1_%2").arg(in.keyPrefix).arg(i) : execId);
        row.executionId = execId;
        row.toolName = call->toolName;
        bool drawn = true;
        if (name.contains(QLatin1String("image"))) {
            row.kind = Row::Kind::imagePlaceholder;
            if (call->arguments)
                if (const Json *a = EventJson::at(*call->arguments, "aspect_ratio"); a && a->is_string())
                    row.aspectRatio = EventJson::str(a->get<std::string>());
        } else if (name.contains(QLatin1String("music")) || name.contains(QLatin1String("audio"))) {
            row.kind = Row::Kind::musicPlaceholder;
        } else if (name.contains(QLatin1String("video"))) {
            row.kind = Row::Kind::videoPlaceholder;
        } else {
            drawn = false;  // only "generate": nothing to wait on
        }
        if (drawn) plan.mediaRows.append(row);
        // Added together with the row, so both lists cover the same calls.
        if (drawn) plan.pendingMediaCalls.append(call);
        // Leaving here keeps a tracked call whose stored status is a failure from getting an error
        // row beside its waiting card.
        return;
    }
    // A failure is hidden once its media did arrive. Without an execution id, media of the same
    // kind is enough, so a failed first try followed by a delivered picture shows no error.
    if (S::isToolFailedStatus(call->status) && !isDelivered && !(execId.isEmpty() && kindDelivered)) {
        Row row;
        row.kind = Row::Kind::mediaError;
        row.key = QStringLiteral("error_") + (execId.isEmpty() ? QString::number(i) : execId);
        row.toolName = call->toolName;
        row.resultPreview = call->resultPreview;
        row.executionId = execId;
        plan.mediaRows.append(row);
    }
}

} // namespace

// White space and letter case are ignored, so " Queued " counts. Words in neither this list nor
// the failed one, "completed" for instance, mean settled without an error.
bool SearchAgentDrawerState::isToolRunningStatus(const QString &status) {
    static const QStringList words{"running", "pending", "processing", "queued", "started", "in_progress"};
    return words.contains(ChatTrim::trim(status).toLower());
}

bool SearchAgentDrawerState::isToolFailedStatus(const QString &status) {
    static const QStringList words{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
    return words.contains(ChatTrim::trim(status).toLower());
}

TurnPlan SearchAgentDrawerState::orderTurnEvents(const TurnInput &in) {
    using Row = TurnPlan::Row;
    using Step = TurnPlan::TranscriptStep;
    TurnPlan plan;
    const TurnDelivered delivered = turnDeliveredOf(in.events);
    QSet<QString> seenApprovals;
    QSet<QString> draftIds;
    // The marker is looked at once streaming has ended; until then gates are not shown as stopped.
    const bool stopped = !in.isStreaming && TurnStopped::endsWithMarker(in.text);

    for (qsizetype i = 0; i < in.events.size(); ++i) {
        const AnswerEngineEventPtr &e = in.events[i];
        if (const auto *chunk = e->as<ChunkEvent>()) {
            plan.transcript.append({Step::Op::appendText, chunk->text, chunk->startsBlock, e});
        } else if (const auto *full = e->as<FullResponseEvent>()) {
            plan.transcript.append({Step::Op::applyFullResponse, full->text, false, e});
        } else if (auto call = std::dynamic_pointer_cast<const ToolCallEvent>(e)) {
            // Media calls are activity too: the step goes into the transcript whether or not a
            // card or an error row follows.
            plan.transcript.append({Step::Op::addActivity, {}, false, e});
            const QString name = call->toolName.toLower();
            if (name.contains(QLatin1String("image")) || name.contains(QLatin1String("music")) ||
                name.contains(QLatin1String("video")) || name.contains(QLatin1String("generate")))
                turnMediaTool(in, i, call, delivered, plan);
        } else if (e->as<ThinkingStepEvent>()) {
            plan.transcript.append({Step::Op::addActivity, {}, false, e});
        } else if (const auto *steps = e->as<ThinkingStepsEvent>()) {
            // The bundle is split into single step events, so the transcript gets the same form as
            // for steps that came one by one.
            for (const ThinkingStep &s : steps->steps) {
                auto one = std::make_shared<ThinkingStepEvent>();
                one->step = s;
                plan.transcript.append({Step::Op::addActivity, {}, false, one});
            }
        } else if (const auto *gate = e->as<FlowGateEvent>()) {
            const QString id = ChatTrim::trim(gate->approvalId.value_or(QString()));
            // A gate repeated with the same approval id is drawn once, and the first one wins.
            // Gates without an id are kept, as nothing shows that they are the same.
            if (!id.isEmpty() && seenApprovals.contains(id)) continue;
            if (!id.isEmpty()) seenApprovals.insert(id);
            Row row;
            row.kind = Row::Kind::flowGate;
            row.event = e;
            row.stopped = stopped;
            // The first id that is set names the row; the hash of the brief is the last resort, so
            // gates with neither id and the same brief rely on turnUniqueKeys.
            row.key = QStringLiteral("gate_") + (gate->approvalId ? *gate->approvalId
                                                 : gate->eventId ? *gate->eventId
                                                                 : turnHashKey(gate->brief));
            plan.gateRows.append(row);
        } else if (e->as<SignInNeededEvent>()) {
            const QString key = QStringLiteral("gate_sign_in_again");
            // One such row is enough for a turn, however many events ask for it; the fixed key is
            // what finds the earlier one.
            if (std::any_of(plan.gateRows.cbegin(), plan.gateRows.cend(), [&key](const Row &r) { return r.key == key; }))
                continue;
            Row row;
            row.kind = Row::Kind::signInAgain;
            row.key = key;
            row.event = e;
            plan.gateRows.append(row);
        } else if (const auto *media = e->as<MediaGeneratedEvent>()) {
            // Skipped before a key is made, so media that is not drawn does not use up an
            // occurrence number.
            if (turnOnTemporaryHost(media->url) || !media->hasMedia()) continue;
            Row row;
            row.kind = Row::Kind::media;
            row.event = e;
            row.key = QStringLiteral("media_") + turnHashKey(media->url.isEmpty() ? media->localPath.value_or(QString()) : media->url);
            plan.mediaRows.append(row);
        } else if (auto draft = std::dynamic_pointer_cast<const PostDraftEvent>(e)) {
            if (draftIds.contains(draft->draftId)) continue;
            draftIds.insert(draft->draftId);
            plan.drafts.append(draft);
        } else if (auto script = std::dynamic_pointer_cast<const RecordVideoEvent>(e)) {
            // The first script of the turn stays; later ones are ignored.
            if (!plan.script) plan.script = script;
        } else if (const auto *avatars = e->as<AvatarResultsEvent>()) {
            if (avatars->avatars.isEmpty()) continue;
            Row row;
            row.kind = Row::Kind::avatarResults;
            row.event = e;
            // The index makes the key unique within the turn, which is why avatar rows are left
            // out of turnUniqueKeys below.
            row.key = QStringLiteral("avatars_%1_%2").arg(avatars->avatars.size()).arg(i);
            plan.avatarRows.append(row);
        } else if (const auto *followUp = e->as<FollowupEvent>()) {
            // Collected as they come, repeats included; distinctFollowUps does the cleaning.
            plan.followUps.append(followUp->questions);
        }
    }
    turnUniqueKeys(plan.gateRows);
    turnUniqueKeys(plan.mediaRows);
    return plan;
}

QString SearchAgentDrawerState::withoutMediaStatusLine(const QString &text) {
    // The line has to consist of the notice alone, from its start to its end; a sentence that goes
    // on after it stays. The time and the "when it's ready" part are optional.
    static const EcmaRegex statusLine(
        QString::fromUtf16(u"^[ \\t]*Making (?:your picture|your song|your video|your media|the change|it)[ \\t]*[-\u2013\u2014][ \\t]*"
                           u"it will appear here(?: in about \\d+ (?:seconds?|minutes?))?(?: when it['\u2019]s ready)?[ \\t]*\\.?[ \\t]*$"),
        EcmaRegex::Global | EcmaRegex::Multiline | EcmaRegex::IgnoreCase);
    static const EcmaRegex manyBreaks(QStringLiteral("\\n{3,}"), EcmaRegex::Global);
    if (!text.contains(QLatin1String("appear here"))) return text;
    // Text without the notice goes back untouched, so its own line breaks and outer white space
    // are not tidied.
    if (!statusLine.hasMatch(text)) return text;
    // Removing a line leaves the breaks around it: two before and two after would make four, which
    // are reduced to one blank line.
    return ChatTrim::trim(manyBreaks.replace(statusLine.replace(text, QString()), QStringLiteral("\n\n")));
}

QString SearchAgentDrawerState::withoutDraftRepeats(const QString &text) {
    static const EcmaRegex paragraphs(QStringLiteral(R"(\n\s*\n)"));
    static const EcmaRegex noise(QStringLiteral(R"([*_#>\s:])"), EcmaRegex::Global);
    QStringList kept;
    for (const QString &p : paragraphs.split(text)) {
        // Marks, colons and all white space are dropped just for the comparison, so "**Post
        // draft:**" becomes "postdraft" and is skipped, while "Draft two ideas" becomes
        // "drafttwoideas" and stays.
        const QString bare = noise.replace(p, QString()).toLower();
        if (bare == QLatin1String("postdraft") || bare == QLatin1String("draft")) continue;
        kept.append(p);
    }
    // Paragraphs are joined by exactly one blank line, so wider gaps in the original shrink even
    // when no paragraph was dropped.
    return kept.join(QStringLiteral("\n\n"));
}

QStringList SearchAgentDrawerState::distinctFollowUps(const QStringList &questions) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &q : questions) {
        const QString t = ChatTrim::trim(q);
        if (t.isEmpty() || seen.contains(t.toLower())) continue;
        // Just the lower-case form goes into the set; the list keeps the letters as written.
        // "Why?" followed by " why? " leaves "Why?".
        seen.insert(t.toLower());
        out.append(t);
    }
    return out;
}

} // namespace qh
