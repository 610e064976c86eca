/*
 * Turns the stored JSON of a loop's run into the answers the board needs: whether the work waits
 * on a person, is active, has stalled or has failed. The CardRun readers fetch a key on first use
 * and keep the result in a memo, which nothing here clears, so the JSON must not change once it
 * has been read. Above them, runNeedsInput decides whether a person is awaited, and
 * runWasInterrupted then splits plain pauses from real decisions. The checks that depend on time
 * take now from the caller, so one pass can judge its cards against the same instant.
 */
#include "services/loops/model/loop.h"
#include "services/loops/model/activity_contract_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <QVarLengthArray>
#include <utility>
#include <QDebug>
#include "services/loops/model/card_context.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/time/local_time.h"

namespace qh {

namespace {

// A run text: absent and any other type read as empty, so one bad value written by an
// older server cannot take the whole board down.
QString runTextOf(const Json &run, const char *key) { return json::string(run, key).trimmed(); }

// The text form of a run value; empty when absent.
QString runFormOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    return json::text(v);
}

// Maps the button at index to the answer it sends. A values list as long as the options decides
// alone: an unknown word there gives nullopt instead of falling back on the position.
std::optional<QString> optionValueAt(const Json *values, int index, qsizetype count) {
    if (index < 0 || index >= count) return std::nullopt;
    if (values && values->is_array() && qsizetype(values->size()) == count) {
        const QString v = json::text(&(*values)[size_t(index)]);
        if (v == QLatin1String("once") || v == QLatin1String("run") || v == QLatin1String("no")) return v;
        return std::nullopt;
    }
    // Without a matching list the position decides. Three options read once, run, no; two read
    // once, no. Any other count has no agreed meaning and gives nullopt.
    if (count != 2 && count != 3) return std::nullopt;
    if (index == count - 1) return QStringLiteral("no");
    if (index == 0) return QStringLiteral("once");
    return QStringLiteral("run");
}

} // namespace

// ---- CardRun ----

struct CardRun::Read {
    // The kind is part of the memo key because one key can read differently by kind: a question_id
    // stored as the number 5 is empty as textKind but "5" as formKind.
    enum Kind { textKind, formKind, stringKind, timeKind, isoKind };
    struct Entry {
        // Only the pointer is kept, so the key must outlive the memo. String literals do; the
        // buffer of a temporary string would not.
        const char *key;
        Kind kind;
        QString text;
        Time time;
    };
    // Growing past 24 entries moves them, so a pointer from find holds only until the next
    // push_back. That is why text() returns a copy, while status, phase and asked have slots of
    // their own and can be returned by reference.
    QVarLengthArray<Entry, 24> entries;
    std::optional<QStringList> asked;
    std::optional<QString> status;
    std::optional<QString> phase;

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

// Builds the memo on first use, even from const readers. There is no lock, so readers of the same
// run must not overlap on different threads.
CardRun::Read &CardRun::read() const {
    if (!_read) _read = std::make_shared<Read>();
    return *_read;
}

// A missing run or one that is not an object reads as a shared empty object, so every reader above
// can look up keys without testing for a run first. The static keeps the returned reference valid.
const Json &CardRun::map() const {
    static const Json empty = Json::object();
    return _map && _map->is_object() ? *_map : empty;
}

QString CardRun::text(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::textKind)) return e->text;
    QString t = runTextOf(map(), key);
    // Empty results are stored too, so an absent key is looked up in the JSON once and not on
    // every call.
    r.entries.push_back({key, Read::textKind, t, std::nullopt});
    return t;
}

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
    // Both words are set together from the trimmed texts. Empty gives none and an unlisted text
    // gives other; "done" is not in the table, so runDeclined has to compare the text itself.
    const QString &s = status();
    const QString &p = phase();
    _phase = std::uint8_t(p.isEmpty()                                ? Phase::none
                          : p == QLatin1String("waiting_for_user") ? Phase::waitingForUser
                                                                    : Phase::other);
    _status = std::uint8_t(s.isEmpty() ? Status::none : words.value(s, Status::other));
}

QString CardRun::form(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::formKind)) return e->text;
    QString t = runFormOf(map(), key);
    r.entries.push_back({key, Read::formKind, t, std::nullopt});
    return t;
}

QString CardRun::string(const char *key) const {
    Read &r = read();
    if (const Read::Entry *e = r.find(key, Read::stringKind)) return e->text;
    const Json *v = json::member(map(), key);
    // Unlike text(), this keeps surrounding blanks, so a driver stored as " mcp" does not equal
    // "mcp" in runMcpDriven.
    QString t = v && v->is_string() ? json::string(v) : QString();
    r.entries.push_back({key, Read::stringKind, t, std::nullopt});
    return t;
}

// Accepts only a string holding an ISO time; a number or an object gives nullopt. time() leaves
// the choice of accepted forms to Loop::_ts instead.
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

const QStringList &CardRun::askedOptions() const {
    Read &r = read();
    if (!r.asked) {
        QStringList out;
        if (const Json *list = json::array(json::member(map(), "asked_options")))
            for (const Json &element : *list) {
                // Nulls and blank texts are dropped, so the size of this list can be smaller than
                // that of the stored one.
                const QString t = element.is_null() ? QString() : json::text(&element).trimmed();
                if (!t.isEmpty()) out << t;
            }
        r.asked = std::move(out);
    }
    return *r.asked;
}

// ---- run readings ----

const Json &Loop::runMap() const { return run.map(); }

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

bool Loop::runNeedsInput() const {
    // A run held on a computer's ask waits on the person whatever its stored status says.
    if (runHasComputerAsk()) return true;
    // A needs_input status counts only with no phase or with waiting_for_user. Any other phase
    // means the person is not being waited for, even though the status still says so.
    if (run.statusWord() != CardRun::Status::needsInput) return false;
    const CardRun::Phase phase = run.phaseWord();
    return phase == CardRun::Phase::none || phase == CardRun::Phase::waitingForUser;
}

bool Loop::runWasInterrupted() const {
    if (!runNeedsInput()) return false;
    const QString needs = runNeeds();
    // These two stock sentences count as a pause only when nothing is attached that could be
    // answered. With options present, the "continue" sentence drops through to needs_kind and the
    // opening word below, and may still be a decision.
    if ((needs == QStringLiteral("Stopped — pick it up when you like")
         || needs == QStringLiteral("Say \"continue\" to resume this work."))
        && runNeedsEventId().isEmpty() && runNeedsApprovalId().isEmpty() && runAskedOptions().isEmpty()
        && !approvalEventId())
        return true;
    const QString needsKind = run.text("needs_kind");
    // A stored needs_kind is final. An approval whose text happens to begin with "Paused" stays a
    // decision; the opening word is consulted only when no kind was stored.
    if (!needsKind.isEmpty()) return needsKind == QLatin1String("interrupted");
    const QString lower = needs.toLower();
    return lower.startsWith(QLatin1String("interrupted")) || lower.startsWith(QLatin1String("stopped"))
           || lower.startsWith(QLatin1String("paused"));
}

bool Loop::runNeedsDecision() const { return runNeedsInput() && !runWasInterrupted(); }

bool Loop::runHasAnswerableApproval() const {
    return runNeedsInput() && run.text("needs_kind") == QLatin1String("approval")
           && !runAskedOptions().isEmpty() && !runNeedsEventId().isEmpty();
}

// Covers runs whose phase waits for the user while the status is still queued, running or waiting
// for the editor. runNeedsInput looks for needs_input and misses these, so runIsProblem asks here
// as well.
bool Loop::runWaitsForEditorWindow() const {
    if (run.phaseWord() != CardRun::Phase::waitingForUser) return false;
    const CardRun::Status status = run.statusWord();
    return status == CardRun::Status::waitingForEditor || status == CardRun::Status::queued
           || status == CardRun::Status::running;
}

bool Loop::runAsksContinueHere() const {
    if (!runNeedsDecision() || run.form("needs_reason") != QLatin1String("interrupted")) return false;
    const QStringList options = runAskedOptions();
    return !options.isEmpty()
           && (options.first() == carryOnAnswer() || options.first() == QLatin1String("Continue here"));
}

// Gives the open questions in stored order. A non-empty pending_questions list is used alone, even
// if none of its entries qualify; otherwise the run's own question_id and needs form a single
// question.
QList<Json> Loop::runPendingQuestions() const {
    QList<Json> out;
    if (!runNeedsInput()) return out;
    const Json &r = runMap();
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
        // The whole run is copied, so fields such as asked_at, needs_event_id and answer_values
        // travel along, and askedAtOf, gateLapsedAt and gateValueAt work on this question as on a
        // listed one.
        Json q = r;
        q["question_id"] = toStd(questionId);
        q["needs"] = toStd(needs);
        out << std::move(q);
    }
    return out;
}

bool Loop::runHasComputerAsk() const { return !run.text("computer_ask").trimmed().isEmpty(); }

// Takes the latest known ask time, so a new question restarts the wait. Without any, it falls back
// on the update and notification times, and at last on the card's creation.
Loop::Time Loop::runWaitingSince() const {
    QList<platform::Timestamp> times;
    if (Time t = run.time("asked_at")) times << *t;
    if (Time t = run.time("computer_ask_at")) times << *t;
    const QList<Json> pending = runPendingQuestions();
    for (const Json &q : pending)
        if (Time t = askedAtOf(q)) times << *t;
    // When several questions wait and the last has no time of its own, the run's last update
    // stands in for it; otherwise the older questions alone would set the wait.
    if (pending.size() >= 2 && !askedAtOf(pending.last()))
        if (Time t = runUpdatedAt()) times << *t;
    if (!times.isEmpty()) return *std::max_element(times.begin(), times.end());

    const QString questionId = run.form("question_id").trimmed();
    Time notified;
    // The notification time counts only if it was sent for the question now open; one left over
    // from an earlier question would make the wait look too long.
    if (!questionId.isEmpty() && questionId == run.form("notification_attempt_question_id").trimmed())
        notified = run.time("notification_attempt_at");
    const Time updated = runUpdatedAt();
    // An update can come after the ask and push the time forward, so the earlier of the two is
    // taken.
    if (updated && notified) return std::min(*updated, *notified);
    if (updated) return updated;
    if (notified) return notified;
    return createdAt;
}

bool Loop::runApprovalLapsedAt(platform::Timestamp now) const {
    if (!runHasAnswerableApproval()) return false;
    Time asked = run.time("asked_at");
    if (!asked) asked = runWaitingSince();
    // The limit is inclusive: an approval asked exactly AskLapseSeconds ago has lapsed. Timestamps
    // are in microseconds, hence the factor of a million.
    return asked && now.micros() >= asked->micros() + AskLapseSeconds * 1'000'000;
}

std::optional<QString> Loop::approvalValueAt(int index) const {
    return optionValueAt(json::member(runMap(), "answer_values"), index, runAskedOptions().size());
}

Loop::Time Loop::askedAtOf(const Json &question) { return _ts(json::member(question, "asked_at")); }

bool Loop::gateLapsedAt(const Json &question, platform::Timestamp now) {
    if (runFormOf(question, "needs_event_id").trimmed().isEmpty()) return false;
    const Time asked = askedAtOf(question);
    return asked && now.micros() >= asked->micros() + AskLapseSeconds * 1'000'000;
}

// The count comes from the raw option list, blanks included, so index must be a position in that
// stored list. approvalValueAt counts the filtered list of runAskedOptions instead.
std::optional<QString> Loop::gateValueAt(const Json &question, int index) {
    const Json *options = json::array(json::member(question, "asked_options"));
    if (!options) return std::nullopt;
    return optionValueAt(json::member(question, "answer_values"), index, qsizetype(options->size()));
}

// The wording comes from the registered contract, with a fixed English text when there is no
// contract or it has no such word. runAsksContinueHere compares the first option with this result,
// so both sides must use the same source.
QString Loop::carryOnAnswer() {
    const auto contract = ActivityContractReader::registered();
    const QString word = contract ? contract->deviceWord(QStringLiteral("carryOn")) : QString();
    return word.isEmpty() ? QStringLiteral("Carry on") : word;
}

Json Loop::displayContext() const {
    Json facts = Json::object();
    facts["origin"] = origin.toStdString();
    // An absent avatar is passed as an explicit null, so the key is present in the facts either
    // way.
    facts["avatar_id"] = avatarId ? Json(avatarId->toStdString()) : Json();
    static const Json none;
    return CardContext::readCard(context, facts, run ? *run : none, agentTask ? *agentTask : none);
}

// Reads the raw list rather than runPendingQuestions, so an entry without a question_id or needs
// text still gives its event id.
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

// Falls back on the card's assignee, so runOwnedByEditor can be true for a run that names no
// agent.
std::optional<QString> Loop::runAgentId() const {
    const QString s = run.text("agent_id");
    if (!s.isEmpty()) return s;
    return assignee;
}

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
    // A client key that is present wins over mcp_client even if its text is empty. After that,
    // only a mention of codex, or a card text opening with "work from codex", changes the default
    // answer.
    const QString client = (json::member(r, "client") ? run.form("client") : run.form("mcp_client")).toLower();
    if (client.contains(QLatin1String("codex")) || text.toLower().startsWith(QLatin1String("work from codex")))
        return QStringLiteral("Codex");
    return QStringLiteral("Claude");
}

Loop::Time Loop::runQueuedAt() const { return run.time("queued_at"); }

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
    // Clamped to the 0 to 1 range, so a stored 1.4 reads as 1.0. A progress that is not a number
    // stays unknown instead of becoming 0.
    return std::clamp(v->get<double>(), 0.0, 1.0);
}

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
        // A null stage is kept as the word "null" and still counts toward the upper limit in
        // runStage; blank stages are dropped.
        const QString t = (element.is_null() ? QStringLiteral("null") : json::text(&element)).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

int Loop::runStage() const { return runStageAmong(runStages().size()); }

int Loop::runStageAmong(qsizetype count) const {
    // With no stages there is no valid range: std::clamp needs its lower bound not above the upper
    // one, and 1 to 0 would break that.
    if (count == 0) return 0;
    const Json *v = json::member(runMap(), "stage");
    qint64 stage = 1;
    if (v && v->is_number()) stage = json::truncatedInt(v->get<double>()).value_or(1);
    // Stages count from 1. Out of 4 stages, a stored 9 gives 4 and a stored 0 gives 1; a missing
    // or unusable value starts at 1.
    return int(std::clamp<qint64>(stage, 1, count));
}

// Walks backwards, so the question stored last comes first. Questions without an event id are left
// out.
QList<Json> Loop::runGateQuestions() const {
    QList<Json> out;
    const QList<Json> pending = runPendingQuestions();
    for (auto it = pending.crbegin(); it != pending.crend(); ++it)
        if (!runFormOf(*it, "needs_event_id").trimmed().isEmpty()) out << *it;
    return out;
}

bool Loop::runActive() const {
    const CardRun::Status s = run.statusWord();
    return s == CardRun::Status::queued || s == CardRun::Status::running || s == CardRun::Status::waitingForEditor
           || s == CardRun::Status::waitingForDesktop;
}

// A run with nothing in resume_with is never ready. If the kind is missing, the exact detail
// sentence stands in for it, so changing that wording would break the match.
bool Loop::runHasEditorResultsReady() const {
    if (runResumeWith().isEmpty()) return false;
    const QString kind = runResumeKind();
    return kind == QLatin1String("editor_results")
           || (kind.isEmpty() && runDetail() == QLatin1String("Editor results ready for the primary agent"));
}

bool Loop::runOwnedByEditor() const {
    const QString agent = runAgentId().value_or(QString());
    return agent == QLatin1String("board") || agent == QLatin1String("image") || agent == QLatin1String("studio")
           || agent == QLatin1String("music");
}

bool Loop::runStoppedByPerson() const {
    const CardRun::Status s = run.statusWord();
    return (s == CardRun::Status::stopped || s == CardRun::Status::cancelled) && isOpen();
}

bool Loop::runDeclined() const {
    return run.status() == QLatin1String("done") && json::isTrue(runMap(), "declined");
}

bool Loop::runMcpDriven() const { return run.string("driver") == QLatin1String("mcp"); }

bool Loop::runDeadMcpHead() const {
    if (!runMcpDriven()) return false;
    const QString reason = run.form("needs_reason");
    return (reason == QLatin1String("failure") || reason == QLatin1String("interrupted")
            || reason == QLatin1String("unclaimed") || reason == QLatin1String("editor_stranded"))
           && runPendingQuestions().size() >= 2;
}

namespace {

bool loopOlderThan(const Loop::Time &t, platform::Timestamp now, std::int64_t seconds) {
    // A missing time is not old, so callers must decide what no time means. The comparison is
    // strict: an age of exactly the limit does not count yet.
    return t && now.micros() - t->micros() > seconds * 1'000'000;
}

} // namespace

bool Loop::runIsStale(platform::Timestamp now) const {
    if (run.statusWord() != CardRun::Status::running) return false;
    const Time beat = runBeatAt();
    // The beat falls back from the update to the start and then the queue time; the card's
    // creation comes last, so a run that never reported can still go stale.
    return loopOlderThan(beat ? beat : createdAt, now, StaleRunSeconds);
}

bool Loop::runStalled(platform::Timestamp now) const {
    // This must come before the next test: an interrupted run also counts as needing input and
    // would otherwise be reported as not stalled.
    if (runWasInterrupted()) return true;
    if (runNeedsInput()) return false;
    if (runIsStale(now)) return true;
    // A running status has already been judged by runIsStale, so only a run waiting for the
    // editor, and not for the user, goes on to the editor's own limit.
    if (run.statusWord() != CardRun::Status::waitingForEditor || run.phaseWord() == CardRun::Phase::waitingForUser)
        return false;
    const Time beat = runBeatAt();
    return loopOlderThan(beat ? beat : createdAt, now, StalledEditorSeconds);
}

bool Loop::runRetryAhead(platform::Timestamp now) const {
    const Time at = run.isoTime("retry_at");
    return at && *at > now;
}

// Broader than runIsProblem: a silent run and a failed one with a retry still ahead both count
// here.
bool Loop::runNeedsAttention(platform::Timestamp now) const {
    if (!isOpen() || runStoppedByPerson()) return false;
    const CardRun::Status s = run.statusWord();
    return s == CardRun::Status::failed || runStalled(now) || s == CardRun::Status::abandoned;
}

bool Loop::runIsProblem(platform::Timestamp now) const {
    if (!isOpen() || runStoppedByPerson()) return false;
    const CardRun::Status s = run.statusWord();
    // A failure with a retry still ahead is not yet a problem, because runWorkingAt shows it as
    // work in progress until retry_at passes.
    return runWasInterrupted() || runWaitsForEditorWindow()
           || ((s == CardRun::Status::failed || s == CardRun::Status::abandoned) && !runRetryAhead(now));
}

bool Loop::runWaitsOnYou(platform::Timestamp now) const { return (runNeedsDecision() && isOpen()) || runIsProblem(now); }

bool Loop::runMcpQuietAt(platform::Timestamp now) const {
    if (!isOpen() || run.statusWord() != CardRun::Status::running || !runMcpDriven()) return false;
    const Time beat = runBeatAt();
    // No beat at all counts as quiet here, which loopOlderThan alone would answer with false.
    return !beat || loopOlderThan(beat, now, QuietMcpSeconds);
}

bool Loop::runWorkingAt(platform::Timestamp now) const {
    if (runWorking() && !runMcpQuietAt(now)) return true;
    return isOpen() && !runStoppedByPerson() && runFailed() && runRetryAhead(now);
}

bool Loop::runPausedAt(platform::Timestamp now) const {
    // Runs driven over MCP are left out, since runMcpQuietAt judges their silence by its own
    // limit.
    return isOpen() && runWorking() && !runMcpDriven() && !runNeedsInput() && !runStoppedByPerson() && runStalled(now);
}

bool Loop::isOverdueForDisplayAt(platform::Timestamp now) const {
    return isOverdueAt(now) && !runActive() && !runNeedsInput();
}

} // namespace qh
