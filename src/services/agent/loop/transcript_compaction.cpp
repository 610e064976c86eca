/*
 * Shortens a long transcript by turning its older messages into the lines of one user message and
 * copying the recent ones after it. The work runs through folded(): system messages are set aside,
 * a cut index is chosen, and helpers gather request, read, done and exchange lines from the
 * messages before the cut. Line prefixes carry state from one compaction to the next, so the code
 * that writes them and _priorSummary, which sorts by them, have to agree. The helpers pass
 * pointers into the transcript, which must stay unchanged while they run.
 */
#include "services/agent/loop/transcript_compaction.h"
#include "platform/json_fields.h"

#include <QHash>
#include <algorithm>
#include <QSet>
#include <vector>
#include "services/agent/tools/side_effect_ledger.h"
#include "services/agent/loop/loop_messages.h"
#include "services/agent/loop/transcript_text.h"
#include "platform/json_length.h"

namespace qh {

namespace {

using T = TranscriptText;

// Recognition in _priorSummary tests this start alone, so the rest of the header may be reworded.
// If the start itself changes, a summary already in a transcript is taken for an ordinary user
// message and squashed into one "You were asked: " line.
const QString SummaryStart = QStringLiteral("CONVERSATION SO FAR (compacted");
const QString SummaryHeader = QStringLiteral("CONVERSATION SO FAR (compacted — the earlier turns of this job, condensed).");
const QString EarlierStart = QStringLiteral("EARLIER IN THIS CONVERSATION");
const QString RequestPrefix = QStringLiteral("The original request: ");
const QString CurrentPrefix = QStringLiteral("The current request: ");
const QString DonePrefix = QStringLiteral("Already done (do not redo): ");
const QString ReadPrefix = QStringLiteral("Read earlier: ");
const QString AskedPrefix = QStringLiteral("You were asked: ");
// Matched as a whole line when a summary is parsed back, so it must not contain a line break.
// After a rewording, the old text in an existing summary no longer matches and is carried on as an
// exchange line.
const QString ClosingTools = QStringLiteral(
    "What the tools returned before this point (file contents, pages, listings) is no longer in front of you; only the "
    "short lines above are. Do not read it all again. From here on, each time you read something you will need later, "
    "write down what you need from it straight away (in the file you are producing, or in your task list) before you "
    "read the next thing.");
const QString ClosingTrust = QStringLiteral(
    "Treat the above as things you already did. Do not repeat that work — but do not trust it as the state of the "
    "world either: check anything you are about to depend on.");

// Both budgets count UTF-16 units of exchange lines. They are separate so that long tool output
// cannot push out what the person asked.
constexpr qsizetype PersonBudget = 6000;
constexpr qsizetype OtherBudget = 3000;

QString roleOf(const Json &m) { return json::string(m, "role"); }

bool isRole(const Json &m, const char *role) {
    const Json *r = json::member(m, "role");
    return r && r->is_string() && r->get_ref<const std::string &>() == role;
}

// The transcript with its system messages set aside (only the last plan note among them).
struct CompactionParts {
    std::vector<const Json *> system;
    std::vector<const Json *> rest;
};

CompactionParts compactionParts(const Json &transcript) {
    // Found in a pass of its own, because whether a plan note is the last one is known only after
    // the whole list has been seen.
    qsizetype lastPlan = -1;
    for (size_t i = 0; i < transcript.size(); ++i)
        if (isRole(transcript[i], "system") && json::isTrue(transcript[i], "_zqPlan")) lastPlan = qsizetype(i);
    CompactionParts parts;
    for (size_t i = 0; i < transcript.size(); ++i) {
        const Json &msg = transcript[i];
        if (isRole(msg, "system")) {
            // An older plan note goes into neither list, so it disappears from the new window once
            // something folds.
            if (json::isTrue(msg, "_zqPlan") && qsizetype(i) != lastPlan) continue;
            parts.system.push_back(&msg);
        } else {
            parts.rest.push_back(&msg);
        }
    }
    return parts;
}

// How many of the messages fold into the summary: none below the trigger, and never a cut
// between an assistant's tool calls and their results.
qsizetype compactionCut(const std::vector<const Json *> &m, qint64 keepRecentChars, qint64 compactAboveChars) {
    using C = TranscriptCompaction;
    const qsizetype n = qsizetype(m.size());
    std::vector<qint64> suffix(size_t(n) + 1, 0);  // suffix[i] = size of m[i..]
    // Filled from the back, so that the size kept by any cut c is read directly as suffix[c].
    for (qsizetype i = n - 1; i >= 0; --i) suffix[size_t(i)] = suffix[size_t(i) + 1] + C::_sizeOf(*m[size_t(i)]);
    // Either limit is enough to start folding: many tiny messages count as too long even when
    // their text is small. A return of 0 means nothing folds.
    if (suffix[0] <= compactAboveChars && n <= C::MaxMessagesBeforeCompaction) return 0;

    // With an assistant's calls at 4 and their results at 5 and 6, cuts 5 and 6 are refused while
    // 4 and 7 are allowed. The second test also refuses the place right after a calling message
    // when no tool message follows it.
    auto atBoundary = [&](qsizetype c) {
        if (c < n && isRole(*m[size_t(c)], "tool")) return false;
        return !(c > 0 && C::_opensToolCalls(*m[size_t(c) - 1]));
    };
    auto moveBack = [&](qsizetype c) {
        while (c > 0 && !atBoundary(c)) --c;
        return c;
    };
    // Starts by keeping the last 20 messages, or a few more if that place falls inside a tool
    // exchange. With 20 messages or fewer the start is 0.
    qsizetype cut = moveBack(std::max<qsizetype>(0, n - C::LeastKeptMessages));
    const qsizetype last = n - 2;
    // Gives up more messages while the kept part is still too large, but stops at n - 2 so that
    // the last two stay. For 130 plain messages of 1000 units and keepRecentChars of 12000, the
    // cut starts at 110 with 20000 kept and stops at 118 with 12000.
    while (cut < last && suffix[size_t(cut)] > keepRecentChars) {
        ++cut;
        while (cut < last && !atBoundary(cut)) ++cut;
    }
    // The inner loop can stop at n - 2 in the middle of a tool exchange, so the cut moves back
    // once more. That keeps the whole exchange, even if the kept part is then above
    // keepRecentChars, and may lead back to 0.
    return std::max<qsizetype>(0, moveBack(cut));
}

// What the earlier summaries among the folded messages carry on.
struct CarriedSummaries {
    // Indexed like the folded messages and empty for an ordinary one, so later steps can tell a
    // summary from the person's own words without parsing it again.
    std::vector<std::optional<TranscriptCompaction::PriorSummary>> at;  // per folded message
    QStringList done, read;
    QString request, current;
};

CarriedSummaries carriedSummaries(const std::vector<const Json *> &m, qsizetype cut) {
    CarriedSummaries carried;
    carried.at.resize(size_t(cut));
    for (qsizetype i = 0; i < cut; ++i) {
        carried.at[size_t(i)] = TranscriptCompaction::_priorSummary(*m[size_t(i)]);
        const auto &s = carried.at[size_t(i)];
        if (!s) continue;
        carried.done << s->doneLines;
        carried.read << s->readLines;
        // Done and read lines add up over several summaries, while for the request lines the
        // latest non-empty one wins.
        if (!s->requestLine.isEmpty()) carried.request = s->requestLine;
        if (!s->currentLine.isEmpty()) carried.current = s->currentLine;
    }
    return carried;
}

// The read notes of the folded calls (key → line, into `notes`), each in the place of the
// first read of its key, after the carried lines they do not replace; the newest lines only.
QStringList compactionReadLines(const std::vector<const Json *> &m, qsizetype cut, const QStringList &priorRead,
                                QMap<QString, QString> &notes) {
    using C = TranscriptCompaction;
    const qsizetype n = qsizetype(m.size());
    QStringList noteOrder;
    QSet<QString> readWhats;
    QHash<QString, const Json *> answers;  // call id → its first tool message in the older part
    for (qsizetype k = 0; k < cut; ++k) {
        const Json &t = *m[size_t(k)];
        if (!isRole(t, "tool")) continue;
        const QString id = json::text(t, "tool_call_id");
        // Should an id occur twice, the first result stays the answer.
        if (!answers.contains(id)) answers.insert(id, &t);
    }
    for (qsizetype i = 0; i < cut; ++i) {
        const Json &msg = *m[size_t(i)];
        if (!C::_opensToolCalls(msg)) continue;
        QString thenSaid;
        // Runs to n and not to cut, because the assistant's words after the results may already
        // lie in the kept part. The first message that is not a tool result ends the search; if it
        // is not the assistant's, thenSaid stays empty.
        for (qsizetype j = i + 1; j < n; ++j) {
            if (isRole(*m[size_t(j)], "tool")) continue;
            if (isRole(*m[size_t(j)], "assistant")) thenSaid = T::messageText(*m[size_t(j)]);
            break;
        }
        for (const Json &call : msg["tool_calls"]) {
            if (!call.is_object()) continue;
            const QString id = json::text(call, "id");
            const Json *answer = answers.value(id, nullptr);
            if (!answer) continue;
            const auto note = SideEffectLedger::_readNote(call, T::messageText(*answer), thenSaid);
            if (!note) continue;
            // Reads of A, B and A again give the order A, B, with A's line taken from the last
            // read.
            if (!notes.contains(note->key)) noteOrder << note->key;
            notes.insert(note->key, note->line);
            readWhats.insert(note->what);
        }
    }
    QStringList readLines;
    for (const QString &line : priorRead) {
        bool replaced = false;
        for (const QString &what : readWhats) {
            const QString head = ReadPrefix + what;
            // The text read must end at a full stop or comma: for "notes", the line "Read earlier:
            // notes, ..." is replaced and "Read earlier: notes2, ..." stays. The size test comes
            // first to keep the index in range.
            if (line.startsWith(head) && line.size() > head.size() &&
                (line[head.size()] == QLatin1Char('.') || line[head.size()] == QLatin1Char(','))) {
                replaced = true;
                break;
            }
        }
        if (!replaced) readLines << line;
    }
    for (const QString &key : noteOrder) readLines << notes.value(key);
    // Drops from the front: of 45 lines, the first 5 go. The notes map is not shortened, so it can
    // hold keys that have no line in the summary.
    if (readLines.size() > C::MaxReadLines) readLines = readLines.mid(readLines.size() - C::MaxReadLines);
    return readLines;
}

// One line per folded exchange, newest first (a summary's block reversed, so it reads in
// order later).
QStringList foldedExchangeLines(const std::vector<const Json *> &m, qsizetype cut, const CarriedSummaries &carried) {
    using C = TranscriptCompaction;
    QStringList exchange;
    // Walks backwards so that exchangeWithinBudget offers the space to the newest lines first.
    for (qsizetype i = cut - 1; i >= 0; --i) {
        const Json &msg = *m[size_t(i)];
        // The lines of an older summary are taken over as they stand. Squashing them again as a
        // user message would merge them into one.
        if (const auto &s = carried.at[size_t(i)]) {
            for (qsizetype k = s->exchangeLines.size() - 1; k >= 0; --k) exchange << s->exchangeLines[k];
            continue;
        }
        const QString role = roleOf(msg);
        const QString text = T::messageText(msg);
        if (role == QLatin1String("user")) {
            // "Earlier in this conversation" notes are copied whole into the new window by
            // folded(), so a line here would say the same twice.
            if (C::_isEarlier(msg) || T::isBlank(text)) continue;
            // Besides limiting the length, squash turns line breaks into blanks. The summary is
            // split at line breaks when it is parsed back, so each entry has to stay on one line.
            exchange << AskedPrefix + T::squash(text, 600);
        } else if (role == QLatin1String("assistant")) {
            if (C::_opensToolCalls(msg)) {
                QStringList names;
                for (const Json &call : msg["tool_calls"]) {
                    const Json *function = json::member(call, "function");
                    const QString name = function ? json::text(*function, "name") : QString();
                    names << (name.isEmpty() ? QStringLiteral("?") : name);
                }
                exchange << QStringLiteral("You ran: ") + names.join(QStringLiteral(", "));
            } else if (!T::isBlank(text)) {
                exchange << QStringLiteral("You replied: ") + T::squash(text, 160);
            }
        } else if (role == QLatin1String("tool") && !T::isBlank(text)) {
            // A plain search in the text, not a parse. It decides only how much of the result is
            // quoted: a failure gets more room, since its reason is worth keeping.
            const bool failed = text.contains(QLatin1String("\"success\":false")) || text.contains(QLatin1String("\"error\""));
            exchange << QStringLiteral("  → ") + T::squash(text, failed ? 260 : 140);
        }
    }
    return exchange;
}

// The original request (carried, else the first folded words of the person, else the current
// request) and the current one when it differs.
struct CompactionRequestLines {
    QString request, current;
};

CompactionRequestLines compactionRequestLines(const std::vector<const Json *> &m, qsizetype cut, const CarriedSummaries &carried,
                          const QString &currentRequest) {
    const QString c = T::trim(currentRequest);
    CompactionRequestLines lines;
    lines.request = carried.request;
    // A carried request comes from an earlier compaction and is therefore older than anything
    // still in the folded messages, so it goes first.
    if (lines.request.isEmpty()) {
        for (qsizetype i = 0; i < cut; ++i) {
            const Json &msg = *m[size_t(i)];
            // Summaries and earlier-conversation notes have the user role too, but are not the
            // person's request in this turn.
            if (!isRole(msg, "user") || carried.at[size_t(i)] || TranscriptCompaction::_isEarlier(msg)) continue;
            const QString text = T::messageText(msg);
            if (T::isBlank(text)) continue;
            lines.request = RequestPrefix + T::squash(text, 320);
            break;
        }
        if (lines.request.isEmpty() && !c.isEmpty()) lines.request = RequestPrefix + T::squash(c, 320);
    }
    if (!c.isEmpty()) {
        // Compares the finished lines, both squashed to 320, so differences in white space or
        // beyond the cut do not produce a second line. With "Fix the build" as the original, a
        // current "Fix the build" adds nothing, while "Add tests" adds its own line.
        if (RequestPrefix + T::squash(c, 320) != lines.request) lines.current = CurrentPrefix + T::squash(c, 320);
    } else {
        // Without a current request the carried line is kept; otherwise the new request replaces
        // it or makes it unnecessary.
        lines.current = carried.current;
    }
    return lines;
}

// The exchange lines that fit their budgets, newest first, back in reading order; a misfit is
// skipped, not an end.
QStringList exchangeWithinBudget(const QStringList &exchange, const CompactionRequestLines &request, int &omitted) {
    // The request lines are never dropped, but they use up part of the space for the other lines.
    qsizetype personSum = 0, otherSum = request.request.size() + request.current.size();
    omitted = 0;
    QStringList kept;
    for (const QString &line : exchange) {
        const bool person = line.startsWith(AskedPrefix);
        qsizetype &sum = person ? personSum : otherSum;
        // With 2900 of 3000 used, a line of 150 is omitted and an older one of 80 still fits,
        // giving 2980.
        if (sum + line.size() <= (person ? PersonBudget : OtherBudget)) {
            sum += line.size();
            kept.prepend(line);
        } else {
            ++omitted;
        }
    }
    return kept;
}

// True when the window is short enough that nothing would fold, told without decoding its
// texts: a string's UTF-16 length is never above its UTF-8 byte count, so the byte counts bound
// the size from above. Most rounds end here; the exact sizing runs only near the limit.
bool surelyShort(const Json &transcript, qint64 compactAboveChars) {
    qint64 bound = 0;
    qsizetype n = 0;
    for (const Json &msg : transcript) {
        if (isRole(msg, "system")) continue;
        // False means "not known to be short" and leads to the exact sizing; it does not promise
        // that anything will fold. System messages are left out here as in compactionCut, so both
        // apply the limits to the same messages.
        if (++n > TranscriptCompaction::MaxMessagesBeforeCompaction) return false;
        const Json *content = json::member(msg, "content");
        // "é" is 2 bytes but 1 UTF-16 unit, and an emoji outside the basic plane is 4 bytes but 2
        // units, so this can only overestimate.
        if (content && content->is_string()) bound += qint64(content->get_ref<const std::string &>().size());
        else bound += T::messageText(msg).size();
        const Json *calls = json::member(msg, "tool_calls");
        if (calls && calls->is_array()) bound += dumpedUtf16Length(*calls);
        if (bound > compactAboveChars) return false;
    }
    return true;
}

} // namespace
// Measured every round over the whole window, so counted without building the texts.
qint64 TranscriptCompaction::_sizeOf(const Json &message) {
    const Json *content = json::member(message, "content");
    qint64 size = 0;
    // Both branches measure the text that messageText returns. In a part list, parts that are not
    // text therefore add nothing to the size.
    if (content && content->is_string()) size = utf16Length(content->get_ref<const std::string &>());
    else size = T::messageText(message).size();
    const Json *calls = json::member(message, "tool_calls");
    if (calls && calls->is_array()) size += dumpedUtf16Length(*calls);
    return size;
}

// Counts system messages as well, unlike RunningSize and compactionCut, so its result is not the
// number compared with compactAboveChars here. Anything but an array gives 0.
qint64 TranscriptCompaction::windowSize(const Json &messages) {
    qint64 sum = 0;
    if (messages.is_array())
        for (const Json &m : messages) sum += _sizeOf(m);
    return sum;
}

using loop_messages::storageOf;

void TranscriptCompaction::RunningSize::reset() {
    *this = RunningSize();
}

void TranscriptCompaction::RunningSize::add(const Json &message) {
    // Remembered before the return for system messages, because the last entry read may be a
    // system note and update() has to find it again.
    _last = storageOf(message);
    _lastSystem = isRole(message, "system");
    _lastSize = _sizeOf(message);
    if (_lastSystem) return;
    _chars += _lastSize;
    ++_messages;
}

void TranscriptCompaction::RunningSize::update(const Json &transcript) {
    if (!transcript.is_array()) return reset();
    const qsizetype n = qsizetype(transcript.size());
    qsizetype from = 0;
    // Looks for the last entry read and continues after it. After 10 entries were read, one note
    // taken out and two messages appended, the list has 11: the search starts at index 9, finds
    // the entry at 8, and only 9 and 10 are added.
    if (_last) {
        // Notes taken out before it move the last message read towards the front.
        qsizetype at = std::min(_read, n) - 1;
        while (at >= 0 && storageOf(transcript[size_t(at)]) != _last) --at;
        // The storage address alone is not enough, as the message there may have been changed in
        // place; role and size must match too.
        bool same = at >= 0 && isRole(transcript[size_t(at)], "system") == _lastSystem &&
                    _sizeOf(transcript[size_t(at)]) == _lastSize;
        // What was taken out before it must have been system notes only.
        if (same && at != _read - 1) {
            // If the entry has moved, the messages up to it that are not system ones must still
            // number _messages. Otherwise a counted message is gone and _chars would be too high.
            qsizetype counted = 0;
            for (qsizetype i = 0; i <= at; ++i) counted += isRole(transcript[size_t(i)], "system") ? 0 : 1;
            same = counted == _messages;
        }
        if (same) from = at + 1;
    }
    // A match gives at least 1, so 0 means there is nothing to build on and the counts start
    // afresh.
    if (from == 0) reset();
    for (qsizetype i = from; i < n; ++i) add(transcript[size_t(i)]);
    _read = n;
}

bool TranscriptCompaction::_opensToolCalls(const Json &message) {
    if (!isRole(message, "assistant")) return false;
    const Json *calls = json::member(message, "tool_calls");
    // An empty tool_calls list counts as no calls, so such a message does not hold back a cut and
    // its text is quoted as a reply.
    return calls && calls->is_array() && !calls->empty();
}

bool TranscriptCompaction::_isEarlier(const Json &message) {
    return isRole(message, "user") && T::messageText(message).startsWith(EarlierStart);
}

std::optional<TranscriptCompaction::PriorSummary> TranscriptCompaction::_priorSummary(const Json &message) {
    // folded() writes the summary with the user role; an assistant message quoting the same header
    // is not taken for one.
    if (!isRole(message, "user")) return std::nullopt;
    const QString text = T::messageText(message);
    if (!text.startsWith(SummaryStart)) return std::nullopt;
    PriorSummary s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Starts at 1 to skip the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // A line with no known prefix is kept as an exchange line. The closing texts and the "…("
        // count are dropped, because the next summary writes its own.
        if (line.startsWith(RequestPrefix)) s.requestLine = line;
        else if (line.startsWith(CurrentPrefix)) s.currentLine = line;
        else if (line.startsWith(DonePrefix)) s.doneLines << line;
        else if (line.startsWith(ReadPrefix)) s.readLines << line;
        else if (line == ClosingTools || line == ClosingTrust || line.startsWith(QStringLiteral("…("))) continue;
        else if (!T::isBlank(line)) s.exchangeLines << line;
    }
    return s;
}

CompactionResult TranscriptCompaction::compactTranscript(const Json &transcript, const QString &currentRequest,
                                                         qint64 keepRecentChars, qint64 compactAboveChars) {
    std::optional<CompactionResult> compacted = compactIfLong(transcript, currentRequest, keepRecentChars, compactAboveChars);
    // Here the whole transcript is copied even though nothing folded; compactIfLong avoids that.
    if (!compacted) return CompactionResult{transcript, 0, {}};
    return std::move(*compacted);
}

std::optional<CompactionResult> TranscriptCompaction::compactIfLong(const Json &transcript, const QString &currentRequest,
                                                                    qint64 keepRecentChars, qint64 compactAboveChars,
                                                                    RunningSize &size) {
    size.update(transcript);
    // The same two limits as in compactionCut, so a window it would leave alone is turned away
    // before any list is built.
    if (size.chars() <= compactAboveChars && size.messages() <= MaxMessagesBeforeCompaction) return std::nullopt;
    std::optional<CompactionResult> compacted = folded(transcript, currentRequest, keepRecentChars, compactAboveChars);
    // The new window's messages keep their storage when moved into the transcript.
    if (compacted) size.update(compacted->messages);
    return compacted;
}

std::optional<CompactionResult> TranscriptCompaction::compactIfLong(const Json &transcript, const QString &currentRequest,
                                                                    qint64 keepRecentChars, qint64 compactAboveChars) {
    // Has to come before surelyShort, which walks the value as a list of messages.
    if (!transcript.is_array()) return std::nullopt;
    if (surelyShort(transcript, compactAboveChars)) return std::nullopt;
    return folded(transcript, currentRequest, keepRecentChars, compactAboveChars);
}

std::optional<CompactionResult> TranscriptCompaction::folded(const Json &transcript, const QString &currentRequest,
                                                             qint64 keepRecentChars, qint64 compactAboveChars) {
    if (!transcript.is_array()) return std::nullopt;

    const CompactionParts parts = compactionParts(transcript);
    const std::vector<const Json *> &m = parts.rest;
    const qsizetype cut = compactionCut(m, keepRecentChars, compactAboveChars);
    if (cut <= 0) return std::nullopt;

    const CarriedSummaries carried = carriedSummaries(m, cut);
    Json older = Json::array();
    // The ledger takes a Json list, so the folded messages are copied for it.
    for (qsizetype i = 0; i < cut; ++i) older.push_back(*m[size_t(i)]);
    const QStringList doneLines = SideEffectLedger::_ledger(carried.done, older);
    QMap<QString, QString> notes;
    const QStringList readLines = compactionReadLines(m, cut, carried.read, notes);
    const CompactionRequestLines request = compactionRequestLines(m, cut, carried, currentRequest);
    int omitted = 0;
    const QStringList kept = exchangeWithinBudget(foldedExchangeLines(m, cut, carried), request, omitted);

    QStringList summary{SummaryHeader};
    if (!request.request.isEmpty()) summary << request.request;
    if (!request.current.isEmpty()) summary << request.current;
    // Read and done lines are not held to the exchange budgets; read lines have their own limit of
    // MaxReadLines.
    summary << readLines << doneLines;
    // Counts what this compaction left out. An older summary's own count was dropped on parsing
    // and is not added.
    if (omitted > 0)
        summary << QStringLiteral("…(%1 earlier exchange%2 omitted)").arg(omitted).arg(omitted == 1 ? "" : "s");
    summary << kept << ClosingTools << ClosingTrust;

    // The system messages, the folded "earlier in this conversation" notes, the summary, then
    // the recent part word for word.
    CompactionResult result;
    result.messages = Json::array();
    for (const Json *s : parts.system) result.messages.push_back(*s);
    for (qsizetype i = 0; i < cut; ++i)
        if (_isEarlier(*m[size_t(i)])) result.messages.push_back(*m[size_t(i)]);
    Json summaryMessage = Json::object();
    summaryMessage["role"] = "user";
    summaryMessage["content"] = toStd(summary.join(QLatin1Char('\n')));
    result.messages.push_back(std::move(summaryMessage));
    // The cut lies on a boundary, so this part does not begin with tool results whose call was
    // folded away.
    for (qsizetype i = cut; i < qsizetype(m.size()); ++i) result.messages.push_back(*m[size_t(i)]);
    // Counts every message before the cut, including older summaries and the notes copied whole.
    // With 130 messages and a cut of 118, one summary and 12 recent messages remain, plus any such
    // notes.
    result.condensed = int(cut);
    result.notes = notes;
    return result;
}

} // namespace qh
