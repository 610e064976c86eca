#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "services/loops/model/board_column.h"
#include "platform/time/timestamp.h"

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;

// The readings of one card at one instant that the board asks again and again, read once.
struct CardFacts {
    bool archived = false;
    bool hasRun = false;
    bool runActive = false;
    bool stoppedByPerson = false;
    bool mcpQuiet = false;
    bool needsDecision = false;
    bool problem = false;
    bool retryAhead = false;
    bool workingAt = false;
    bool pausedAt = false;
    bool waitsOnYou = false;
    bool needsAttention = false;
    bool waitsForEditorWindow = false;
    bool needsInput = false;
    bool interrupted = false;
    bool overdue = false;
    std::optional<QString> status;
    platform::Timestamp latestAt;
    platform::Timestamp endAt;

    static CardFacts of(const Loop &card, platform::Timestamp now);
    bool operator==(const CardFacts &) const = default;
};

// What dropping a card on one column asks for: exactly one of a due time, clearing it,
// completing the card, filing it in a custom column, or nothing at all.
struct BoardDrop {
    std::optional<platform::Timestamp> dueAt;
    bool timed = false;
    bool clearDue = false;
    bool complete = false;
    std::optional<QString> columnId;
    bool refused = false;

    bool operator==(const BoardDrop &) const = default;
};

// Where cards stand on the board: a card's home column, the order inside each column, and
// what a drop on a column does. Pure rules over the cards and the given now.
class BoardLayout {
public:
    BoardLayout() = delete;

    static constexpr std::int64_t NowWindowSeconds = 10'800;
    static constexpr std::int64_t SettleSeconds = 86'400;
    static constexpr std::int64_t ProposalLifeSeconds = 259'200;

    // The time by which the board sorts cards newest first: since when the card waits (or
    // stopped, finished, queued, was suggested), else its creation, else the earliest time, so
    // cards without any time sort last.
    static platform::Timestamp latestAt(const Loop &card, platform::Timestamp now);
    // When a card ended: closed, else its run finished or last changed, else created, else the epoch.
    static platform::Timestamp endAt(const Loop &card);

    // The column the card lives in on this board; none when it is on none of its columns.
    static std::optional<QString> homeFor(const Loop &card, const QList<BoardColumn> &columns, platform::Timestamp now,
                                          const QSet<QString> &customIds, const QSet<QString> &offBoardIds);
    static std::optional<QString> homeFor(const Loop &card, const CardFacts &facts, const QList<BoardColumn> &columns,
                                          platform::Timestamp now, const QSet<QString> &customIds,
                                          const QSet<QString> &offBoardIds);
    // The first column with the rule, else the first "anytime" column.
    static std::optional<QString> _firstWithRule(const QList<BoardColumn> &columns, QLatin1StringView rule);
    // The first "working" column, with no fallback.
    static std::optional<QString> _ruleOrNull(const QList<BoardColumn> &columns);
    static bool hasSettled(const Loop &card, platform::Timestamp now);
    static bool proposalIsLive(const Loop &card, platform::Timestamp now);

    // Each displayed column's cards, in the column's order.
    using TimeOf = std::function<platform::Timestamp(const Loop &)>;
    static QHash<QString, QList<LoopPtr>> assign(const QList<BoardColumn> &columns,
                                                 const QHash<QString, std::optional<QString>> &homes,
                                                 const QList<LoopPtr> &cards, platform::Timestamp now);
    // The same with the cards' newest-first and end times already read.
    static QHash<QString, QList<LoopPtr>> assign(const QList<BoardColumn> &columns,
                                                 const QHash<QString, std::optional<QString>> &homes,
                                                 const QList<LoopPtr> &cards, const TimeOf &latestOf, const TimeOf &endOf);
    static void _sortColumn(QList<LoopPtr> &cards, const BoardColumn &column, platform::Timestamp now);
    static void _sortColumn(QList<LoopPtr> &cards, const BoardColumn &column, const TimeOf &latestOf, const TimeOf &endOf);
    // Larger key first, equal keys by ascending id; each card's key is computed once.
    static void sortNewestFirst(QList<LoopPtr> &cards, const std::function<platform::Timestamp(const Loop &)> &keyOf);
    // Highest first on the board.
    static double handOrder(const Loop &card);
    static void sortByHand(QList<LoopPtr> &cards);

    static BoardDrop dropAction(platform::Timestamp now, const BoardColumn &column);
};

} // namespace qh
