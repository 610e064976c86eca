#include "features/loops/model/loop.h"
#include "features/loops/model/activity_contract_reader.h"

#include <algorithm>
#include <climits>
#include <utility>
#include "features/loops/model/card_context.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

[[noreturn]] void loopWrongType(const char *key, const char *kind) {
    throw LoopTypeError(std::string("\"") + key + "\" is not " + kind);
}

// Null and absent read the same: the key's default.
const Json *loopValue(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? v : nullptr;
}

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

std::optional<Json> loopMapCopy(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || !v->is_object()) return std::nullopt;
    return *v;
}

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
            Json step = element;
            step["text"] = toStd(t);
            step["done"] = json::isTrue(element, "done");
            out << std::move(step);
        }
    }
    return out;
}

// A run text that must be text: absent reads empty, another type fails.
QString runTextOf(const Json &run, const char *key) {
    return loopText(run, key).trimmed();
}

// The text form of a run value; empty when absent.
QString runFormOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    return json::text(v);
}

std::optional<QString> optionValueAt(const Json *values, int index, qsizetype count) {
    if (index < 0 || index >= count) return std::nullopt;
    if (values && values->is_array() && qsizetype(values->size()) == count) {
        const QString v = json::text(&(*values)[size_t(index)]);
        if (v == QLatin1String("once") || v == QLatin1String("run") || v == QLatin1String("no")) return v;
        return std::nullopt;
    }
    if (count != 2 && count != 3) return std::nullopt;
    if (index == count - 1) return QStringLiteral("no");
    if (index == 0) return QStringLiteral("once");
    return QStringLiteral("run");
}

} // namespace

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

std::optional<QString> Loop::optionalText(const Json &map, const char *key) {
    const QString t = loopText(map, key).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

Loop Loop::fromFirestore(const QString &documentId, const Json &data) {
    static const Json empty = Json::object();
    const Json &doc = data.is_object() ? data : empty;
    Loop loop;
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
    if (const Json *task = loopObject(doc, "agent_task")) loop.agentTask = *task;
    if (const Json *run = loopObject(doc, "run")) loop.run = *run;
    loop.seriesLoopId = optionalText(doc, "series_loop_id");
    return loop;
}

bool Loop::isOpen() const {
    return state == QLatin1String("proposed") || state == QLatin1String("committed") || state == QLatin1String("scheduled");
}

std::optional<QString> Loop::approvalKind() const {
    if (!sourceRef) return std::nullopt;
    for (const char *kind : {"idea", "draft", "intr", "story", "gate", "question"})
        if (sourceRef->startsWith(QLatin1String(kind) + QLatin1Char(':'))) return QString::fromLatin1(kind);
    return std::nullopt;
}

std::optional<QString> Loop::approvalEventId() const {
    const std::optional<QString> kind = approvalKind();
    if (!kind) return std::nullopt;
    const QString rest = sourceRef->mid(kind->size() + 1).trimmed();
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}

std::optional<QString> Loop::ideaEventId() const {
    if (!sourceRef || !sourceRef->startsWith(QLatin1String("idea:"))) return std::nullopt;
    const QString rest = sourceRef->mid(5).trimmed();
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}

const Json &Loop::runMap() const {
    static const Json empty = Json::object();
    return run && run->is_object() ? *run : empty;
}

std::optional<QString> Loop::runStatus() const {
    const QString s = json::string(runMap(), "status").trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QString Loop::runPhase() const { return runTextOf(runMap(), "phase"); }
QString Loop::runNeeds() const { return runTextOf(runMap(), "needs"); }
QString Loop::runNeedsEventId() const { return runTextOf(runMap(), "needs_event_id"); }
QString Loop::runNeedsApprovalId() const { return runTextOf(runMap(), "needs_approval_id"); }
QString Loop::runError() const { return runTextOf(runMap(), "error"); }
QString Loop::runDetail() const { return runTextOf(runMap(), "detail"); }

std::optional<QString> Loop::runConversationId() const {
    const QString s = json::string(runMap(), "conversation_id").trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QString Loop::runEditorUrl() const { return json::string(runMap(), "editor_url").trimmed(); }

Loop::Time Loop::runUpdatedAt() const { return _ts(json::member(runMap(), "updated_at")); }
Loop::Time Loop::runFinishedAt() const { return _ts(json::member(runMap(), "finished_at")); }

QStringList Loop::runAskedOptions() const {
    QStringList out;
    const Json *list = json::array(json::member(runMap(), "asked_options"));
    if (!list) return out;
    for (const Json &element : *list) {
        const QString t = element.is_null() ? QString() : json::text(&element).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

bool Loop::runNeedsInput() const {
    if (runStatus() != QLatin1String("needs_input")) return false;
    const QString phase = runPhase();
    return phase.isEmpty() || phase == QLatin1String("waiting_for_user");
}

bool Loop::runWasInterrupted() const {
    if (!runNeedsInput()) return false;
    const QString needs = runNeeds();
    if ((needs == QStringLiteral("Stopped — pick it up when you like")
         || needs == QStringLiteral("Say \"continue\" to resume this work."))
        && runNeedsEventId().isEmpty() && runNeedsApprovalId().isEmpty() && runAskedOptions().isEmpty()
        && !approvalEventId())
        return true;
    const QString needsKind = runTextOf(runMap(), "needs_kind");
    if (!needsKind.isEmpty()) return needsKind == QLatin1String("interrupted");
    const QString lower = needs.toLower();
    return lower.startsWith(QLatin1String("interrupted")) || lower.startsWith(QLatin1String("stopped"))
           || lower.startsWith(QLatin1String("paused"));
}

bool Loop::runNeedsDecision() const { return runNeedsInput() && !runWasInterrupted(); }

bool Loop::runHasAnswerableApproval() const {
    return runNeedsInput() && runTextOf(runMap(), "needs_kind") == QLatin1String("approval")
           && !runAskedOptions().isEmpty() && !runNeedsEventId().isEmpty();
}

bool Loop::runWaitsForEditorWindow() const {
    if (runPhase() != QLatin1String("waiting_for_user")) return false;
    const QString status = runStatus().value_or(QString());
    return status == QLatin1String("waiting_for_editor") || status == QLatin1String("queued")
           || status == QLatin1String("running");
}

bool Loop::runAsksContinueHere() const {
    if (!runNeedsDecision() || runFormOf(runMap(), "needs_reason") != QLatin1String("interrupted")) return false;
    const QStringList options = runAskedOptions();
    return !options.isEmpty()
           && (options.first() == carryOnAnswer() || options.first() == QLatin1String("Continue here"));
}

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
    const QString questionId = runFormOf(r, "question_id").trimmed();
    const QString needs = runNeeds();
    if (!questionId.isEmpty() && !needs.isEmpty()) {
        Json q = r;
        q["question_id"] = toStd(questionId);
        q["needs"] = toStd(needs);
        out << std::move(q);
    }
    return out;
}

Loop::Time Loop::runWaitingSince() const {
    const Json &r = runMap();
    QList<platform::Timestamp> times;
    if (Time t = _ts(json::member(r, "asked_at"))) times << *t;
    const QList<Json> pending = runPendingQuestions();
    for (const Json &q : pending)
        if (Time t = askedAtOf(q)) times << *t;
    if (pending.size() >= 2 && !askedAtOf(pending.last()))
        if (Time t = runUpdatedAt()) times << *t;
    if (!times.isEmpty()) return *std::max_element(times.begin(), times.end());

    const QString questionId = runFormOf(r, "question_id").trimmed();
    Time notified;
    if (!questionId.isEmpty() && questionId == runFormOf(r, "notification_attempt_question_id").trimmed())
        notified = _ts(json::member(r, "notification_attempt_at"));
    const Time updated = runUpdatedAt();
    if (updated && notified) return std::min(*updated, *notified);
    if (updated) return updated;
    if (notified) return notified;
    return createdAt;
}

bool Loop::runApprovalLapsedAt(platform::Timestamp now) const {
    if (!runHasAnswerableApproval()) return false;
    Time asked = _ts(json::member(runMap(), "asked_at"));
    if (!asked) asked = runWaitingSince();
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

std::optional<QString> Loop::gateValueAt(const Json &question, int index) {
    const Json *options = json::array(json::member(question, "asked_options"));
    if (!options) return std::nullopt;
    return optionValueAt(json::member(question, "answer_values"), index, qsizetype(options->size()));
}

QString Loop::carryOnAnswer() {
    const auto contract = ActivityContractReader::registered();
    const QString word = contract ? contract->deviceWord(QStringLiteral("carryOn")) : QString();
    return word.isEmpty() ? QStringLiteral("Carry on") : word;
}

Json Loop::displayContext() const {
    Json facts = Json::object();
    facts["origin"] = origin.toStdString();
    facts["avatar_id"] = avatarId ? Json(avatarId->toStdString()) : Json();
    facts["run"] = run ? *run : Json();
    facts["agent_task"] = agentTask ? *agentTask : Json();
    return CardContext::read({context, facts});
}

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

} // namespace qh
