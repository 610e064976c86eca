/*
 * Converts cards between stored JSON documents and Loop values, and answers questions that depend
 * on their fields alone. Reading goes through small helpers in two manners: strict ones throw
 * LoopTypeError on a value of the wrong type, lenient ones treat it as absent. LoopDocCache::build
 * catches that error, so a malformed document costs one card and not the whole snapshot.
 * toFirestore writes a subset of the fields back and stamps the time of writing. sameContent
 * compares two cards field by field, so a field added to Loop has to be considered in reading,
 * writing and comparing.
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

// Ends the reading of the whole document. The key goes into the message, which LoopDocCache::build
// writes to the log.
[[noreturn]] void loopWrongType(const char *key, const char *kind) {
    throw LoopTypeError(std::string("\"") + key + "\" is not " + kind);
}

// Null and absent read the same: the key's default.
const Json *loopValue(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// The fallback stands in only for an absent or null value; a stored empty string stays empty.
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
    // Clamped before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
    // number.
    return int(std::clamp<qint64>(*n, INT_MIN, INT_MAX));
}

// The strict reading of a map: null or absent gives a null pointer, any other type throws. The
// pointer refers into `map` and lives no longer than it.
const Json *loopObject(const Json &map, const char *key) {
    const Json *v = loopValue(map, key);
    if (v && !v->is_object()) loopWrongType(key, "a map");
    return v;
}

// The lenient counterpart of loopObject: a value that is not a map reads as absent and the card is
// kept.
std::optional<Json> loopMapCopy(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || !v->is_object()) return std::nullopt;
    return *v;
}

// Anything but an array gives an empty list, and null or blank elements are left out, so positions
// may differ from the stored list.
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
        // A step stored as plain text becomes an open one: "Buy film" turns into {"text": "Buy
        // film", "done": false}.
        if (element.is_string()) {
            const QString t = json::string(&element).trimmed();
            if (!t.isEmpty()) out << Json{{"text", toStd(t)}, {"done", false}};
        } else if (element.is_object()) {
            const QString t = json::text(json::present(element, "text")).trimmed();
            if (t.isEmpty()) continue;
            // The map is copied whole so that its other keys survive; only "text" and "done" are
            // brought to one form.
            Json step = element;
            step["text"] = toStd(t);
            step["done"] = json::isTrue(element, "done");
            out << std::move(step);
        }
    }
    return out;
}

} // namespace

Loop::Time Loop::_ts(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    // Two stored forms are accepted: a map holding whole microseconds under "__timestamp", and an
    // ISO text. Everything else reads as no time and does not throw.
    if (const Json *micros = json::member(*value, "__timestamp"); micros && micros->is_number_integer())
        return platform::Timestamp::fromMicros(micros->get<std::int64_t>());
    if (value->is_string()) {
        const QString t = json::string(value);
        if (t.isEmpty()) return std::nullopt;
        return platform::text::parseIso(t.trimmed());
    }
    return std::nullopt;
}

// Blank text counts as none, so a set value is never empty. A value that is not text still throws,
// through loopText.
std::optional<QString> Loop::optionalText(const Json &map, const char *key) {
    const QString t = loopText(map, key).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

Loop Loop::fromFirestore(const QString &documentId, const Json &data) {
    static const Json empty = Json::object();
    // A document that is not a map reads as an empty one and yields a card of defaults.
    const Json &doc = data.is_object() ? data : empty;
    Loop loop;
    const QString storedId = loopText(doc, "id");
    // An id inside the document wins over the document's own name.
    loop.id = storedId.isEmpty() ? documentId : storedId;
    loop.text = loopText(doc, "text");
    loop.context = CardContext::read({doc});
    loop.kind = loopText(doc, "kind", QStringLiteral("reflect"));
    loop.note = loopText(doc, "note");
    loop.state = loopText(doc, "state", QStringLiteral("committed"));
    loop.origin = loopText(doc, "origin", QStringLiteral("manual"));
    // All times go through _ts, so an unreadable one leaves its field empty and does not cost the
    // card.
    loop.dueAt = _ts(json::member(doc, "due_at"));
    loop.nextFireAt = _ts(json::member(doc, "next_fire_at"));
    loop.hasTime = loopFlag(doc, "has_time");
    if (const Json *repeat = loopObject(doc, "repeat")) {
        loop.repeatFreq = loopText(*repeat, "freq", QStringLiteral("none"));
        // A weekday that is not a number rejects the whole card, while a number that truncatedInt
        // cannot turn into an integer is stored as 0.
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
    // place, help, source, trigger and ask are dropped when they are not maps. agent_task and run
    // below are strict, and a wrong type there rejects the card.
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

std::optional<QString> Loop::approvalKind() const {
    if (!sourceRef) return std::nullopt;
    // The colon is part of the match, so "idea:7" is an idea and "ideas:7" is no approval at all.
    for (const char *kind : {"idea", "draft", "intr", "story", "gate", "question"})
        if (sourceRef->startsWith(QLatin1String(kind) + QLatin1Char(':'))) return QString::fromLatin1(kind);
    return std::nullopt;
}

std::optional<QString> Loop::approvalEventId() const {
    const std::optional<QString> kind = approvalKind();
    if (!kind) return std::nullopt;
    // sourceRef is set here, as approvalKind found a kind in it. Skipping the kind and its colon
    // turns "gate: 42" into "42", and a bare "gate:" gives none.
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

// ---- document writing and comparing ----

namespace {

// An unset time is written as null and not left out, so the key is present either way where this
// is used without a check.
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
    // Read once, so that a card without a creation time gets the same created_at and updated_at.
    const platform::Timestamp now = platform::now();
    Json doc = Json::object();
    doc["id"] = toStd(id);
    doc["text"] = toStd(text);
    // An empty context is left out. From here on, keys assigned without a condition appear in
    // every document, with null for an unset optional, while those behind a check are absent when
    // unset.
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
    if (sourceRef) doc["source_ref"] = toStd(*sourceRef);
    doc["sort_order"] = loopOptJson(sortOrder);
    doc["created_at"] = loopTimeJson(createdAt ? createdAt : Time(now));
    // The time of writing is used, not the card's updatedAt, so two calls on an unchanged card can
    // give different documents.
    doc["updated_at"] = loopTimeJson(now);
    if (restoredAt) doc["restored_at"] = loopTimeJson(restoredAt);
    if (assignee) doc["assignee"] = toStd(*assignee);
    if (avatarId) doc["avatar_id"] = toStd(*avatarId);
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

// An unset change keeps the present value, whereas a change to an empty text is set and replaces
// it. The original card is left as it is.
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

bool Loop::deepEquals(const Json &a, const Json &b) {
    if (&a == &b) return true;
    // Numbers are compared by value whatever their JSON type, so 1 and 1.0 are equal at any depth.
    // Very large integers can lose precision as doubles.
    if (loopJsonNumber(a) && loopJsonNumber(b)) return a.get<double>() == b.get<double>();
    if (a.is_object() && b.is_object()) {
        // With equal sizes, finding each key of `a` in `b` is enough to prove that both have the
        // same keys.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !deepEquals(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        // Order counts in arrays: [1, 2] differs from [2, 1].
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!deepEquals(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

namespace {

bool loopSameJson(const std::optional<Json> &a, const std::optional<Json> &b) {
    // Two absent values are equal, but an absent one differs from an empty map.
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

bool Loop::sameContent(const Loop &o) const {
    if (this == &o) return true;
    // The plain fields are compared first, so the nested maps are walked only when these all
    // agree. updatedAt is among them: a card that was merely written again counts as changed.
    if (id != o.id || text != o.text || kind != o.kind || note != o.note || state != o.state || origin != o.origin
        || dueAt != o.dueAt || nextFireAt != o.nextFireAt || restoredAt != o.restoredAt || hasTime != o.hasTime
        || repeatFreq != o.repeatFreq || repeatDay != o.repeatDay || effortMin != o.effortMin || sourceRef != o.sourceRef
        || conversationId != o.conversationId || sortOrder != o.sortOrder || createdAt != o.createdAt
        || updatedAt != o.updatedAt || lastFiredAt != o.lastFiredAt || closedAt != o.closedAt || lastDoneAt != o.lastDoneAt
        || lastDoneSource != o.lastDoneSource || columnId != o.columnId || assignee != o.assignee || avatarId != o.avatarId
        || system != o.system || mediaType != o.mediaType || filed != o.filed || seriesLoopId != o.seriesLoopId)
        return false;
    // The JSON fields go through deepEquals, so a number that comes back as 1.0 where it was 1
    // does not make the card look different.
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
    const auto it = hints.constFind(k);
    // A kind outside the table, such as one read from a document, has no hint.
    if (it == hints.constEnd()) return std::nullopt;
    return *it;
}

// ---- calendar readings ----

QString Loop::journalEntryId() const {
    if (!sourceRef) return {};
    // Only the part between the first two colons is the entry: "move:abc:2" gives "abc". For
    // "journal:" everything after the prefix is kept, so "journal:abc:2" gives "abc:2".
    if (sourceRef->startsWith(QLatin1String("move:"))) return sourceRef->split(u':').value(1).trimmed();
    if (sourceRef->startsWith(QLatin1String("journal:"))) return sourceRef->mid(8).trimmed();
    return {};
}

int Loop::dayKey(platform::Timestamp t) {
    const QDate d = platform::localTime(t).date();
    // Packs the local date into one number that sorts like the date: 7 March 2025 becomes
    // 20250307. Differences between keys are not numbers of days.
    return d.year() * 10000 + d.month() * 100 + d.day();
}

bool Loop::isOverdueAt(platform::Timestamp now) const {
    // A card without a due time, one that is not open, and a mere proposal are never overdue.
    if (!dueAt || !isOpen() || isProposed()) return false;
    if (hasTime) return *dueAt < now;
    // Without a time of day the whole local day is allowed: a card due on 7 March is not overdue
    // at 23:59 that day, but is from midnight on.
    return dayKey(*dueAt) < dayKey(now);
}

bool Loop::isOverdue() const { return isOverdueAt(platform::now()); }

// ---- LoopDocCache ----

LoopPtr LoopDocCache::build(const QString &id, const std::function<Json()> &map) {
    const Json data = map();
    // A document marked with a non-null invalid_at is left out before any parsing, and without a
    // log line.
    if (const Json *invalid = json::member(data, "invalid_at"); invalid && !invalid->is_null()) return nullptr;
    try {
        auto card = std::make_shared<const Loop>(Loop::fromFirestore(id, data));
        // Forgetting the id after a good read means that a later failure of the same document is
        // logged again. Without it, only the first failure would ever be.
        _reportedBad.remove(id);
        return card;
    } catch (const LoopTypeError &e) {
        // One bad document must not blank the board: leave it out and say which.
        if (!_reportedBad.contains(id)) {
            // Remembered so that repeated reads of the same bad document do not fill the log.
            _reportedBad.insert(id);
            qDebug().noquote() << QStringLiteral("[loops] skipped card %1: %2").arg(id, QString::fromUtf8(e.what()));
        }
        return nullptr;
    }
}

QList<LoopPtr> LoopDocCache::readSnapshot(const platform::cloud::QuerySnapshot &snapshot) {
    QSet<QString> changed;
    // Removed documents are left out of the set, since they have no card to build.
    for (const auto &change : snapshot.docChanges())
        if (change.type != platform::cloud::DocumentChange::Type::Removed) changed.insert(change.document.id());
    using Doc = platform::cloud::DocumentSnapshot;
    // The conversion to JSON is handed over as a function, so it runs only for the documents on
    // which read calls it.
    return read<Doc>(snapshot.docs(), changed, [](const Doc &d) { return d.id(); },
                     [](const Doc &d) { return platform::cloud::toJson(d.data()); });
}

} // namespace qh
