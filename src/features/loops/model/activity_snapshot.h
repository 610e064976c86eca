#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include "features/loops/model/board_column.h"
#include "features/loops/model/board_filter.h"
#include "platform/time/timestamp.h"

namespace qh {

// A chat's activity mark; earlier is stronger.
enum class ChatActivity { waiting, problem, working };

// One immutable picture of the board at one instant. Nothing is computed at construction;
// each derived value on its first read. Still lacks: the columns' contents, the desk groups,
// today and done lists, archived cards, proposals and the per-filter counts.
class ActivitySnapshot {
public:
    ActivitySnapshot(BoardFilter::CanonicalOf canonicalOf, QList<LoopPtr> cards, QList<BoardColumn> columns,
                     BoardFilter filter, BoardFilter::IsAvatarOf isAvatarOf, platform::Timestamp now,
                     QSet<QString> offBoardColumnIds = {});

    const QList<LoopPtr> &cards() const { return _cards; }
    const QList<BoardColumn> &columns() const { return _columns; }
    const BoardFilter &filter() const { return _filter; }
    platform::Timestamp now() const { return _now; }
    const QSet<QString> &offBoardColumnIds() const { return _offBoard; }

    // The cards the filter lets through, delegated steps folded into their parents.
    const QList<LoopPtr> &visible() const;
    // All cards whatever the filter, less filed cards with nothing live.
    const QList<LoopPtr> &_everything() const;
    // Distinct requests waiting on the person, younger than quietAfter.
    int waitingCount() const;
    const QHash<QString, ChatActivity> &chats() const;

    static std::chrono::seconds quietAfter();

private:
    QString canonical(const QString &assignee) const;
    bool avatar(const QString &assignee) const;

    BoardFilter::CanonicalOf _canonicalOf;
    QList<LoopPtr> _cards;
    QList<BoardColumn> _columns;
    BoardFilter _filter;
    BoardFilter::IsAvatarOf _isAvatarOf;
    platform::Timestamp _now;
    QSet<QString> _offBoard;

    mutable QHash<QString, QString> _canonicalMemo;
    mutable QHash<QString, bool> _avatarMemo;
    mutable std::optional<QList<LoopPtr>> _visible;
    mutable std::optional<QList<LoopPtr>> _all;
    mutable std::optional<int> _waiting;
    mutable std::optional<QHash<QString, ChatActivity>> _chats;
};

} // namespace qh
