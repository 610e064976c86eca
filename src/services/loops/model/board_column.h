#pragma once
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// One column of a board: a built-in rule that decides which cards it holds, or "custom".
struct BoardColumn {
    QString id;
    QString title;
    QString rule;
    int order = 0;
    std::optional<qint64> colorValue;
    QString boardId = QStringLiteral("main");

    static inline const QString collectionName = QStringLiteral("board_columns");

    // "users/{uid}/board_columns".
    static QString collection(const QString &uid);
    // The ten rules a stored column may hold as they are; anything else reads "custom".
    static const QStringList &storedRules();
    // Throws BoardRecordError when "title" or "board_id" is not text, or "order" or "color"
    // is not a number.
    static BoardColumn fromFirestore(const QString &id, const Json &data);
    // Written whole, "order" being the column's place in the saved list.
    Json toFirestore(int position) const;

    // The nine built-in columns of the main board, in default order.
    static const QList<BoardColumn> &defaults();
    // Stands in on the main board when it stores no working column.
    static const BoardColumn &working();
    // A new board's "To do", "Doing" and "Done" (all custom).
    static QList<BoardColumn> startersFor(const QString &boardId);

    static QList<BoardColumn> sorted(QList<BoardColumn> columns);
    // One board's columns sorted; on the main board the missing built-ins put back before the
    // first built-in that follows them by default, then renumbered.
    static QList<BoardColumn> withBuiltIns(const QList<BoardColumn> &columns, const QString &boardId);
    // The columns to show, in display order.
    static QList<BoardColumn> forDisplay(const QList<BoardColumn> &columns, bool isMain = true);
    // "waiting", "working", "upnext", "done", "archived" or "hidden".
    static QString groupOf(const QString &rule);
    // What an empty column says.
    static QString emptyTextFor(const QString &rule);
    QString emptyText() const { return emptyTextFor(rule); }
    // The person's colour; invalid when unset.
    QColor color() const;

    bool operator==(const BoardColumn &) const = default;
};

} // namespace qh
