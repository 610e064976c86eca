/*
 * Converts journal entries between JSON maps and typed records, and derives titles, move menus and
 * request data from them. Reading runs through small field helpers in which an absent or null key
 * gives no value and a wrong type mostly throws AnalysisFormatError with the key's name; a few
 * fields are read leniently and just stay unset. Writing mirrors this, with null for most absent
 * values. The derived texts build on each other: movesMenu() feeds pastMovesMarker(), and
 * isPendingTitleText() decides both the shown title and the pending state.
 */
#include "core/analysis.h"
#include "core/entry_order_key.h"

#include "platform/text/ecma_regex.h"
#include "platform/json_fields.h"
#include <cmath>
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include <algorithm>

namespace qh {

namespace {


// Never returns, so the code after a call may take the type as checked. For "tags" the message
// reads: "tags" is not a list of texts.
[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw AnalysisFormatError(QStringLiteral("\"%1\" is not %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)).toStdString());
}

QString str(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

std::optional<QString> optText(const Json &map, const char *key) {
    return json::strictString(json::present(map, key), [key] { wrongType(key, "text"); });
}

// The first key that is present and not null.
std::optional<QString> optText(const Json &map, const char *key, const char *alternative) {
    // The alternative is looked up only when the first key has no value. A first key of the wrong
    // type throws instead of falling back: {"next_move": 5, "nextMove": "walk"} is refused.
    return json::present(map, key) ? optText(map, key) : optText(map, alternative);
}

std::optional<QStringList> optTextList(const Json &map, const char *key) {
    const Json *v = json::present(map, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) wrongType(key, "a list");
    QStringList out;
    for (const Json &e : *v) {
        // One element that is not text fails the whole list; nothing is skipped.
        if (!e.is_string()) wrongType(key, "a list of texts");
        out << str(e);
    }
    return out;
}

bool flag(const Json &map, const char *key) {
    return json::strictBool(json::present(map, key), [key] { wrongType(key, "a boolean"); }).value_or(false);
}

// T needs a static fromJson(const Json &). An error thrown for one element leaves through here, so
// a single bad map fails the whole record.
template <typename T> std::optional<QList<T>> optMapList(const Json &map, const char *key) {
    const Json *v = json::present(map, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) wrongType(key, "a list");
    QList<T> out;
    for (const Json &e : *v) {
        if (!e.is_object()) wrongType(key, "a list of maps");
        out << T::fromJson(e);
    }
    return out;
}

Json text(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(nullptr); }

Json textList(const std::optional<QStringList> &list) {
    if (!list) return nullptr;
    Json out = Json::array();
    for (const QString &s : *list) out.push_back(s.toStdString());
    return out;
}

template <typename T> Json mapList(const std::optional<QList<T>> &list) {
    if (!list) return nullptr;
    Json out = Json::array();
    for (const T &e : *list) out.push_back(e.toJson());
    return out;
}

Json dateJson(const std::optional<EntryDate> &d) { return d ? Json(d->toIso().toStdString()) : Json(nullptr); }

// Takes several forms without failing: plain text, a map whose own "analysis" is text
// ({"analysis": "calm"} gives "calm"), and any other value, a map without that inner text
// included, as the text defaultText makes of it.
std::optional<QString> analysisText(const Json &map) {
    const Json *v = json::present(map, "analysis");
    if (!v) return std::nullopt;
    if (v->is_string()) return str(*v);
    if (v->is_object()) {
        const auto inner = v->find("analysis");
        if (inner != v->end() && inner->is_string()) return str(*inner);
    }
    return platform::text::defaultText(*v);
}

} // namespace

// Keys without a value keep the defaults of the struct: {"text": "walk"} becomes move "m1" of kind
// "reflect" with 15 minutes and status "open". A text field of another type still throws.
NextMoveOption NextMoveOption::fromJson(const Json &map) {
    NextMoveOption o;
    const Json *effort = json::present(map, "effort_min", "effortMin");
    if (const auto minutes = json::truncatedInt(effort)) o.effortMin = *minutes;
    if (auto v = optText(map, "id")) o.id = *v;
    if (auto v = optText(map, "text")) o.text = *v;
    if (auto v = optText(map, "kind")) o.kind = *v;
    if (auto v = optText(map, "status")) o.status = *v;
    o.listed = json::isTrue(map, "listed");
    // A blank "when" counts as absent, and toJson() then leaves the key out instead of writing
    // null.
    if (auto v = optText(map, "when"); v && !v->trimmed().isEmpty()) o.when = v->trimmed();
    return o;
}

Json NextMoveOption::toJson() const {
    Json out = {{"id", id.toStdString()},
                {"text", text.toStdString()},
                {"kind", kind.toStdString()},
                {"effort_min", effortMin},
                {"status", status.toStdString()},
                {"listed", listed}};
    if (when) out["when"] = when->toStdString();
    return out;
}

Chakra Chakra::fromJson(const Json &map) {
    Chakra c;
    c.name = optText(map, "name");
    c.attributes = optTextList(map, "attributes");
    // A score that is not a number is dropped, while an "engaged" that is not a boolean fails the
    // record.
    if (const Json *s = json::present(map, "score"); s && s->is_number()) c.score = s->get<double>();
    if (const Json *e = json::present(map, "engaged")) {
        if (!e->is_boolean()) wrongType("engaged", "a boolean");
        c.engaged = e->get<bool>();
    }
    c.explanation = optText(map, "explanation");
    return c;
}

Json Chakra::toJson() const {
    return {{"name", text(name)},
            {"attributes", textList(attributes)},
            {"score", score ? Json(*score) : Json(nullptr)},
            {"engaged", engaged ? Json(*engaged) : Json(nullptr)},
            {"explanation", text(explanation)}};
}

CharacterSuggestion CharacterSuggestion::fromJson(const Json &map) {
    // The values fill the members by position, so their order here must follow the declaration in
    // the struct. All three are QString options, so the compiler would not notice a swap.
    return {optText(map, "name"), optText(map, "description"), optText(map, "real_life_context")};
}

Json CharacterSuggestion::toJson() const {
    return {{"name", text(name)}, {"description", text(description)}, {"real_life_context", text(realLifeContext)}};
}

ScenarioSuggestion ScenarioSuggestion::fromJson(const Json &map) {
    return {optText(map, "name"), optText(map, "description"), optText(map, "practical_application")};
}

Json ScenarioSuggestion::toJson() const {
    return {{"name", text(name)}, {"description", text(description)}, {"practical_application", text(practicalApplication)}};
}

Analysis Analysis::fromJson(const Json &map) {
    if (!map.is_object()) throw AnalysisFormatError("a journal entry is not a map");
    Analysis a;
    a.characterName = optText(map, "characterName");
    a.creatorId = optText(map, "creatorId");
    a.id = optText(map, "id");
    if (const Json *d = json::present(map, "date")) {
        if (!d->is_string()) wrongType("date", "ISO-8601 text");
        a.date = EntryDate::parse(str(*d));
        // An absent date is accepted, an unreadable one fails the record; editedAt below is more
        // lenient and stays empty.
        if (!a.date) throw AnalysisFormatError(("Invalid date format: " + d->get<std::string>()));
    }
    a.title = optText(map, "title");
    a.entry = optText(map, "entry");
    a.analysis = analysisText(map);
    a.nextMove = optText(map, "next_move", "nextMove");
    a.nextMoveStatus = optText(map, "next_move_status", "nextMoveStatus");

    const Json *moves = json::present(map, "next_moves", "nextMoves");
    // Anything but a list is ignored here, and elements that are no map or have blank text are
    // skipped without counting towards MaxNextMoves. Of six moves with a blank second one, the
    // first, third, fourth and fifth are kept.
    if (moves && moves->is_array()) {
        QList<NextMoveOption> options;
        for (const Json &e : *moves) {
            if (!e.is_object()) continue;
            NextMoveOption o = NextMoveOption::fromJson(e);
            if (o.text.trimmed().isEmpty()) continue;
            options << o;
            if (options.size() == MaxNextMoves) break;
        }
        // When nothing usable was found the field stays absent, so it is written back as null and
        // not as an empty list.
        if (!options.isEmpty()) a.nextMoves = options;
    }

    a.chakras = optMapList<Chakra>(map, "chakras");
    a.characterSuggestions = optMapList<CharacterSuggestion>(map, "character_suggestions");
    a.scenarioSuggestions = optMapList<ScenarioSuggestion>(map, "scenario_suggestions");
    if (const Json *s = json::present(map, "selected")) {
        if (!s->is_array()) wrongType("selected", "a list");
        QList<std::int64_t> indices;
        for (const Json &e : *s) {
            // Numbers with a fraction part are refused, even 2.0, since the JSON type is tested
            // and not the value.
            if (!e.is_number_integer()) wrongType("selected", "a list of integers");
            indices << e.get<std::int64_t>();
        }
        a.selected = indices;
    }
    a.keywords = optTextList(map, "keywords");
    a.emotions = optTextList(map, "emotions");
    a.source = optText(map, "source");
    a.transcript = optText(map, "transcript");
    a.audio = optText(map, "audio");
    a.video = optText(map, "video");
    a.tags = optTextList(map, "tags");
    a.isHidden = flag(map, "isHidden");
    a.isError = flag(map, "isError");
    a.picture = optText(map, "picture");
    a.avatarName = optText(map, "avatar_name");
    a.avatarId = optText(map, "avatar_id");
    a.isPublished = flag(map, "isPublished");
    a.publicId = optText(map, "publicId");
    // Either key can set it; toJson() writes only "isEdited".
    a.isEdited = json::isTrue(map, "isEdited") || json::isTrue(map, "is_edited");
    const Json *edited = json::present(map, "edited_at", "editedAt");
    if (edited && edited->is_string()) {
        a.editedAt = EntryDate::parse(str(*edited));
    } else if (edited && edited->is_object() && edited->size() == 1) {
        // A cloud timestamp in its tagged JSON form.
        const Json *micros = json::member(*edited, "__timestamp");
        // The tag must be the map's single key and hold a whole number; otherwise editedAt stays
        // absent.
        if (micros && micros->is_number_integer())
            a.editedAt = EntryDate::utc(platform::Timestamp::fromMicros(micros->get<std::int64_t>()));
    }
    // Only an order among same-second entries: an unreadable one is left out, not a failed record.
    a.writtenAt = EntryOrderKey::writtenAt(map);
    return a;
}

Json Analysis::toJson() const {
    // An absent selection is written as [] and not as null, so after one round trip it is an empty
    // list.
    Json selectedList = Json::array();
    if (selected)
        for (std::int64_t i : *selected) selectedList.push_back(i);
    Json map = {{"characterName", text(characterName)},
            {"creatorId", text(creatorId)},
            {"id", text(id)},
            {"date", dateJson(date)},
            {"title", text(title)},
            {"entry", text(entry)},
            {"analysis", text(analysis)},
            {"next_move", text(nextMove)},
            {"next_move_status", text(nextMoveStatus)},
            {"next_moves", mapList(nextMoves)},
            {"chakras", mapList(chakras)},
            {"character_suggestions", mapList(characterSuggestions)},
            {"scenario_suggestions", mapList(scenarioSuggestions)},
            {"selected", selectedList},
            {"keywords", textList(keywords)},
            {"emotions", textList(emotions)},
            {"source", text(source)},
            {"transcript", text(transcript)},
            {"audio", text(audio)},
            {"video", text(video)},
            {"tags", textList(tags)},
            {"isHidden", isHidden},
            {"isError", isError},
            {"picture", text(picture)},
            {"avatar_name", text(avatarName)},
            {"avatar_id", text(avatarId)},
            {"isPublished", isPublished},
            {"publicId", text(publicId)},
            {"isEdited", isEdited},
            {"edited_at", dateJson(editedAt)}};
    // Written only when known: a rewrite from a record without it keeps the stored one.
    if (writtenAt) map["written_at"] = dateJson(writtenAt);
    return map;
}

bool Analysis::isPendingTitleText(const std::optional<QString> &title) {
    if (!title) return true;
    const QString text = title->trimmed().toLower();
    if (text.isEmpty()) return true;
    // The text is already in lower case, as the pattern needs. Only dots, ellipses and white space
    // may follow the phrase: "Analysing your thoughts…" is pending, "Analyzing your thoughts on
    // work" is a real title.
    static const platform::text::EcmaRegex pending(QStringLiteral("^analy[sz]ing your thoughts[.\u2026\\s]*$"));
    return pending.hasMatch(text);
}

QString Analysis::displayTitle() const {
    const QString trimmed = title.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || isPendingTitleText(title)) return QStringLiteral("Untitled");
    return trimmed;
}

// A failed entry may still carry the placeholder title; isError keeps it from looking as if it
// were waiting forever.
bool Analysis::isAnalysisPending() const { return !isError && isPendingTitleText(title); }

QList<NextMoveOption> Analysis::movesMenu() const {
    // The list wins over the single move. A move made from the older fields has the struct's
    // default id, kind and effort, and is "open" unless nextMoveStatus says otherwise.
    if (nextMoves && !nextMoves->isEmpty()) return *nextMoves;
    const QString single = nextMove.value_or(QString()).trimmed();
    if (single.isEmpty()) return {};
    NextMoveOption option;
    option.text = single;
    option.status = nextMoveStatus.value_or(QStringLiteral("open"));
    return {option};
}

QString Analysis::pastMovesMarker() const {
    const QList<NextMoveOption> menu = movesMenu();
    if (menu.isEmpty()) return {};
    auto tagOf = [](const NextMoveOption &m) {
        if (m.isDone()) return QStringLiteral(" (done)");
        if (m.isDismissed()) return QStringLiteral(" (dismissed)");
        return QString();
    };
    // A lone move is written in full and without quotes; quoting and shortening apply only to
    // several, as in [Next Moves: "walk" (done) | "call home"].
    if (menu.size() == 1) return QStringLiteral(" [Next Move: ") + menu.front().text.trimmed() + tagOf(menu.front()) + QStringLiteral("]");
    QStringList parts;
    for (const NextMoveOption &m : menu) {
        QString text = m.text.trimmed();
        // A text of exactly 100 UTF-16 units stays whole; one of 101 becomes its first 100 plus
        // the ellipsis.
        if (text.size() > MarkerMoveLength) text = text.left(MarkerMoveLength) + QChar(0x2026);
        parts << QStringLiteral("\"") + text + QStringLiteral("\"") + tagOf(m);
    }
    return QStringLiteral(" [Next Moves: ") + parts.join(QStringLiteral(" | ")) + QStringLiteral("]");
}

Json Analysis::recentForRequest(const QList<Json> &stored, int limit) {
    std::vector<Analysis> usable;
    for (const Json &map : stored) {
        Analysis a = Analysis::fromJson(map);
        // Entries without text are dropped here, which is what allows a.entry to be dereferenced
        // in the output loop.
        if (a.entry.value_or(QString()).isEmpty() || a.title == QLatin1String(PendingTitle)) continue;
        usable.push_back(std::move(a));
    }
    // Read once, so that all undated entries compare as equal. A clock read inside the comparison
    // would move between calls and break the ordering the sort relies on. Being stable, the sort
    // keeps entries of the same instant in stored order.
    const qint64 now = platform::now().micros();
    std::stable_sort(usable.begin(), usable.end(), [now](const Analysis &a, const Analysis &b) {
        const qint64 ta = a.date ? a.date->instant().micros() : now, tb = b.date ? b.date->instant().micros() : now;
        return ta > tb;
    });
    Json out = Json::array();
    // A negative limit is raised to 0 before the cast; -1 as size_t would be a huge number and let
    // every entry through.
    for (size_t i = 0; i < usable.size() && i < size_t(std::max(limit, 0)); ++i) {
        const Analysis &a = usable[i];
        // Counting as now affects only the sorting: an undated entry is sent with a null
        // timestamp.
        Json e = {{"content", a.entry->toStdString()}, {"timestamp", a.date ? Json(a.date->toIso().toStdString()) : Json(nullptr)}};
        if (a.picture && !a.picture->isEmpty()) e["picture"] = a.picture->toStdString();
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace qh
