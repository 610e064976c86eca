/*
 * Records a streamed turn as an ordered list of activity and text rows, and builds display rows
 * from a turn's input. Events and pieces of text join the last row when it is of their kind and
 * otherwise open a new one, so their order is kept. A complete answer is reconciled with the text
 * gathered so far. Separate helpers remove paragraphs that repeat a source by comparing runs of
 * words.
 */
#include "features/agent_chat/turn/steps/agent_turn_transcript.h"

#include <QHash>
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/agent/loop/turn_text.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

namespace qh {

// A row without a text value is an activity row. Consecutive events share one, and text in between
// makes the next event open another.
void AgentTurnTranscript::addActivity(const AnswerEngineEventPtr &event) {
    if (!_rows.isEmpty() && !_rows.back().text) {
        _rows.back().events << event;
        return;
    }
    _rows << Row{std::nullopt, {event}};
}

// startsBlock opens a new row after text that is not blank, which keeps the two blocks apart as
// segments for joinTurnText().
void AgentTurnTranscript::appendText(const QString &text, bool startsBlock) {
    if (text.isEmpty()) return;
    if (!_rows.isEmpty() && _rows.back().text && (!startsBlock || _rows.back().text->trimmed().isEmpty())) {
        *_rows.back().text += text;
        return;
    }
    _rows << Row{text, {}};
}

// The full response wins over what was streamed. If it merely continues the text, as "Hello" does
// after "Hel", just "lo" is added and the earlier text keeps its place among the activity.
void AgentTurnTranscript::applyFullResponse(const QString &full) {
    const QString s = textSoFar();
    if (full == s) return;
    if (!s.isEmpty() && full.startsWith(s)) {
        appendText(full.mid(s.size()));
        return;
    }
    // Text rows are emptied, not removed, so the activity on either side stays in separate rows.
    // The full text then lands in the last row if that is a text row, else in a new one.
    for (Row &r : _rows)
        if (r.text) r.text = QString();
    appendText(full);
}

// Unlike applyFullResponse(), this never discards text: an answer that does not continue what is
// there is ignored.
void AgentTurnTranscript::appendTail(const QString &answer) {
    const QString s = textSoFar();
    if (s.isEmpty() && !answer.isEmpty()) appendText(answer);
    else if (s.size() < answer.size() && answer.startsWith(s)) appendText(answer.mid(s.size()));
}

// Joined without seams, because the comparisons with a full answer need the characters exactly as
// they were streamed.
QString AgentTurnTranscript::textSoFar() const {
    QString out;
    for (const Row &r : _rows)
        if (r.text) out += *r.text;
    return out;
}

QStringList AgentTurnTranscript::textSegments() const {
    QStringList out;
    for (const Row &r : _rows)
        if (r.text && !r.text->isEmpty()) out << *r.text;
    return out;
}

QString AgentTurnTranscript::displayText() const {
    return joinTurnText(textSegments());
}

QList<AnswerEngineEventPtr> AgentTurnTranscript::activity() const {
    QList<AnswerEngineEventPtr> out;
    for (const Row &r : _rows) out += r.events;
    return out;
}

bool AgentTurnTranscript::endsInActivity() const {
    return !_rows.isEmpty() && !_rows.back().text;
}

QString joinTurnText(const QStringList &segments) {
    QString out;
    for (const QString &seg : segments) {
        if (seg.isEmpty()) continue;
        // While the text so far is blank it is replaced, so leading whitespace gets no seam.
        out = out.trimmed().isEmpty() ? seg : out + turnTextSeam(out, seg) + seg;
    }
    return out;
}

QList<AgentTurnRow> buildAgentTurnRows(const AgentTurnInput &in) {
    QList<AgentTurnRow> rows;
    const QList<ActivityItem> items = AgentActivityLog::buildItems(in.activity);
    const bool textBlank = in.text.trimmed().isEmpty();
    if (!items.isEmpty()) {
        AgentTurnRow r;
        r.kind = AgentTurnRow::Kind::activityLog;
        r.key = QStringLiteral("activity_") + in.keyPrefix;
        r.items = items;
        // Once text follows the steps the log stops being live, even though the turn is still
        // streaming.
        r.live = in.isStreaming && in.endsInActivity;
        r.turnStartedAt = in.turnStartMs;
        r.showWorkedTime = !in.isStreaming;
        r.stopped = !in.isStreaming && TurnStopped::endsWithMarker(in.text);
        r.makingKeys = AgentActivityLog::makingKeys(in.makingCalls);
        rows << r;
    } else if (in.isStreaming && !in.activity.isEmpty() && textBlank) {
        // There are events but none has produced an item, so a placeholder stands in until an item
        // or text appears.
        rows << AgentTurnRow{AgentTurnRow::Kind::activityShimmer, QStringLiteral("activity_shimmer_") + in.keyPrefix};
    }
    // During streaming, approvals show only while the turn ends in activity, so they stay away
    // while text is being written. A turn with neither activity nor text shows none.
    if (in.hasApprovals && (!in.isStreaming || (!in.activity.isEmpty() && in.endsInActivity))
        && (!in.activity.isEmpty() || !textBlank))
        rows << AgentTurnRow{AgentTurnRow::Kind::approvals, QStringLiteral("approvals_") + in.keyPrefix};
    if (textBlank) return rows;
    if (!rows.isEmpty()) {
        AgentTurnRow gap{AgentTurnRow::Kind::gap};
        gap.gap = 10;
        rows << gap;
    }
    AgentTurnRow text{AgentTurnRow::Kind::text, QStringLiteral("turn_text_") + in.keyPrefix};
    text.text = in.text;
    rows << text;
    return rows;
}

// "Don't stop!" becomes don, t, stop. Combining marks count as word characters, or a decomposed
// accent would split its word. The empty check is needed because splitting an empty string gives
// one empty word.
QStringList SourceRepeats::words(const QString &text) {
    static const platform::text::EcmaRegex notWord(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                                   platform::text::EcmaRegex::Global | platform::text::EcmaRegex::Unicode);
    const QString cleaned = notWord.replace(text.toLower(), QStringLiteral(" ")).trimmed();
    return cleaned.isEmpty() ? QStringList() : cleaned.split(QLatin1Char(' '));
}

QHash<QString, QList<qsizetype>> SourceRepeats::positions(const QStringList &words) {
    QHash<QString, QList<qsizetype>> out;
    for (qsizetype i = 0; i < words.size(); ++i) out[words[i]] << i;
    return out;
}

// Finds the longest run of consecutive words that both lists share. The previous map holds, for
// each source position the last word matched, the run ending there, so a match at p extends the
// one at p - 1. For "a b c" against "x b c a" the runs are 1, 1 and 2; a word absent from the
// source empties the map and breaks the run.
qsizetype SourceRepeats::longestRun(const QStringList &words, const QHash<QString, QList<qsizetype>> &positions) {
    QHash<qsizetype, qsizetype> previous;
    qsizetype best = 0;
    for (const QString &w : words) {
        QHash<qsizetype, qsizetype> next;
        for (const qsizetype p : positions.value(w)) {
            const qsizetype run = previous.value(p - 1, 0) + 1;
            next.insert(p, run);
            best = std::max(best, run);
        }
        previous = std::move(next);
    }
    return best;
}

QString SourceRepeats::without(const QString &text, const QString &source) {
    static const platform::text::EcmaRegex paragraphBreak(QStringLiteral("\\n\\s*\\n"));
    const QStringList w = words(source);
    if (w.isEmpty() || text.trimmed().isEmpty()) return text;
    const auto pos = positions(w);
    const QStringList paragraphs = paragraphBreak.split(text);
    QStringList kept;
    qsizetype total = 0;
    for (const QString &p : paragraphs) {
        const QStringList pw = words(p);
        bool repeat = false;
        // A paragraph of 10 words needs a run of at least 8 to count as a repeat, and one of 3
        // words must match entirely. Shorter paragraphs are kept.
        if (pw.size() >= 3) {
            const qsizetype run = longestRun(pw, pos);
            repeat = run >= 3 && double(run) >= 0.8 * double(pw.size());
            if (repeat) total += run;
        }
        if (!repeat) kept << p;
    }
    // Repeats go only if their runs together reach 60% of the source, which is 12 words for a
    // source of 20. Otherwise the text comes back untouched, with its own paragraph breaks.
    if (total == 0 || double(total) < 0.6 * double(w.size())) return text;
    return kept.join(QStringLiteral("\n\n"));
}

} // namespace qh
