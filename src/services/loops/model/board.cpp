/*
 * Reads and writes board records and puts together the list of boards to choose from.
 * fromFirestore rejects a field of the wrong kind by throwing, but fills in missing ones. withMain
 * adds the built-in main board, which exists only in code.
 */
#include "services/loops/model/board.h"

#include <algorithm>
#include <limits>
#include "platform/json_fields.h"

namespace qh {

namespace {

QString boardTextOf(const Json &data, std::string_view key, const QString &id) {
    const Json *v = json::present(data, key);
    if (v && !v->is_string())
        throw BoardRecordError(QStringLiteral("%1: \"%2\" is not text").arg(id, QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString());
    return v ? json::string(v) : QString();
}

std::optional<int> boardIntOf(const Json &data, std::string_view key, const QString &id) {
    const Json *v = json::present(data, key);
    if (!v) return std::nullopt;
    const std::optional<qint64> n = v->is_number() ? json::clampedInt(v) : std::nullopt;
    if (!n)
        throw BoardRecordError(QStringLiteral("%1: \"%2\" is not a number").arg(id, QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString());
    // Narrowed by clamping, not by a plain cast, which could turn a huge order negative:
    // 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

const Board &Board::main() {
    static const Board board{mainId, QStringLiteral("Activity"), -1};
    return board;
}

Board Board::fromFirestore(const QString &id, const Json &data) {
    Board board;
    board.id = id;
    board.title = boardTextOf(data, "title", id).trimmed();
    // Checked after trimming, so a title of spaces gets the placeholder too.
    if (board.title.isEmpty()) board.title = QStringLiteral("Untitled board");
    board.order = boardIntOf(data, "order", id).value_or(0);
    return board;
}

Json Board::toFirestore() const {
    Json out = Json::object();
    out["title"] = title.toStdString();
    out["order"] = order;
    return out;
}

QString Board::collection(const QString &uid) { return QStringLiteral("users/%1/%2").arg(uid, collectionName); }

QList<Board> Board::withMain(const QList<Board> &boards) {
    QList<Board> stored;
    for (const Board &b : boards)
        if (!b.isMain()) stored << b;
    // The stable sort keeps boards of equal order in their incoming sequence. Main is prepended
    // afterwards, so even a stored order of -5 cannot come before it.
    std::stable_sort(stored.begin(), stored.end(), [](const Board &a, const Board &b) { return a.order < b.order; });
    stored.prepend(main());
    return stored;
}

} // namespace qh
