/*
 * Gathers the facts that describe a card's origin (titles, season and episode, sender, plan row,
 * avatars) from loosely shaped JSON and turns them into display text. read and readCard build a
 * list of source objects in order of precedence, and readSources walks it once, mapping many key
 * spellings to one slot per fact. The result is a normalised object with fixed keys, which
 * planLine and lines take as their input. Sources are held as pointers into the caller's JSON, so
 * that JSON must outlive the call.
 */
#include "services/loops/model/card_context.h"

#include "platform/text/ecma_regex.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <array>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include "platform/json_fields.h"

namespace qh {

namespace {

using Keys = std::initializer_list<std::string_view>;

// Integers up to 2^53 - 1 only: larger ones lose digits in the writers' number type.
constexpr double CardContextMaxNumber = 9007199254740991.0;

// Accepts a JSON number or numeric text holding a whole value from 1 up to the limit. 7, 7.0, " 7
// " and "7.0" all give 7, while 0, 2.5, "abc" and true give nothing.
std::optional<qint64> cardContextNumber(const Json *value) {
    if (!value) return std::nullopt;
    double d = 0;
    if (value->is_number()) {
        d = value->get<double>();
    } else if (value->is_string()) {
        const QString text = json::string(value).trimmed();
        bool ok = false;
        // Whole-number text is tried first, and forms such as "7.0" or "1e3" fall through to the
        // double parse. Both paths end in a double, so the checks below apply to either.
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            d = double(whole);
        } else {
            d = text.toDouble(&ok);
            if (!ok) return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Text such as "inf" parses successfully as a double, hence the finite test. The range test
    // has to precede the cast, since converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d > CardContextMaxNumber) return std::nullopt;
    return qint64(d);
}

// Null counts as absent, but any other value wins whatever its type. An element whose "id" is a
// number therefore reads as empty text and is skipped, even if "avatarId" holds a usable id.
const Json *cardContextFirst(const Json &map, Keys keys) {
    for (std::string_view key : keys)
        if (const Json *v = json::member(map, key); v && !v->is_null()) return v;
    return nullptr;
}

// Collects avatars without duplicates, in order of first sight. A later non-empty name replaces
// the earlier one, and an empty name keeps it: adding ("a", "Fox"), ("a", "") and ("a", "Red Fox")
// leaves one entry at its first place, named "Red Fox".
struct CardContextAvatars {
    QStringList order;
    QHash<QString, Json> entries;

    void add(const QString &id, const QString &name) {
        if (id.isEmpty()) return;
        Json entry = Json::object();
        entry["id"] = toStd(id);
        QString kept = name;
        if (kept.isEmpty() && entries.contains(id)) kept = json::string(entries[id], "name");
        if (!kept.isEmpty()) entry["name"] = toStd(kept);
        if (!entries.contains(id)) order.append(id);
        entries.insert(id, entry);
    }
};

} // namespace

QString CardContext::_str(const Json *value) {
    return value && value->is_string() ? json::string(value).trimmed() : QString();
}

// Returns a reference to the value itself or to one shared empty object, so callers can keep its
// address without copying and need no null checks.
const Json &CardContext::_map(const Json *value) {
    static const Json empty = Json::object();
    return value && value->is_object() ? *value : empty;
}

namespace {

// Declared ahead because read and readCard call it, while its body depends on the spelling table
// further down.
Json readSources(const QList<const Json *> &sources, bool manual);

// The order of these five is their precedence: a fact in "context" beats the same fact on the map
// itself, and so on. Absent parts become the shared empty object, which readSources skips.
void addSources(QList<const Json *> &sources, const Json &map) {
    const Json &self = CardContext::_map(&map);
    sources << &CardContext::_map(json::member(self, "context")) << &self
            << &CardContext::_map(json::member(self, "widgetConfig")) << &CardContext::_map(json::member(self, "run"))
            << &CardContext::_map(json::member(self, "agent_task"));
}

bool madeByHand(const Json &map) { return json::string(CardContext::_map(&map), "origin") == QLatin1String("manual"); }

} // namespace

Json CardContext::read(const QList<Json> &maps) {
    QList<const Json *> sources;
    bool manual = false;
    for (const Json &map : maps) {
        addSources(sources, map);
        // One map made by hand marks the whole result as manual, which suppresses the sender.
        manual = manual || madeByHand(map);
    }
    return readSources(sources, manual);
}

Json CardContext::readCard(const Json &stored, const Json &facts, const Json &run, const Json &task) {
    QList<const Json *> sources;
    addSources(sources, stored);
    const Json &self = _map(&facts);
    // The sources of the stored card come first and so win over these. The run and task come from
    // the arguments instead of being looked up inside facts.
    sources << &_map(json::member(self, "context")) << &self << &_map(json::member(self, "widgetConfig")) << &_map(&run)
            << &_map(&task);
    return readSources(sources, madeByHand(stored) || madeByHand(facts));
}

namespace {

// Each spelling the writers use, and the fact it stands for; an earlier spelling wins within one
// map, an earlier map over a later one.
enum Fact : std::uint8_t {
    // The values index the arrays in readSources and are also compared as ranges, so their order
    // matters. The plan keys take slots 5 to 14 and the avatar lists 15 to 19, followed by the
    // avatar id at 20, the name at 21 and a count of 22.
    contentFact, seriesFact, senderFact, seasonFact, episodeFact, planFact,
    avatarListFact = planFact + 10, avatarIdFact = avatarListFact + 5, avatarNameFact, factCount
};
// A key's position here is its offset from planFact, and the same text is used for reading and
// writing. Adding a key means widening the gap in the enum and both loops that run to 10.
constexpr const char *kPlanKeys[] = {"plan_board_id", "plan_sheet_id",  "plan_tab_id",       "plan_row_id", "plan_episode",
                                     "plan_title",    "plan_logline",   "plan_row_board_id", "plan_kind",   "plan_date"};

struct Spelling {
    Fact fact;
    int rank;
};

const std::unordered_map<std::string_view, Spelling> &spellings() {
    static const std::unordered_map<std::string_view, Spelling> table = [] {
        std::unordered_map<std::string_view, Spelling> t;
        // Rank is the position in the list, 0 being preferred. The views point at string literals,
        // so the keys stay valid for the life of the static table.
        const auto add = [&t](Fact fact, Keys keys) {
            int rank = 0;
            for (std::string_view k : keys) t.emplace(k, Spelling{fact, rank++});
        };
        add(contentFact, {"content_title", "contentTitle", "project_title", "projectTitle", "episode_title", "episodeTitle"});
        add(seriesFact, {"series_title", "seriesTitle", "series_name", "seriesName", "collection_title", "collectionTitle"});
        add(senderFact, {"sender_agent_id", "senderAgentId", "sourceAgent", "agent_id", "agentId"});
        add(seasonFact, {"season_number", "seasonNumber"});
        add(episodeFact, {"episode_number", "episodeNumber", "item_number", "itemNumber"});
        for (int i = 0; i < 10; ++i) t.emplace(kPlanKeys[i], Spelling{Fact(planFact + i), 0});
        const char *const lists[] = {"avatars", "concernedAvatars", "concerned_avatars", "avatar_ids", "avatarIds"};
        // Each list spelling has a slot of its own instead of a rank, so a map holding several of
        // them contributes the avatars of all.
        for (int i = 0; i < 5; ++i) t.emplace(lists[i], Spelling{Fact(avatarListFact + i), 0});
        add(avatarIdFact, {"avatar_id", "avatarId"});
        add(avatarNameFact, {"avatar_name", "avatarName"});
        return t;
    }();
    return table;
}

// One walk over each map's entries rather than a lookup of every spelling in every map.
Json readSources(const QList<const Json *> &sources, bool manual) {
    const auto _str = [](const Json *value) { return CardContext::_str(value); };
    const auto &table = spellings();
    std::array<const Json *, factCount> found{};
    CardContextAvatars avatars;
    for (const Json *src : sources) {
        if (!src->is_object() || src->empty()) continue;
        std::array<const Json *, factCount> here{};
        std::array<int, factCount> rankHere{};
        for (auto it = src->begin(); it != src->end(); ++it) {
            const auto spelling = table.find(std::string_view(it.key()));
            if (spelling == table.end()) continue;
            const Fact fact = spelling->second.fact;
            const Json &value = it.value();
            bool usable = false;
            // Usability is judged before rank, so a blank "content_title" does not hide a filled
            // "project_title" in the same map. Each kind of fact has its own test: a valid number,
            // an array, any non-null value, or non-empty text.
            if (fact == seasonFact || fact == episodeFact) usable = cardContextNumber(&value).has_value();
            else if (fact >= avatarListFact && fact < avatarIdFact) usable = value.is_array();
            else if (fact >= avatarIdFact) usable = !value.is_null();
            else usable = !_str(&value).isEmpty();
            // Entries come in the container's order, not by preference, so a better-ranked
            // spelling met later must still replace the one already held.
            if (!usable || (here[fact] && rankHere[fact] <= spelling->second.rank)) continue;
            here[fact] = &value;
            rankHere[fact] = spelling->second.rank;
        }
        // Single facts are settled by the first source that has them. The avatar slots are left
        // out because avatars accumulate over all sources.
        for (int f = 0; f < avatarListFact; ++f)
            if (!found[f]) found[f] = here[f];
        for (int i = 0; i < 5; ++i) {
            if (!here[avatarListFact + i]) continue;
            for (const Json &element : *here[avatarListFact + i]) {
                if (element.is_string()) {
                    avatars.add(_str(&element), {});
                } else if (element.is_object()) {
                    avatars.add(_str(cardContextFirst(element, {"id", "avatarId", "avatar_id"})),
                                _str(cardContextFirst(element, {"name", "avatarName"})));
                }
            }
        }
        // The id and name are paired within one source, so a name is not attached to an id from
        // another. Coming after the lists, this can also name an avatar that was listed by id
        // alone.
        avatars.add(_str(here[avatarIdFact]), _str(here[avatarNameFact]));
    }

    Json out = Json::object();
    if (const QString content = _str(found[contentFact]); !content.isEmpty()) out["content_title"] = toStd(content);
    if (const QString series = _str(found[seriesFact]); !series.isEmpty()) out["series_title"] = toStd(series);
    QString sender = _str(found[senderFact]);
    if (sender == QLatin1String("main")) sender = QStringLiteral("primary");
    // A card the person made has no sending agent.
    if (!sender.isEmpty() && !manual) out["sender_agent_id"] = toStd(sender);
    // The slot may still be null when no source had the fact; the helper then returns nothing and
    // the key is left out.
    if (auto n = cardContextNumber(found[seasonFact])) out["season_number"] = *n;
    if (auto n = cardContextNumber(found[episodeFact])) out["episode_number"] = *n;
    for (int i = 0; i < 10; ++i)
        if (const QString v = _str(found[planFact + i]); !v.isEmpty()) out[kPlanKeys[i]] = toStd(v);
    if (!avatars.order.isEmpty()) {
        Json list = Json::array();
        for (const QString &id : avatars.order) list.push_back(avatars.entries.value(id));
        out["avatars"] = std::move(list);
    }
    return out;
}

} // namespace

bool CardContext::placeholderTitle(const QString &title) {
    static const platform::text::EcmaRegex placeholder(
        QStringLiteral("^(untitled( (video|board|image|track|song|music|project|document|post|design|deck))?|new "
                       "(chat|project|board|document))$"),
        platform::text::EcmaRegex::IgnoreCase);
    // The pattern is anchored at both ends: "Untitled video" is a placeholder, while "Untitled
    // video 2" counts as a real title.
    return placeholder.hasMatch(title.trimmed());
}

QString CardContext::planLine(const Json &context) {
    const auto field = [&](std::string_view key) { return _str(json::member(context, key)); };
    // The row id decides whether there is a line at all; the other plan fields merely fill it in.
    // Episode "3" with title "Pilot" gives "From your season plan: Ep 3 · Pilot".
    if (field("plan_row_id").isEmpty()) return {};
    if (field("plan_kind") == QLatin1String("posts")) {
        const QString day = _shortDay(field("plan_date"));
        return day.isEmpty() ? QStringLiteral("From your posting calendar")
                             : QStringLiteral("From your posting calendar: ") + day;
    }
    QStringList parts;
    if (const QString ep = field("plan_episode"); !ep.isEmpty()) parts << QStringLiteral("Ep ") + ep;
    if (const QString title = field("plan_title"); !title.isEmpty()) parts << title;
    if (const QString logline = field("plan_logline"); !logline.isEmpty()) parts << logline;
    if (parts.isEmpty()) return QStringLiteral("From your season plan");
    return QStringLiteral("From your season plan: ") + parts.join(QStringLiteral(" · "));
}

QString CardContext::_shortDay(const QString &text) {
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Text that is not shaped like YYYY-MM-DD is returned unchanged, so a free-form date still
    // shows. "2024-03-07" becomes "7 Mar", the conversion to a number dropping the leading zero.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')) return text;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return text;
    const int month = text.mid(5, 2).toInt();
    // Keeps the index into months within bounds: "00" or "13" would otherwise read outside the
    // array.
    if (month < 1 || month > 12) return text;
    return QString::number(text.mid(8, 2).toInt()) + QLatin1Char(' ') + QLatin1String(months[month - 1]);
}

QStringList CardContext::lines(const Json &context, const QString &title) {
    const auto field = [&](std::string_view key) { return _str(json::member(context, key)); };
    // Season and episode may be stored as numbers or as text, so both forms are turned into text
    // here.
    const auto number = [&](std::string_view key) -> QString {
        const Json *v = json::member(context, key);
        if (!v || v->is_null()) return {};
        return v->is_string() ? json::string(v).trimmed() : json::scalarText(v);
    };
    const bool posts = field("plan_kind") == QLatin1String("posts");
    const QString series = field("series_title");
    QStringList out;
    if (!series.isEmpty()) out << (posts ? QStringLiteral("Calendar") : QStringLiteral("Series")) + QStringLiteral(": ") + series;
    if (!posts) {
        QStringList parts;
        if (const QString n = number("season_number"); !n.isEmpty()) parts << QStringLiteral("Season ") + n;
        if (const QString n = number("episode_number"); !n.isEmpty()) parts << QStringLiteral("Episode ") + n;
        // Joining no parts adds an empty line, which the removeAll below takes out again.
        out << parts.join(QStringLiteral(" · "));
    }
    const QString content = field("content_title");
    // The content title is left out where it would add nothing. With the card title "Edit the
    // Pilot", a content title "pilot" is skipped because the comparison ignores case, and so is
    // one equal to the series line above.
    if (!content.isEmpty() && !placeholderTitle(content) && !title.toLower().contains(content.toLower()) && content != series)
        out << content;
    out.removeAll(QString());
    return out;
}

} // namespace qh
