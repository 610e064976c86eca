/*
 * Turns a stored card document into a Loop, answers questions about its run, writes the card back
 * as JSON and compares two cards. LoopDocCache passes each document to Loop::fromFirestore; a
 * strictly read field of the wrong type throws LoopTypeError, which the cache catches to leave
 * that one card out. The run stays a JSON map inside CardRun, which reads a value on first use and
 * keeps it, so the run methods share one lazily filled memo. Those methods build on each other:
 * runNeedsInput feeds the decision, interruption and question readings, and these feed the problem
 * and waiting ones. The run readings that depend on the time take now as an argument, so that one
 * picture of the board can be judged at one instant.
 */
#include "features/loops/model/loop.h"
#include "features/loops/model/activity_contract_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <QVarLengthArray>
#include <utility>
#include <QDebug>
#include "features/loops/model/card_context.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/time/local_time.h"

namespace qh {

namespace {

// Ends the reading of the whole document: the exception leaves fromFirestore and is caught in
// LoopDocCache::build, whose log line shows this text.
[[noreturn]] void loopWrongType(const char *key, const char *kind) {
    throw LoopTypeError(std::string("\"") + key + "\" is not " + kind);
}

// Null and absent read the same: the key's default.
const Json *loopValue(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// The fallback is for null and absent values. A stored empty text stays empty: kind null reads as
// "reflect", kind "" as "".
QString loopText(const Json &map, const char *key, const QString &fallback = {}) {
    const Json *v = loopValue(map, key);
    if (!v) return fallback;
    if (!v->is_string()) loopWrongType(key, "text");
    return json::string(v);
}

bool loopFlag(const Json &map, const char *key) {
    const Json *v = loopValue(map, key);
    if (!v) return false;
    if (!v->is_boolean()) loopWrongType(key, "a flag");
    return v->get<bool>();
}

std::optional<double> loopNumber(const Json &map, const char *key) {
    const Json *v = loopValue(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) loopWrongType(key, "a number");
    return v->get<double>();
}

// Fractions are cut off and large values are held at the limits of int: 2.9 gives 2, and
// 5000000000 gives INT_MAX. A number that truncatedInt can't convert reads as absent.
std::optional<int> loopInt(const Json &map, const char *key) {
    const std::optional<double> d = loopNumber(map, key);
    if (!d) return std::nullopt;
    const std::optional<qint64> n = json::truncatedInt(*d);
    if (!n) return std::nullopt;
    return int(std::clamp<qint64>(*n, INT_MIN, INT_MAX));
}

const Json *loopObject(const Json &map, const char *key) {
    const Json *v = loopValue(map, key);
    if (v && !v->is_object()) loopWrongType(key, "a map");
    return v;
}

// The lenient counterpart of loopObject: a value that is not a map reads as absent instead of
// throwing, so the card survives without that detail.
std::optional<Json> loopMapCopy(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || !v->is_object()) return std::nullopt;
    return *v;
}

// Anything but a list gives an empty list. Null and blank entries are dropped, so positions in the
// result can differ from those in the stored list.
QStringList loopStrings(const Json *value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json &element : *value) {
        if (element.is_null()) continue;
        const QString t = json::text(&element).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Accepts both stored shapes of a step and returns one shape. The text " milk " becomes {text:
// "milk", done: false}; a map keeps its other keys and gets a trimmed text and a plain true or
// false for done. Steps without text are dropped.
QList<Json> loopSteps(const Json *value) {
    QList<Json> out;
    if (!value || !value->is_array()) return out;
    for (const Json &element : *value) {
        if (element.is_string()) {
            const QString t = json::string(&element).trimmed();
            if (!t.isEmpty()) out << Json{{"text", toStd(t)}, {"done", false}};
        } else if (element.is_object()) {
            const QString t = json::text(json::present(element, "text")).trimmed();
            if (t.isEmpty()) continue;
            // The whole element is copied so that keys this code doesn't read are still there when
            // toFirestore writes the steps.
            Json step = element;
            step["text"] = toStd(t);
            step["done"] = json::isTrue(element, "done");
            out << std::move(step);
        }
    }
    return out;
}

// A run text: absent and any other type read as empty, so one bad value written by an
// older server cannot take the whole board down.
QString runTextOf(const Json &run, const char *key) { return json::string(run, key).trimmed(); }

// The text form of a run value; empty when absent.
QString runFormOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    return json::text(v);
}

// Finds which of the words "once", "run" or "no" belongs to the option at index. Explicit values
// are used if there are as many as options; a different word among them gives nothing and doesn't
// fall back to the position.
std::optional<QString> optionValueAt(const Json *values, int index, qsizetype count) {
    if (index < 0 || index >= count) return std::nullopt;
    if (values && values->is_array() && qsizetype(values->size()) == count) {
        const QString v = json::text(&(*values)[size_t(index)]);
        if (v == QLatin1String("once") || v == QLatin1String("run") || v == QLatin1String("no")) return v;
        return std::nullopt;
    }
    // Without a matching list of values the position decides. Three options read as once, run, no;
    // two read as once, no. Any other count gives nothing, as the positions then have no agreed
    // meaning here.
    if (count != 2 && count != 3) return std::nullopt;
    if (index == count - 1) return QStringLiteral("no");
    if (index == 0) return QStringLiteral("once");
    return QStringLiteral("run");
}

} // namespace

// ---- CardRun ----

struct CardRun::Read {
    // The kind is part of the memo's key, because the same run field gives different results by
    // the way it is read: trimmed text, text form of any type, untrimmed string, or one of two
    // time readings.
    enum Kind { textKind, formKind, stringKind, timeKind, isoKind };
    struct Entry {
        // The pointer is kept, not a copy of the characters, so the key must outlive the memo.
        // String literals do.
        const char *key;
        Kind kind;
        QString text;
        Time time;
    };
    QVarLengthArray<Entry, 24> entries;
    // An unset optional means not read yet; a set but empty value means read and found empty, and
    // is not read again.
    std::optional<QStringList> asked;
    std::optional<QString> status;
    std::optional<QString> phase;

    // The pointer returned is good until the next push_back, which may move the entries. The
    // callers copy the text or time out of it at once.
    const Entry *find(const char *key, Kind kind) const {
        // Callers pass literals, so the same key is nearly always the same pointer: look for
        // that first, and compare the texts only when it is not there.
        for (const Entry &e : entries)
            if (e.key == key && e.kind == kind) return &e;
        for (const Entry &e : entries)
            if (e.kind == kind && std::strcmp(e.key, key) == 0) return &e;
        return nullptr;
    }
};

// The memo is created at the first reading, so a card whose run is never asked about carries none.
CardRun::Read &CardRun::read() const {
    if (!_read) _read = std::make_shared<Read>();
    return *_read;
}

// A missing run, or one that isn't a map, reads as an empty map. The readings below can therefore
// look up keys without first testing whether there is a run.
const Json &CardRun::map() const {
    static const Json empty = Json::object();
    return _map && _map->is_object() ? *_map : empty;
}

QString CardRun::text(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::textKind)) return e->text;
    QString t = runTextOf(map(), key);
    r.entries.push_back({key, Read::textKind, t, std::nullopt});
    return t;
}

// Returns a reference into the memo, which lets repeated status checks avoid copying the text.
const QString &CardRun::status() const {
    Read &r = read();
    if (!r.status) r.status = runTextOf(map(), "status");
    return *r.status;
}

const QString &CardRun::phase() const {
    Read &r = read();
    if (!r.phase) r.phase = runTextOf(map(), "phase");
    return *r.phase;
}

// Translates the status and phase texts into enum values, so that the run methods compare numbers
// instead of strings. A word missing from the table becomes Status::other, which matches none of
// the states tested below.
void CardRun::readWords() const {
    static const QHash<QString, Status> words = {
        {QStringLiteral("queued"), Status::queued},
        {QStringLiteral("running"), Status::running},
        {QStringLiteral("waiting_for_editor"), Status::waitingForEditor},
        {QStringLiteral("waiting_for_desktop"), Status::waitingForDesktop},
        {QStringLiteral("needs_input"), Status::needsInput},
        {QStringLiteral("failed"), Status::failed},
        {QStringLiteral("abandoned"), Status::abandoned},
        {QStringLiteral("stopped"), Status::stopped},
        {QStringLiteral("cancelled"), Status::cancelled},
    };
    const QString &s = status();
    const QString &p = phase();
    // An empty phase and an unknown phase are kept apart because runNeedsInput accepts the first
    // and refuses the second.
    _phase = std::uint8_t(p.isEmpty()                                ? Phase::none
                          : p == QLatin1String("waiting_for_user") ? Phase::waitingForUser
                                                                    : Phase::other);
    _status = std::uint8_t(s.isEmpty() ? Status::none : words.value(s, Status::other));
}

// Unlike text(), this also takes values that are not strings, and it leaves trimming to the
// caller. Use it for fields such as question_id that may be stored as a number.
QString CardRun::form(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::formKind)) return e->text;
    QString t = runFormOf(map(), key);
    r.entries.push_back({key, Read::formKind, t, std::nullopt});
    return t;
}

// Strings come back untrimmed and other types read as empty, so a comparison with this result is
// exact: " mcp" does not equal "mcp".
QString CardRun::string(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::stringKind)) return e->text;
    const Json *v = json::member(map(), key);
    QString t = v && v->is_string() ? json::string(v) : QString();
    r.entries.push_back({key, Read::stringKind, t, std::nullopt});
    return t;
}

// Reads ISO text and nothing else. A time stored as a "__timestamp" map, which time() accepts,
// gives no time here.
CardRun::Time CardRun::isoTime(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::isoKind)) return e->time;
    const Json *v = json::member(map(), key);
    const Time t = v && v->is_string() ? platform::text::parseIso(json::string(v).trimmed()) : std::nullopt;
    r.entries.push_back({key, Read::isoKind, QString(), t});
    return t;
}

CardRun::Time CardRun::time(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::timeKind)) return e->time;
    const Time t = Loop::_ts(json::member(map(), key));
    r.entries.push_back({key, Read::timeKind, QString(), t});
    return t;
}

// Blank and null options are left out, so an index given to approvalValueAt counts the options
// that remain.
const QStringList &CardRun::askedOptions() const {
    Read &r = read();
    if (!r.asked) {
        QStringList out;
        if (const Json *list = json::array(json::member(map(), "asked_options")))
            for (const Json &element : *list) {
                const QString t = element.is_null() ? QString() : json::text(&element).trimmed();
                if (!t.isEmpty()) out << t;
            }
        r.asked = std::move(out);
    }
    return *r.asked;
}

// Accepts the two stored forms of a time: a map with whole microseconds under "__timestamp", and
// ISO text. Other types and empty text give no time rather than an exception, so an odd time does
// not cost the card.
Loop::Time Loop::_ts(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    if (const Json *micros = json::member(*value, "__timestamp"); micros && micros->is_number_integer())
        return platform::Timestamp::fromMicros(micros->get<std::int64_t>());
    if (value->is_string()) {
        const QString t = json::string(value);
        if (t.isEmpty()) return std::nullopt;
        return platform::text::parseIso(t.trimmed());
    }
    return std::nullopt;
}

// Blank text counts as absent, so a caller that finds a value knows it is trimmed and not empty. A
// value of the wrong type still throws, through loopText.
std::optional<QString> Loop::optionalText(const Json &map, const char *key) {
    const QString t = loopText(map, key).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Builds a card from a document, with defaults for what is missing. It either returns a complete
// card or throws at the first strict field of the wrong type; the caller never sees a half-read
// one.
Loop Loop::fromFirestore(const QString &documentId, const Json &data) {
    static const Json empty = Json::object();
    const Json &doc = data.is_object() ? data : empty;
    Loop loop;
    // An id stored in the document wins over the document's own id, which is used when the field
    // is missing or empty.
    const QString storedId = loopText(doc, "id");
    loop.id = storedId.isEmpty() ? documentId : storedId;
    loop.text = loopText(doc, "text");
    loop.context = CardContext::read({doc});
    loop.kind = loopText(doc, "kind", QStringLiteral("reflect"));
    loop.note = loopText(doc, "note");
    loop.state = loopText(doc, "state", QStringLiteral("committed"));
    loop.origin = loopText(doc, "origin", QStringLiteral("manual"));
    loop.dueAt = _ts(json::member(doc, "due_at"));
    loop.nextFireAt = _ts(json::member(doc, "next_fire_at"));
    loop.hasTime = loopFlag(doc, "has_time");
    if (const Json *repeat = loopObject(doc, "repeat")) {
        loop.repeatFreq = loopText(*repeat, "freq", QStringLiteral("none"));
        if (const Json *days = loopValue(*repeat, "weekdays")) {
            if (!days->is_array()) loopWrongType("weekdays", "a list");
            // One entry that is not a number rejects the whole card, whereas a number that can't
            // be truncated becomes 0. The order and duplicates are kept, and sameContent compares
            // the list as it stands.
            for (const Json &day : *days) {
                if (!day.is_number()) loopWrongType("weekdays", "a list of numbers");
                loop.repeatWeekdays << int(json::truncatedInt(day.get<double>()).value_or(0));
            }
        }
        loop.repeatDay = loopInt(*repeat, "day");
    }
    loop.effortMin = loopInt(doc, "effort_min");
    loop.sourceRef = optionalText(doc, "source_ref");
    loop.conversationId = optionalText(doc, "conversation_id");
    loop.sortOrder = loopNumber(doc, "sort_order");
    loop.createdAt = _ts(json::member(doc, "created_at"));
    loop.updatedAt = _ts(json::member(doc, "updated_at"));
    loop.restoredAt = _ts(json::member(doc, "restored_at"));
    loop.lastFiredAt = _ts(json::member(doc, "last_fired_at"));
    loop.closedAt = _ts(json::member(doc, "closed_at"));
    loop.lastDoneAt = _ts(json::member(doc, "last_done_at"));
    loop.lastDoneSource = optionalText(doc, "last_done_source");
    loop.columnId = optionalText(doc, "column_id");
    loop.assignee = optionalText(doc, "assignee");
    loop.avatarId = optionalText(doc, "avatar_id");
    loop.system = loopFlag(doc, "system");
    loop.mediaType = optionalText(doc, "media_type");
    loop.filed = json::isTrue(doc, "filed");
    loop.place = loopMapCopy(doc, "place");
    loop.steps = loopSteps(json::member(doc, "steps"));
    loop.bring = loopStrings(json::member(doc, "bring"));
    loop.help = loopMapCopy(doc, "help");
    loop.source = loopMapCopy(doc, "source");
    loop.trigger = loopMapCopy(doc, "trigger");
    loop.ask = loopMapCopy(doc, "ask");
    // The task and the run are strict: a value that isn't a map rejects the card, while place,
    // help, source, trigger and ask above merely read as absent.
    if (const Json *task = loopObject(doc, "agent_task")) loop.agentTask = *task;
    if (const Json *run = loopObject(doc, "run")) loop.run = *run;
    loop.seriesLoopId = optionalText(doc, "series_loop_id");
    return loop;
}

// The kind is the word before the colon in sourceRef, and the colon is part of the test:
// "draft:42" gives "draft", "drafts:42" gives nothing.
std::optional<QString> Loop::approvalKind() const {
    if (!sourceRef) return std::nullopt;
    for (const char *kind : {"idea", "draft", "intr", "story", "gate", "question"})
        if (sourceRef->startsWith(QLatin1String(kind) + QLatin1Char(':'))) return QString::fromLatin1(kind);
    return std::nullopt;
}

std::optional<QString> Loop::approvalEventId() const {
    const std::optional<QString> kind = approvalKind();
    if (!kind) return std::nullopt;
    // The added 1 skips the colon: "gate: 17" gives "17". A bare "gate:" has a kind but no event
    // id, so the card doesn't count as waiting for an approval event.
    const QString rest = sourceRef->mid(kind->size() + 1).trimmed();
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}

std::optional<QString> Loop::ideaEventId() const {
    if (!sourceRef || !sourceRef->startsWith(QLatin1String("idea:"))) return std::nullopt;
    // 5 is the length of "idea:".
    const QString rest = sourceRef->mid(5).trimmed();
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}

const Json &Loop::runMap() const { return run.map(); }

// Returns the stored word itself, even one that statusWord() reduces to Status::other.
std::optional<QString> Loop::runStatus() const {
    const QString &s = run.status();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QString Loop::runPhase() const { return run.phase(); }
QString Loop::runNeeds() const { return run.text("needs"); }
QString Loop::runNeedsEventId() const { return run.text("needs_event_id"); }
QString Loop::runNeedsApprovalId() const { return run.text("needs_approval_id"); }
QString Loop::runError() const { return run.text("error"); }
QString Loop::runDetail() const { return run.text("detail"); }

std::optional<QString> Loop::runConversationId() const {
    const QString s = run.text("conversation_id");
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QString Loop::runEditorUrl() const { return run.text("editor_url"); }

Loop::Time Loop::runUpdatedAt() const { return run.time("updated_at"); }
Loop::Time Loop::runFinishedAt() const { return run.time("finished_at"); }

QStringList Loop::runAskedOptions() const { return run.askedOptions(); }

// The base of the question readings. A run with status needs_input counts when its phase is
// waiting_for_user or missing; any other phase means that it isn't waiting for an answer.
bool Loop::runNeedsInput() const {
    if (run.statusWord() != CardRun::Status::needsInput) return false;
    const CardRun::Phase phase = run.phaseWord();
    return phase == CardRun::Phase::none || phase == CardRun::Phase::waitingForUser;
}

// Separates a run that merely stopped from one that asks something. The evidence is taken from
// strongest to weakest: two exact sentences with no question attached, then the stored needs_kind,
// then the first word of the text.
bool Loop::runWasInterrupted() const {
    if (!runNeedsInput()) return false;
    const QString needs = runNeeds();
    if ((needs == QStringLiteral("Stopped — pick it up when you like")
         || needs == QStringLiteral("Say \"continue\" to resume this work."))
        && runNeedsEventId().isEmpty() && runNeedsApprovalId().isEmpty() && runAskedOptions().isEmpty()
        && !approvalEventId())
        return true;
    // A stored kind settles the matter, and the wording is no longer looked at: with kind
    // "approval", a text that starts with "Stopped" is still a question. The wording counts when
    // no kind is stored.
    const QString needsKind = run.text("needs_kind");
    if (!needsKind.isEmpty()) return needsKind == QLatin1String("interrupted");
    const QString lower = needs.toLower();
    return lower.startsWith(QLatin1String("interrupted")) || lower.startsWith(QLatin1String("stopped"))
           || lower.startsWith(QLatin1String("paused"));
}

// Together with runWasInterrupted this splits the runs that need input into two groups without
// overlap.
bool Loop::runNeedsDecision() const { return runNeedsInput() && !runWasInterrupted(); }

// All three parts are needed for an answer: the approval kind, at least one option to choose, and
// the event id the answer belongs to.
bool Loop::runHasAnswerableApproval() const {
    return runNeedsInput() && run.text("needs_kind") == QLatin1String("approval")
           && !runAskedOptions().isEmpty() && !runNeedsEventId().isEmpty();
}

// Can't be true together with runNeedsInput: the phase is the same, but the status here is one of
// an ongoing run instead of needs_input.
bool Loop::runWaitsForEditorWindow() const {
    if (run.phaseWord() != CardRun::Phase::waitingForUser) return false;
    const CardRun::Status status = run.statusWord();
    return status == CardRun::Status::waitingForEditor || status == CardRun::Status::queued
           || status == CardRun::Status::running;
}

bool Loop::runAsksContinueHere() const {
    // needs_reason and needs_kind are separate fields. This case is a run whose reason is an
    // interruption but which still counts as a decision, because runWasInterrupted did not claim
    // it.
    if (!runNeedsDecision() || run.form("needs_reason") != QLatin1String("interrupted")) return false;
    const QStringList options = runAskedOptions();
    return !options.isEmpty()
           && (options.first() == carryOnAnswer() || options.first() == QLatin1String("Continue here"));
}

// Gives the open questions in stored order, whichever of two forms the run uses: a
// pending_questions list or a single question in the run's own fields.
QList<Json> Loop::runPendingQuestions() const {
    QList<Json> out;
    if (!runNeedsInput()) return out;
    const Json &r = runMap();
    // A list with entries replaces the single form altogether. Entries lacking an id or a text are
    // skipped, and if that leaves none, the result is empty; the run's own question is not used
    // instead.
    if (const Json *list = json::array(json::member(r, "pending_questions")); list && !list->empty()) {
        for (const Json &q : *list) {
            if (!q.is_object()) continue;
            if (runFormOf(q, "question_id").trimmed().isEmpty() || runFormOf(q, "needs").trimmed().isEmpty()) continue;
            out << q;
        }
        return out;
    }
    const QString questionId = run.form("question_id").trimmed();
    const QString needs = runNeeds();
    if (!questionId.isEmpty() && !needs.isEmpty()) {
        // The single question is a copy of the whole run map, so fields such as asked_at,
        // needs_event_id and asked_options can be read from it just as from a list entry.
        Json q = r;
        q["question_id"] = toStd(questionId);
        q["needs"] = toStd(needs);
        out << std::move(q);
    }
    return out;
}

// Gives the latest known asking time, so a new question on an already waiting run restarts the
// wait. Without any asking time it falls back to the notification and update times, then to the
// card's creation.
Loop::Time Loop::runWaitingSince() const {
    QList<platform::Timestamp> times;
    if (Time t = run.time("asked_at")) times << *t;
    const QList<Json> pending = runPendingQuestions();
    for (const Json &q : pending)
        if (Time t = askedAtOf(q)) times << *t;
    // If the last of several questions has no time, the run's update stands in for it. With
    // questions asked at 10:00 and at an unknown time, and an update at 10:20, the wait starts at
    // 10:20.
    if (pending.size() >= 2 && !askedAtOf(pending.last()))
        if (Time t = runUpdatedAt()) times << *t;
    if (!times.isEmpty()) return *std::max_element(times.begin(), times.end());

    const QString questionId = run.form("question_id").trimmed();
    Time notified;
    // A notification time counts only if it belongs to the present question; one left from an
    // earlier question would make the wait look too long.
    if (!questionId.isEmpty() && questionId == run.form("notification_attempt_question_id").trimmed())
        notified = run.time("notification_attempt_at");
    const Time updated = runUpdatedAt();
    // The earlier time is taken, so later updates don't shorten the wait: updated at 11:00 and
    // notified at 10:30 gives 10:30.
    if (updated && notified) return std::min(*updated, *notified);
    if (updated) return updated;
    if (notified) return notified;
    return createdAt;
}

// The approval lapses at the very instant AskLapseSeconds have passed, not one step later. The
// run's own asked_at is preferred to runWaitingSince; with no time at all it doesn't lapse.
bool Loop::runApprovalLapsedAt(platform::Timestamp now) const {
    if (!runHasAnswerableApproval()) return false;
    Time asked = run.time("asked_at");
    if (!asked) asked = runWaitingSince();
    return asked && now.micros() >= asked->micros() + AskLapseSeconds * 1'000'000;
}

std::optional<QString> Loop::approvalValueAt(int index) const {
    return optionValueAt(json::member(runMap(), "answer_values"), index, runAskedOptions().size());
}

Loop::Time Loop::askedAtOf(const Json &question) { return _ts(json::member(question, "asked_at")); }

// A question without needs_event_id doesn't lapse here. Nor does one without its own asked_at:
// unlike runApprovalLapsedAt, there is no other time to fall back on.
bool Loop::gateLapsedAt(const Json &question, platform::Timestamp now) {
    if (runFormOf(question, "needs_event_id").trimmed().isEmpty()) return false;
    const Time asked = askedAtOf(question);
    return asked && now.micros() >= asked->micros() + AskLapseSeconds * 1'000'000;
}

std::optional<QString> Loop::gateValueAt(const Json &question, int index) {
    const Json *options = json::array(json::member(question, "asked_options"));
    if (!options) return std::nullopt;
    return optionValueAt(json::member(question, "answer_values"), index, qsizetype(options->size()));
}

// The word comes from the registered contract, with a fixed text when there is no contract or it
// lacks the word. runAsksContinueHere compares with this result, so the label and the check stay
// in step.
QString Loop::carryOnAnswer() {
    const auto contract = ActivityContractReader::registered();
    const QString word = contract ? contract->deviceWord(QStringLiteral("carryOn")) : QString();
    return word.isEmpty() ? QStringLiteral("Carry on") : word;
}

Json Loop::displayContext() const {
    Json facts = Json::object();
    facts["origin"] = origin.toStdString();
    // The key is present even without an avatar, with null as its value.
    facts["avatar_id"] = avatarId ? Json(avatarId->toStdString()) : Json();
    static const Json none;
    return CardContext::readCard(context, facts, run ? *run : none, agentTask ? *agentTask : none);
}

// Reads the raw list, not runPendingQuestions, so event ids of entries without a question id or
// text are included too. A single question kept in the run's own fields is not.
QStringList Loop::runQueuedEventIds() const {
    QStringList out;
    if (!runNeedsInput()) return out;
    const Json *list = json::array(json::member(runMap(), "pending_questions"));
    if (!list) return out;
    for (const Json &q : *list) {
        if (!q.is_object()) continue;
        const Json *id = json::member(q, "needs_event_id");
        const QString t = id && !id->is_null() ? json::text(id).trimmed() : QString();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// ---- document writing and comparing ----

namespace {

Json loopTimeJson(const Loop::Time &t) {
    const std::optional<QString> iso = Loop::_iso(t);
    return iso ? Json(toStd(*iso)) : Json();
}

template <typename T> Json loopOptJson(const std::optional<T> &v) { return v ? Json(*v) : Json(); }

bool loopJsonNumber(const Json &v) { return v.is_number(); }

} // namespace

std::optional<QString> Loop::_iso(const Time &t) {
    if (!t) return std::nullopt;
    return platform::text::isoUtc(*t, platform::text::IsoFraction::Auto);
}

Json Loop::toFirestore() const {
    // Taken once, so that a card without a creation time gets exactly the same created_at and
    // updated_at.
    const platform::Timestamp now = platform::now();
    // Not every field that fromFirestore reads is written: conversation_id, column_id,
    // last_fired_at, closed_at, last_done_at and last_done_source are not part of this map.
    Json doc = Json::object();
    doc["id"] = toStd(id);
    doc["text"] = toStd(text);
    if (context.is_object() && !context.empty()) doc["context"] = context;
    doc["kind"] = toStd(kind);
    doc["note"] = toStd(note);
    doc["state"] = toStd(state);
    doc["origin"] = toStd(origin);
    doc["due_at"] = loopTimeJson(dueAt);
    doc["next_fire_at"] = loopTimeJson(nextFireAt);
    doc["has_time"] = hasTime;
    Json weekdays = Json::array();
    for (int d : repeatWeekdays) weekdays.push_back(d);
    doc["repeat"] = Json{{"freq", toStd(repeatFreq)}, {"weekdays", weekdays}, {"day", loopOptJson(repeatDay)}, {"until", nullptr}};
    doc["effort_min"] = loopOptJson(effortMin);
    // From here on, absent values mostly leave their key out, whereas due_at, next_fire_at,
    // effort_min and sort_order are written as null.
    if (sourceRef) doc["source_ref"] = toStd(*sourceRef);
    doc["sort_order"] = loopOptJson(sortOrder);
    doc["created_at"] = loopTimeJson(createdAt ? createdAt : Time(now));
    doc["updated_at"] = loopTimeJson(now);
    if (restoredAt) doc["restored_at"] = loopTimeJson(restoredAt);
    if (assignee) doc["assignee"] = toStd(*assignee);
    if (avatarId) doc["avatar_id"] = toStd(*avatarId);
    // A false flag is left out, which reads back as false.
    if (system) doc["system"] = true;
    if (mediaType) doc["media_type"] = toStd(*mediaType);
    if (filed) doc["filed"] = true;
    if (place) doc["place"] = *place;
    if (!steps.isEmpty()) {
        Json list = Json::array();
        for (const Json &step : steps) list.push_back(step);
        doc["steps"] = std::move(list);
    }
    if (!bring.isEmpty()) {
        Json list = Json::array();
        for (const QString &thing : bring) list.push_back(toStd(thing));
        doc["bring"] = std::move(list);
    }
    if (help) doc["help"] = *help;
    if (source) doc["source"] = *source;
    if (trigger) doc["trigger"] = *trigger;
    if (ask) doc["ask"] = *ask;
    if (agentTask) doc["agent_task"] = *agentTask;
    if (run) doc["run"] = *run;
    if (seriesLoopId) doc["series_loop_id"] = toStd(*seriesLoopId);
    return doc;
}

// A change that isn't set keeps the old value. updatedAt is copied unchanged; the new time is set
// when toFirestore writes the card.
Loop Loop::copyWith(const Changes &changes) const {
    Loop out = *this;
    if (changes.text) out.text = *changes.text;
    if (changes.context) out.context = *changes.context;
    if (changes.kind) out.kind = *changes.kind;
    if (changes.note) out.note = *changes.note;
    if (changes.state) out.state = *changes.state;
    if (changes.run) out.run = *changes.run;
    return out;
}

// Compares by value at any depth. Numbers are compared as doubles, so 1 equals 1.0; the order of
// keys in a map doesn't matter, the order of a list does.
bool Loop::deepEquals(const Json &a, const Json &b) {
    if (&a == &b) return true;
    if (loopJsonNumber(a) && loopJsonNumber(b)) return a.get<double>() == b.get<double>();
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            // With equal sizes, finding each key of a in b is enough: b can't hold an extra key.
            const auto other = b.find(it.key());
            if (other == b.end() || !deepEquals(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!deepEquals(a[i], b[i])) return false;
        return true;
    }
    // What arrives here is text, flags, nulls or two values of different kinds.
    return a == b;
}

namespace {

bool loopSameJson(const std::optional<Json> &a, const std::optional<Json> &b) {
    // Two absent values are equal. An absent value differs from a present one, even if that one is
    // JSON null.
    if (!a || !b) return bool(a) == bool(b);
    return Loop::deepEquals(*a, *b);
}

bool loopSameList(const QList<Json> &a, const QList<Json> &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!Loop::deepEquals(a[i], b[i])) return false;
    return true;
}

} // namespace

// Compares the plain fields first, so that most differences are found before the costlier walk
// through the JSON values. A field added to Loop must be added here as well, or a change in it
// will go unnoticed. updatedAt takes part, so a document that was merely saved again counts as
// different.
bool Loop::sameContent(const Loop &o) const {
    if (this == &o) return true;
    if (id != o.id || text != o.text || kind != o.kind || note != o.note || state != o.state || origin != o.origin
        || dueAt != o.dueAt || nextFireAt != o.nextFireAt || restoredAt != o.restoredAt || hasTime != o.hasTime
        || repeatFreq != o.repeatFreq || repeatDay != o.repeatDay || effortMin != o.effortMin || sourceRef != o.sourceRef
        || conversationId != o.conversationId || sortOrder != o.sortOrder || createdAt != o.createdAt
        || updatedAt != o.updatedAt || lastFiredAt != o.lastFiredAt || closedAt != o.closedAt || lastDoneAt != o.lastDoneAt
        || lastDoneSource != o.lastDoneSource || columnId != o.columnId || assignee != o.assignee || avatarId != o.avatarId
        || system != o.system || mediaType != o.mediaType || filed != o.filed || seriesLoopId != o.seriesLoopId)
        return false;
    return repeatWeekdays == o.repeatWeekdays && deepEquals(context, o.context) && loopSameJson(run, o.run)
           && loopSameJson(agentTask, o.agentTask) && loopSameJson(place, o.place) && loopSameList(steps, o.steps)
           && bring == o.bring && loopSameJson(help, o.help) && loopSameJson(source, o.source)
           && loopSameJson(trigger, o.trigger) && loopSameJson(ask, o.ask);
}

const QStringList &Loop::kinds() {
    static const QStringList all = {"body", "create", "ship", "connect", "voice", "reflect", "rest"};
    return all;
}

std::optional<QString> Loop::hintOf(const QString &k) {
    static const QHash<QString, QString> hints = {
        {"body", "health, sleep, food, movement"}, {"create", "making something"},
        {"ship", "work, money, finishing"},        {"connect", "people, bonding"},
        {"voice", "expressing, sharing"},          {"reflect", "seeing it clearly"},
        {"rest", "relaxing, inner work"}};
    // An unknown kind gives nothing, not an empty hint.
    const auto it = hints.constFind(k);
    if (it == hints.constEnd()) return std::nullopt;
    return *it;
}

// ---- calendar readings ----

QString Loop::journalEntryId() const {
    if (!sourceRef) return {};
    // The two prefixes are cut differently: "move:7:a" gives "7", the part between the colons,
    // while "journal:7:a" gives "7:a", all that follows the prefix.
    if (sourceRef->startsWith(QLatin1String("move:"))) return sourceRef->split(u':').value(1).trimmed();
    if (sourceRef->startsWith(QLatin1String("journal:"))) return sourceRef->mid(8).trimmed();
    return {};
}

// Packs the local date into one number that sorts like the date: 9 March 2024 becomes 20240309.
// Differences between two keys are not numbers of days.
int Loop::dayKey(platform::Timestamp t) {
    const QDate d = platform::localTime(t).date();
    return d.year() * 10000 + d.month() * 100 + d.day();
}

bool Loop::isOverdueAt(platform::Timestamp now) const {
    if (!dueAt || !isOpen() || isProposed()) return false;
    // With a time of day, the card is overdue as soon as that moment has passed. Without one,
    // whole local days are compared, so a card due today becomes overdue tomorrow.
    if (hasTime) return *dueAt < now;
    return dayKey(*dueAt) < dayKey(now);
}

bool Loop::isOverdue() const { return isOverdueAt(platform::now()); }

// ---- the rest of the run readings ----

const QHash<QString, QString> &Loop::runKeys() {
    static const QHash<QString, QString> keys = {
        {"protocolVersion", "protocol_version"}, {"taskId", "task_id"},
        {"parentRunId", "parent_run_id"},        {"agentId", "agent_id"},
        {"conversationId", "conversation_id"},   {"editorConversationId", "editor_conversation_id"},
        {"editorUrl", "editor_url"},             {"projectId", "project_id"},
        {"editorAgentId", "editor_agent_id"},    {"status", "status"},
        {"phase", "phase"},                      {"detail", "detail"},
        {"progress", "progress"},                {"attempt", "attempt"},
        {"resumeWith", "resume_with"},           {"resumeKind", "resume_kind"},
        {"stages", "stages"},                    {"stage", "stage"},
        {"updatedAt", "updated_at"},             {"claimId", "claim_id"},
        {"reportedClaimId", "reported_claim_id"}, {"replySlots", "reply_slots"}};
    return keys;
}

QString Loop::runPrompt() const { return run.text("prompt"); }
QString Loop::runModel() const { return run.text("model"); }
QString Loop::runResumeKind() const { return run.text("resume_kind"); }
QString Loop::runResumeWith() const { return run.text("resume_with"); }
QString Loop::runParentRunId() const { return run.text("parent_run_id"); }
QString Loop::runClaimId() const { return run.text("claim_id"); }
QString Loop::runExecutorDevice() const { return run.text("executor_device"); }
QString Loop::runLiveDetail() const { return run.text("live_detail"); }

// A run that names no agent is credited to the card's assignee, which may be absent too.
std::optional<QString> Loop::runAgentId() const {
    const QString s = run.text("agent_id");
    if (!s.isEmpty()) return s;
    return assignee;
}

// Every key other than board, image and music gives "video", including a missing one, so
// editorNoun receives one of four known keys.
QString Loop::runEditorKey() const {
    const QString key = run.form("editor_agent_id").trimmed().toLower();
    if (key == QLatin1String("board") || key == QLatin1String("image") || key == QLatin1String("music")) return key;
    return QStringLiteral("video");
}

QString Loop::runEditorNoun() const {
    const auto contract = ActivityContractReader::registered();
    return contract ? contract->editorNoun(runEditorKey()) : QString();
}

QString Loop::runMcpClient() const {
    const Json &r = runMap();
    // The presence of "client" decides, not its content: if the key is there but null, mcp_client
    // is not consulted.
    const QString client = (json::member(r, "client") ? run.form("client") : run.form("mcp_client")).toLower();
    if (client.contains(QLatin1String("codex")) || text.toLower().startsWith(QLatin1String("work from codex")))
        return QStringLiteral("Codex");
    return QStringLiteral("Claude");
}

Loop::Time Loop::runQueuedAt() const { return run.time("queued_at"); }

// The start, beat and attempt times form a chain of fallbacks: an attempt falls back to the start,
// a beat to the start when there is no update, and the start to the time of queueing.
Loop::Time Loop::runStartedAt() const {
    if (Time t = run.time("started_at")) return t;
    return runQueuedAt();
}

Loop::Time Loop::runBeatAt() const {
    if (Time t = runUpdatedAt()) return t;
    return runStartedAt();
}

Loop::Time Loop::runAttemptStartedAt() const {
    if (Time t = run.time("attempt_started_at")) return t;
    return runStartedAt();
}

std::optional<double> Loop::runProgress() const {
    const Json *v = json::member(runMap(), "progress");
    if (!v || !v->is_number()) return std::nullopt;
    // Held between 0 and 1, so 1.4 gives 1.0. A missing value stays distinct from a progress of 0.
    return std::clamp(v->get<double>(), 0.0, 1.0);
}

// Takes a number or a text that holds one, such as " 12.5 ". Text that isn't a number gives
// nothing rather than 0.
std::optional<double> Loop::runCredits() const {
    const Json *v = json::member(runMap(), "credits");
    if (v && v->is_number()) return v->get<double>();
    if (v && v->is_string()) {
        bool ok = false;
        const double d = json::string(v).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

QStringList Loop::runStages() const {
    QStringList out;
    const Json *list = json::array(json::member(runMap(), "stages"));
    if (!list) return out;
    for (const Json &element : *list) {
        // A null entry is kept as the word "null" and so counts as a stage, while blank text is
        // dropped. runStage uses the resulting count as its upper limit.
        const QString t = (element.is_null() ? QStringLiteral("null") : json::text(&element)).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

int Loop::runStage() const { return runStageAmong(runStages().size()); }

// The stage is counted from 1, and 0 means that there are no stages. With 4 stages, a stored 7
// gives 4, a stored 0 gives 1, 2.8 gives 2 and a missing value gives 1.
int Loop::runStageAmong(qsizetype count) const {
    if (count == 0) return 0;
    const Json *v = json::member(runMap(), "stage");
    qint64 stage = 1;
    if (v && v->is_number()) stage = json::truncatedInt(v->get<double>()).value_or(1);
    return int(std::clamp<qint64>(stage, 1, count));
}

QList<Json> Loop::runGateQuestions() const {
    QList<Json> out;
    const QList<Json> pending = runPendingQuestions();
    // Walked from the back, so the question stored last comes first, the reverse of
    // runPendingQuestions.
    for (auto it = pending.crbegin(); it != pending.crend(); ++it)
        if (!runFormOf(*it, "needs_event_id").trimmed().isEmpty()) out << *it;
    return out;
}

// A run with status needs_input isn't active; callers that want both, such as
// isOverdueForDisplayAt, test for each.
bool Loop::runActive() const {
    const CardRun::Status s = run.statusWord();
    return s == CardRun::Status::queued || s == CardRun::Status::running || s == CardRun::Status::waitingForEditor
           || s == CardRun::Status::waitingForDesktop;
}

// There must be something to resume with. The stored kind then decides, and the fixed detail text
// is looked at when no kind is stored.
bool Loop::runHasEditorResultsReady() const {
    if (runResumeWith().isEmpty()) return false;
    const QString kind = runResumeKind();
    return kind == QLatin1String("editor_results")
           || (kind.isEmpty() && runDetail() == QLatin1String("Editor results ready for the primary agent"));
}

// Goes through runAgentId, so the card's assignee counts when the run names no agent.
bool Loop::runOwnedByEditor() const {
    const QString agent = runAgentId().value_or(QString());
    return agent == QLatin1String("board") || agent == QLatin1String("image") || agent == QLatin1String("studio")
           || agent == QLatin1String("music");
}

// Holds while the card is open. The attention and problem checks use it to leave out runs that
// were ended on purpose.
bool Loop::runStoppedByPerson() const {
    const CardRun::Status s = run.statusWord();
    return (s == CardRun::Status::stopped || s == CardRun::Status::cancelled) && isOpen();
}

bool Loop::runMcpDriven() const { return run.string("driver") == QLatin1String("mcp"); }

// Needs a driven run, one of four reasons and at least two pending questions; a single question is
// not enough.
bool Loop::runDeadMcpHead() const {
    if (!runMcpDriven()) return false;
    const QString reason = run.form("needs_reason");
    return (reason == QLatin1String("failure") || reason == QLatin1String("interrupted")
            || reason == QLatin1String("unclaimed") || reason == QLatin1String("editor_stranded"))
           && runPendingQuestions().size() >= 2;
}

namespace {

// Strictly older: an age of exactly the given seconds isn't enough. A missing time is not old, so
// callers that see it otherwise must test for it themselves.
bool loopOlderThan(const Loop::Time &t, platform::Timestamp now, std::int64_t seconds) {
    return t && now.micros() - t->micros() > seconds * 1'000'000;
}

} // namespace

bool Loop::runIsStale(platform::Timestamp now) const {
    if (run.statusWord() != CardRun::Status::running) return false;
    const Time beat = runBeatAt();
    // The card's creation stands in when the run has no time of its own. Without that either, the
    // run is not stale.
    return loopOlderThan(beat ? beat : createdAt, now, StaleRunSeconds);
}

// The order matters: an interrupted run also needs input, so it must be recognised before the next
// check returns false for a run that is waiting for an answer.
bool Loop::runStalled(platform::Timestamp now) const {
    if (runWasInterrupted()) return true;
    if (runNeedsInput()) return false;
    if (runIsStale(now)) return true;
    // A run waiting for an editor has its own limit. If the editor in turn waits for the user,
    // silence is expected and doesn't count as stalling.
    if (run.statusWord() != CardRun::Status::waitingForEditor || run.phaseWord() == CardRun::Phase::waitingForUser)
        return false;
    const Time beat = runBeatAt();
    return loopOlderThan(beat ? beat : createdAt, now, StalledEditorSeconds);
}

bool Loop::runRetryAhead(platform::Timestamp now) const {
    const Time at = run.isoTime("retry_at");
    return at && *at > now;
}

// Counts stalled runs, and failed ones even if a retry is planned. runIsProblem differs on both
// points.
bool Loop::runNeedsAttention(platform::Timestamp now) const {
    if (!isOpen() || runStoppedByPerson()) return false;
    const CardRun::Status s = run.statusWord();
    return s == CardRun::Status::failed || runStalled(now) || s == CardRun::Status::abandoned;
}

// Silence alone is no problem here. A failed or abandoned run counts unless a retry lies ahead,
// since the work then goes on without the person.
bool Loop::runIsProblem(platform::Timestamp now) const {
    if (!isOpen() || runStoppedByPerson()) return false;
    const CardRun::Status s = run.statusWord();
    return runWasInterrupted() || runWaitsForEditorWindow()
           || ((s == CardRun::Status::failed || s == CardRun::Status::abandoned) && !runRetryAhead(now));
}

bool Loop::runWaitsOnYou(platform::Timestamp now) const { return (runNeedsDecision() && isOpen()) || runIsProblem(now); }

bool Loop::runMcpQuietAt(platform::Timestamp now) const {
    if (!isOpen() || run.statusWord() != CardRun::Status::running || !runMcpDriven()) return false;
    const Time beat = runBeatAt();
    // A missing beat counts as quiet. It is tested separately because loopOlderThan returns false
    // for a missing time.
    return !beat || loopOlderThan(beat, now, QuietMcpSeconds);
}

// A failed run whose retry is still ahead is shown as working. Once retry_at is reached, this ends
// and runIsProblem can take over.
bool Loop::runWorkingAt(platform::Timestamp now) const {
    if (runWorking() && !runMcpQuietAt(now)) return true;
    return isOpen() && !runStoppedByPerson() && runFailed() && runRetryAhead(now);
}

// MCP-driven runs are left out: runMcpQuietAt judges their silence by a separate limit.
bool Loop::runPausedAt(platform::Timestamp now) const {
    return isOpen() && runWorking() && !runMcpDriven() && !runNeedsInput() && !runStoppedByPerson() && runStalled(now);
}

// An overdue card isn't shown as such while its run is going on or waiting for an answer.
bool Loop::isOverdueForDisplayAt(platform::Timestamp now) const {
    return isOverdueAt(now) && !runActive() && !runNeedsInput();
}

// ---- LoopDocCache ----

LoopPtr LoopDocCache::build(const QString &id, const std::function<Json()> &map) {
    const Json data = map();
    // A document marked invalid is left out without a log line, and before its fields are read, so
    // a wrong type in it isn't reported either.
    if (const Json *invalid = json::member(data, "invalid_at"); invalid && !invalid->is_null()) return nullptr;
    try {
        auto card = std::make_shared<const Loop>(Loop::fromFirestore(id, data));
        // A good reading clears the earlier report, so if the document breaks again later, that is
        // logged again. Until then a bad document is logged once, not on each reading.
        _reportedBad.remove(id);
        return card;
    } catch (const LoopTypeError &e) {
        // One bad document must not blank the board: leave it out and say which.
        if (!_reportedBad.contains(id)) {
            _reportedBad.insert(id);
            qDebug().noquote() << QStringLiteral("[loops] skipped card %1: %2").arg(id, QString::fromUtf8(e.what()));
        }
        return nullptr;
    }
}

QList<LoopPtr> LoopDocCache::readSnapshot(const platform::cloud::QuerySnapshot &snapshot) {
    // Collects the ids of added and modified documents, which read receives along with the full
    // list. Removed ones are left out, as they have nothing to read.
    QSet<QString> changed;
    for (const auto &change : snapshot.docChanges())
        if (change.type != platform::cloud::DocumentChange::Type::Removed) changed.insert(change.document.id());
    using Doc = platform::cloud::DocumentSnapshot;
    // The conversion to JSON is passed as a function and runs when read calls it, so a document it
    // doesn't ask for costs no conversion.
    return read<Doc>(snapshot.docs(), changed, [](const Doc &d) { return d.id(); },
                     [](const Doc &d) { return platform::cloud::toJson(d.data()); });
}

} // namespace qh
