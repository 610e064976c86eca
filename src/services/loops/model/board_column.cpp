/*
 * Reads, writes, orders and describes the columns of a board. On the main board the columns follow
 * built-in rules: withBuiltIns restores the missing ones, and forDisplay arranges the result into
 * groups. Other boards start with three custom columns and are merely sorted. Wrongly typed fields
 * throw BoardRecordError, except the rule, which falls back to "custom".
 */
#include "services/loops/model/board_column.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include "services/loops/model/activity_contract_reader.h"
#include "services/loops/model/board.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString columnTextOf(const Json &data, std::string_view key, const QString &id) {
    const Json *v = json::present(data, key);
    if (v && !v->is_string())
        throw BoardRecordError(
            QStringLiteral("%1: \"%2\" is not text").arg(id, QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString());
    return v ? json::string(v) : QString();
}

// Keeps the full 64-bit value because colours use it too: an opaque colour such as 0xFF336699 does
// not fit a signed 32-bit int. Order is narrowed separately by clampToInt.
std::optional<qint64> columnNumberOf(const Json &data, std::string_view key, const QString &id) {
    const Json *v = json::present(data, key);
    if (!v) return std::nullopt;
    const std::optional<qint64> n = v->is_number() ? json::clampedInt(v) : std::nullopt;
    if (!n)
        throw BoardRecordError(QStringLiteral("%1: \"%2\" is not a number")
                                   .arg(id, QString::fromUtf8(key.data(), qsizetype(key.size())))
                                   .toStdString());
    return n;
}

int clampToInt(qint64 n) {
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The default place of each built-in rule; -1 for rules that have none ("custom", "working").
int defaultPosition(const QString &rule) {
    // The index in defaults() serves as the position, so the sequence of that list decides where
    // withBuiltIns puts a restored column.
    const QList<BoardColumn> &builtIns = BoardColumn::defaults();
    for (qsizetype i = 0; i < builtIns.size(); ++i)
        if (builtIns[i].rule == rule) return int(i);
    return -1;
}

// The rule doubles as the column id, so a restored built-in has the same id each time.
BoardColumn builtIn(const char *rule, const char *title, int order) {
    return BoardColumn{QString::fromLatin1(rule), QString::fromUtf8(title), QString::fromLatin1(rule), order,
                       std::nullopt, Board::mainId};
}

} // namespace

QString BoardColumn::collection(const QString &uid) { return QStringLiteral("users/%1/%2").arg(uid, collectionName); }

const QStringList &BoardColumn::storedRules() {
    // Contains "working", which defaults() leaves out: a stored working column keeps its rule, but
    // withBuiltIns does not add one. "custom" need not be listed, since unlisted rules become that
    // anyway.
    static const QStringList rules{"waiting", "working", "suggested", "now", "attention",
                                   "today",   "anytime", "later",     "done", "archived"};
    return rules;
}

BoardColumn BoardColumn::fromFirestore(const QString &id, const Json &data) {
    BoardColumn column;
    column.id = id;
    column.title = columnTextOf(data, "title", id);
    if (column.title.trimmed().isEmpty()) column.title = QStringLiteral("Untitled");
    // Any rule this client does not know, whatever its kind, is a column of the person's own.
    const Json *rule = json::member(data, "rule");
    const QString ruleText = rule && rule->is_string() ? json::string(rule) : QString();
    column.rule = storedRules().contains(ruleText) ? ruleText : QStringLiteral("custom");
    // A column without an order gets 99, which sorts it after the built-ins, numbered 0 to 8.
    column.order = clampToInt(columnNumberOf(data, "order", id).value_or(99));
    column.colorValue = columnNumberOf(data, "color", id);
    column.boardId = columnTextOf(data, "board_id", id).trimmed();
    if (column.boardId.isEmpty()) column.boardId = Board::mainId;
    return column;
}

// The order written is the position passed in, not the column's own order field, so a caller
// saving a rearranged list passes each column's new index. A column without a colour writes an
// explicit null.
Json BoardColumn::toFirestore(int position) const {
    Json out = Json::object();
    out["title"] = title.toStdString();
    out["rule"] = rule.toStdString();
    out["order"] = position;
    out["color"] = colorValue ? Json(*colorValue) : Json();
    out["board_id"] = boardId.toStdString();
    return out;
}

const QList<BoardColumn> &BoardColumn::defaults() {
    static const QList<BoardColumn> columns{
        builtIn("waiting", "Waiting on you", 0), builtIn("suggested", "Suggested", 1),
        builtIn("now", "Now", 2),                builtIn("attention", "Needs attention", 3),
        builtIn("today", "Today", 4),            builtIn("anytime", "Anytime", 5),
        builtIn("later", "Later", 6),            builtIn("done", "Done", 7),
        builtIn("archived", "Archived", 8)};
    return columns;
}

const BoardColumn &BoardColumn::working() {
    // Built on the first call and kept from then on, including the title looked up through the
    // contract reader at that moment.
    static const BoardColumn column{
        QStringLiteral("working"),
        ActivityContractReader::groupOr(QStringLiteral("working"), QStringLiteral("title"), QStringLiteral("Working now")),
        QStringLiteral("working"), 1, std::nullopt, Board::mainId};
    return column;
}

// Ids are derived from the board id: board "b1" gets "b1_todo", "b1_doing" and "b1_done". All
// three have the rule "custom", so the last one is not the built-in "done" column.
QList<BoardColumn> BoardColumn::startersFor(const QString &boardId) {
    const auto starter = [&boardId](const char *suffix, const char *title, int order) {
        return BoardColumn{boardId + QLatin1String(suffix), QString::fromLatin1(title), QStringLiteral("custom"), order,
                           std::nullopt, boardId};
    };
    return {starter("_todo", "To do", 0), starter("_doing", "Doing", 1), starter("_done", "Done", 2)};
}

QList<BoardColumn> BoardColumn::sorted(QList<BoardColumn> columns) {
    std::stable_sort(columns.begin(), columns.end(),
                     [](const BoardColumn &a, const BoardColumn &b) { return a.order < b.order; });
    return columns;
}

// Sorts first, because the insert positions are found by scanning the list in display order.
// Boards other than main get nothing added.
QList<BoardColumn> BoardColumn::withBuiltIns(const QList<BoardColumn> &columns, const QString &boardId) {
    QList<BoardColumn> list = sorted(columns);
    if (boardId != Board::mainId) return list;
    QStringList present;
    for (const BoardColumn &c : list)
        if (c.rule != QLatin1String("custom")) present << c.rule;
    QList<BoardColumn> missing;
    for (const BoardColumn &d : defaults())
        if (!present.contains(d.rule)) missing << d;
    if (missing.isEmpty()) return list;
    for (const BoardColumn &m : missing) {
        const int position = defaultPosition(m.rule);
        qsizetype at = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // A missing column goes before the first one whose default place is later, or at the
            // end if there is none. Custom and working columns have place -1, so they are never
            // chosen as that point. With [now, done] stored, "waiting" (0) goes before now, then
            // "suggested" (1) between those two, and "attention" (3) before done.
            if (defaultPosition(list[i].rule) > position) {
                at = i;
                break;
            }
        }
        list.insert(at, m);
    }
    // Renumbered from 0 so the orders agree with the new sequence; a later sort would otherwise
    // mix the inserted columns' default orders with the stored ones. A list with nothing missing
    // returned earlier and keeps its orders.
    for (qsizetype i = 0; i < list.size(); ++i) list[i].order = int(i);
    return list;
}

QList<BoardColumn> BoardColumn::forDisplay(const QList<BoardColumn> &columns, bool isMain) {
    const QList<BoardColumn> list = sorted(columns);
    if (!isMain) return list;
    const auto ofGroup = [&list](const char *group) {
        QList<BoardColumn> out;
        for (const BoardColumn &c : list)
            if (groupOf(c.rule) == QLatin1String(group)) out << c;
        return out;
    };
    const QList<BoardColumn> working = ofGroup("working");
    QList<BoardColumn> out = ofGroup("waiting");
    // Exactly one working column is shown: the first stored one, or the built-in when none is
    // stored.
    out << (working.isEmpty() ? BoardColumn::working() : working.first());
    out << ofGroup("upnext") << ofGroup("done") << ofGroup("archived");
    return out;
}

QString BoardColumn::groupOf(const QString &rule) {
    if (rule == QLatin1String("waiting") || rule == QLatin1String("working") || rule == QLatin1String("done") ||
        rule == QLatin1String("archived"))
        return rule;
    // forDisplay collects no "hidden" group, so attention columns do not appear on the main board.
    // Rules not named here, "custom" among them, count as "upnext".
    if (rule == QLatin1String("attention")) return QStringLiteral("hidden");
    return QStringLiteral("upnext");
}

QString BoardColumn::emptyTextFor(const QString &rule) {
    if (rule == QLatin1String("waiting"))
        return ActivityContractReader::groupOr(rule, QStringLiteral("empty"), QStringLiteral("Nothing needs you."));
    if (rule == QLatin1String("working"))
        return ActivityContractReader::groupOr(rule, QStringLiteral("empty"), QStringLiteral("Nothing is running."));
    static const QHash<QString, QString> texts{
        {QStringLiteral("attention"), QStringLiteral("No paused or failed tasks.")},
        {QStringLiteral("suggested"), QStringLiteral("Nothing suggested right now.")},
        {QStringLiteral("now"), QStringLiteral("Nothing needs you this minute.")},
        {QStringLiteral("today"), QStringLiteral("The rest of the day is open.")},
        {QStringLiteral("later"), QStringLiteral("Nothing scheduled ahead.")},
        {QStringLiteral("anytime"), QStringLiteral("No loose ends.")},
        {QStringLiteral("archived"), QStringLiteral("Archived cards stay saved here.")},
        {QStringLiteral("done"), QStringLiteral("No completed tasks yet.")},
    };
    // Custom columns and unknown rules have no entry, so they get the general hint.
    return texts.value(rule, QStringLiteral("Drag cards here."));
}

QColor BoardColumn::color() const {
    if (!colorValue) return {};
    // The low 32 bits are read as alpha, red, green, blue from the top byte down: 0xFF336699 gives
    // alpha 255, red 0x33, green 0x66 and blue 0x99. Without a stored value the result is an
    // invalid QColor, which callers can test with isValid().
    const auto v = quint32(*colorValue);
    return QColor::fromRgb((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, (v >> 24) & 0xff);
}

} // namespace qh
