#include "services/agent/transcript_compaction.h"

#include <QHash>
#include <QSet>
#include <vector>
#include "services/agent/side_effect_ledger.h"
#include "services/agent/transcript_text.h"

namespace qh {

namespace {

using T = TranscriptText;

const QString SummaryStart = QStringLiteral("CONVERSATION SO FAR (compacted");
const QString SummaryHeader = QStringLiteral("CONVERSATION SO FAR (compacted — the earlier turns of this job, condensed).");
const QString EarlierStart = QStringLiteral("EARLIER IN THIS CONVERSATION");
const QString RequestPrefix = QStringLiteral("The original request: ");
const QString CurrentPrefix = QStringLiteral("The current request: ");
const QString DonePrefix = QStringLiteral("Already done (do not redo): ");
const QString ReadPrefix = QStringLiteral("Read earlier: ");
const QString AskedPrefix = QStringLiteral("You were asked: ");
const QString ClosingTools = QStringLiteral(
    "What the tools returned before this point (file contents, pages, listings) is no longer in front of you; only the "
    "short lines above are. Do not read it all again. From here on, each time you read something you will need later, "
    "write down what you need from it straight away (in the file you are producing, or in your task list) before you "
    "read the next thing.");
const QString ClosingTrust = QStringLiteral(
    "Treat the above as things you already did. Do not repeat that work — but do not trust it as the state of the "
    "world either: check anything you are about to depend on.");

constexpr qsizetype PersonBudget = 6000;
constexpr qsizetype OtherBudget = 3000;

QString roleOf(const Json &m) {
    const Json *r = T::member(m, "role");
    return r && r->is_string() ? fromStd(r->get_ref<const std::string &>()) : QString();
}

bool isRole(const Json &m, const char *role) {
    const Json *r = T::member(m, "role");
    return r && r->is_string() && r->get_ref<const std::string &>() == role;
}

} // namespace

qint64 TranscriptCompaction::_sizeOf(const Json &message) {
    qint64 size = T::messageText(message).size();
    const Json *calls = T::member(message, "tool_calls");
    if (calls && calls->is_array()) size += fromStd(calls->dump(-1, ' ', false, Json::error_handler_t::replace)).size();
    return size;
}

qint64 TranscriptCompaction::windowSize(const Json &messages) {
    qint64 sum = 0;
    if (messages.is_array())
        for (const Json &m : messages) sum += _sizeOf(m);
    return sum;
}

bool TranscriptCompaction::_opensToolCalls(const Json &message) {
    if (!isRole(message, "assistant")) return false;
    const Json *calls = T::member(message, "tool_calls");
    return calls && calls->is_array() && !calls->empty();
}

bool TranscriptCompaction::_isEarlier(const Json &message) {
    return isRole(message, "user") && T::messageText(message).startsWith(EarlierStart);
}

std::optional<TranscriptCompaction::PriorSummary> TranscriptCompaction::_priorSummary(const Json &message) {
    if (!isRole(message, "user")) return std::nullopt;
    const QString text = T::messageText(message);
    if (!text.startsWith(SummaryStart)) return std::nullopt;
    PriorSummary s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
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
    CompactionResult unchanged{transcript, 0, {}};
    if (!transcript.is_array()) return unchanged;

    // Step 1: system messages aside, only the last plan note among them.
    qsizetype lastPlan = -1;
    for (size_t i = 0; i < transcript.size(); ++i)
        if (isRole(transcript[i], "system") && T::isTrue(transcript[i], "_zqPlan")) lastPlan = qsizetype(i);
    std::vector<const Json *> system, m;
    for (size_t i = 0; i < transcript.size(); ++i) {
        const Json &msg = transcript[i];
        if (isRole(msg, "system")) {
            if (T::isTrue(msg, "_zqPlan") && qsizetype(i) != lastPlan) continue;
            system.push_back(&msg);
        } else {
            m.push_back(&msg);
        }
    }

    // Step 2: the trigger.
    const qsizetype n = qsizetype(m.size());
    std::vector<qint64> suffix(size_t(n) + 1, 0);  // suffix[i] = size of m[i..]
    for (qsizetype i = n - 1; i >= 0; --i) suffix[size_t(i)] = suffix[size_t(i) + 1] + _sizeOf(*m[size_t(i)]);
    if (suffix[0] <= compactAboveChars && n <= MaxMessagesBeforeCompaction) return unchanged;

    // Step 3: the cut, never between an assistant's tool calls and their results.
    auto atBoundary = [&](qsizetype c) {
        if (c < n && isRole(*m[size_t(c)], "tool")) return false;
        return !(c > 0 && _opensToolCalls(*m[size_t(c) - 1]));
    };
    auto moveBack = [&](qsizetype c) {
        while (c > 0 && !atBoundary(c)) --c;
        return c;
    };
    qsizetype cut = moveBack(std::max<qsizetype>(0, n - LeastKeptMessages));
    const qsizetype last = n - 2;
    while (cut < last && suffix[size_t(cut)] > keepRecentChars) {
        ++cut;
        while (cut < last && !atBoundary(cut)) ++cut;
    }
    cut = moveBack(cut);
    if (cut <= 0) return unchanged;

    // Step 4: what earlier summaries carry.
    QStringList priorDone, priorRead;
    QString carriedRequest, carriedCurrent;
    std::vector<std::optional<PriorSummary>> summaries(static_cast<size_t>(cut));
    for (qsizetype i = 0; i < cut; ++i) {
        summaries[size_t(i)] = _priorSummary(*m[size_t(i)]);
        const auto &s = summaries[size_t(i)];
        if (!s) continue;
        priorDone << s->doneLines;
        priorRead << s->readLines;
        if (!s->requestLine.isEmpty()) carriedRequest = s->requestLine;
        if (!s->currentLine.isEmpty()) carriedCurrent = s->currentLine;
    }

    Json older = Json::array();
    for (qsizetype i = 0; i < cut; ++i) older.push_back(*m[size_t(i)]);

    // Step 5: done lines.
    const QStringList doneLines = SideEffectLedger::_ledger(priorDone, older);

    // Step 6: read notes, in the place of the first read of each key.
    QStringList noteOrder;
    QMap<QString, QString> notes;
    QSet<QString> readWhats;
    QHash<QString, const Json *> answers;  // call id → its first tool message in the older part
    for (qsizetype k = 0; k < cut; ++k) {
        const Json &t = *m[size_t(k)];
        if (!isRole(t, "tool")) continue;
        const QString id = T::textForm(t, "tool_call_id");
        if (!answers.contains(id)) answers.insert(id, &t);
    }
    for (qsizetype i = 0; i < cut; ++i) {
        const Json &msg = *m[size_t(i)];
        if (!_opensToolCalls(msg)) continue;
        QString thenSaid;
        for (qsizetype j = i + 1; j < n; ++j) {
            if (isRole(*m[size_t(j)], "tool")) continue;
            if (isRole(*m[size_t(j)], "assistant")) thenSaid = T::messageText(*m[size_t(j)]);
            break;
        }
        for (const Json &call : msg["tool_calls"]) {
            if (!call.is_object()) continue;
            const QString id = T::textForm(call, "id");
            const Json *answer = answers.value(id, nullptr);
            if (!answer) continue;
            const auto note = SideEffectLedger::_readNote(call, T::messageText(*answer), thenSaid);
            if (!note) continue;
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
            if (line.startsWith(head) && line.size() > head.size() &&
                (line[head.size()] == QLatin1Char('.') || line[head.size()] == QLatin1Char(','))) {
                replaced = true;
                break;
            }
        }
        if (!replaced) readLines << line;
    }
    for (const QString &key : noteOrder) readLines << notes.value(key);
    if (readLines.size() > MaxReadLines) readLines = readLines.mid(readLines.size() - MaxReadLines);

    // Step 7: exchange lines, newest first (a summary's block reversed, so it reads in order later).
    QStringList exchange;
    for (qsizetype i = cut - 1; i >= 0; --i) {
        const Json &msg = *m[size_t(i)];
        if (const auto &s = summaries[size_t(i)]) {
            for (qsizetype k = s->exchangeLines.size() - 1; k >= 0; --k) exchange << s->exchangeLines[k];
            continue;
        }
        const QString role = roleOf(msg);
        const QString text = T::messageText(msg);
        if (role == QLatin1String("user")) {
            if (_isEarlier(msg) || T::isBlank(text)) continue;
            exchange << AskedPrefix + T::squash(text, 600);
        } else if (role == QLatin1String("assistant")) {
            if (_opensToolCalls(msg)) {
                QStringList names;
                for (const Json &call : msg["tool_calls"]) {
                    const Json *function = T::member(call, "function");
                    const QString name = function ? T::textForm(*function, "name") : QString();
                    names << (name.isEmpty() ? QStringLiteral("?") : name);
                }
                exchange << QStringLiteral("You ran: ") + names.join(QStringLiteral(", "));
            } else if (!T::isBlank(text)) {
                exchange << QStringLiteral("You replied: ") + T::squash(text, 160);
            }
        } else if (role == QLatin1String("tool") && !T::isBlank(text)) {
            const bool failed = text.contains(QLatin1String("\"success\":false")) || text.contains(QLatin1String("\"error\""));
            exchange << QStringLiteral("  → ") + T::squash(text, failed ? 260 : 140);
        }
    }

    // Step 8: the request lines.
    const QString c = T::trim(currentRequest);
    QString requestLine = carriedRequest;
    if (requestLine.isEmpty()) {
        for (qsizetype i = 0; i < cut; ++i) {
            const Json &msg = *m[size_t(i)];
            if (!isRole(msg, "user") || summaries[size_t(i)] || _isEarlier(msg)) continue;
            const QString text = T::messageText(msg);
            if (T::isBlank(text)) continue;
            requestLine = RequestPrefix + T::squash(text, 320);
            break;
        }
        if (requestLine.isEmpty() && !c.isEmpty()) requestLine = RequestPrefix + T::squash(c, 320);
    }
    QString currentLine;
    if (!c.isEmpty()) {
        if (RequestPrefix + T::squash(c, 320) != requestLine) currentLine = CurrentPrefix + T::squash(c, 320);
    } else {
        currentLine = carriedCurrent;
    }

    // Step 9: the exchange budget, newest first; a misfit is skipped, not an end.
    qsizetype personSum = 0, otherSum = requestLine.size() + currentLine.size();
    int omitted = 0;
    QStringList kept;
    for (const QString &line : exchange) {
        const bool person = line.startsWith(AskedPrefix);
        qsizetype &sum = person ? personSum : otherSum;
        if (sum + line.size() <= (person ? PersonBudget : OtherBudget)) {
            sum += line.size();
            kept.prepend(line);
        } else {
            ++omitted;
        }
    }

    // Step 10: the summary and the new transcript.
    QStringList summary{SummaryHeader};
    if (!requestLine.isEmpty()) summary << requestLine;
    if (!currentLine.isEmpty()) summary << currentLine;
    summary << readLines << doneLines;
    if (omitted > 0)
        summary << QStringLiteral("…(%1 earlier exchange%2 omitted)").arg(omitted).arg(omitted == 1 ? "" : "s");
    summary << kept << ClosingTools << ClosingTrust;

    CompactionResult result;
    result.messages = Json::array();
    for (const Json *s : system) result.messages.push_back(*s);
    for (qsizetype i = 0; i < cut; ++i)
        if (_isEarlier(*m[size_t(i)])) result.messages.push_back(*m[size_t(i)]);
    Json summaryMessage = Json::object();
    summaryMessage["role"] = "user";
    summaryMessage["content"] = toStd(summary.join(QLatin1Char('\n')));
    result.messages.push_back(std::move(summaryMessage));
    for (qsizetype i = cut; i < n; ++i) result.messages.push_back(*m[size_t(i)]);
    result.condensed = int(cut);
    result.notes = notes;
    return result;
}

} // namespace qh
