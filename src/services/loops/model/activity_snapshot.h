#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <queue>
#include <utility>
#include <vector>
#include "services/loops/model/board_column.h"
#include "services/loops/model/board_filter.h"
#include "services/loops/model/board_layout.h"
#include "platform/time/timestamp.h"

namespace qh {

// A chat's activity mark; earlier is stronger.
enum class ChatActivity { waiting, problem, working };

// One immutable picture of the board at one instant. Nothing is computed at construction;
// each derived value on its first read, then kept for the snapshot's life.
class ActivitySnapshot {
public:
    // Whether a queued run waits for a computer none of the online ones can be (the run status
    // view's "needs_computer"); the builder knows the online computers.
    using WaitsForComputer = std::function<bool(const Loop &, platform::Timestamp)>;
    // When that answer may next differ for the card after the given instant; none: not with the clock.
    using WaitsChange = std::function<std::optional<platform::Timestamp>(const Loop &, platform::Timestamp)>;

    ActivitySnapshot(BoardFilter::CanonicalOf canonicalOf, QList<LoopPtr> cards, QList<BoardColumn> columns,
                     BoardFilter filter, BoardFilter::IsAvatarOf isAvatarOf, platform::Timestamp now,
                     QSet<QString> offBoardColumnIds = {}, WaitsForComputer waitsForComputer = {},
                     WaitsChange waitsChange = {});

    // The same board at a later instant of the same local day, reading what this one would read
    // at that instant. Only the cards whose next change came are read again; while none of them
    // reads differently every value worked out here is carried over, else the columns are worked
    // out again from the kept readings. Meant to be asked once per snapshot, of the newest one.
    std::shared_ptr<const ActivitySnapshot> movedOn(platform::Timestamp now) const;
    // The earliest instant after now at which a rule of the board may read the card differently
    // (local midnight aside); none when no rule reads it against the clock.
    static std::optional<platform::Timestamp> nextChange(const Loop &card, platform::Timestamp now);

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

    // ---- the board's columns and groups ----
    const QList<LoopPtr> &archived() const;
    const QList<LoopPtr> &unarchived() const;
    const QList<LoopPtr> &done() const;
    const QList<LoopPtr> &doneToday() const;
    const QList<LoopPtr> &workingNow() const;
    const QList<LoopPtr> &paused() const;
    const QList<LoopPtr> &waitingOnYou() const;
    const QList<LoopPtr> &proposals() const;
    const QList<LoopPtr> &overdue() const;
    const QList<LoopPtr> &today() const;
    const QList<LoopPtr> &upcoming() const;
    const QList<LoopPtr> &anytime() const;
    const QList<LoopPtr> &upNextAll() const;
    const QList<LoopPtr> &deskSuggested() const;
    const QList<LoopPtr> &deskPaused() const;
    const QList<LoopPtr> &deskToday() const;
    const QList<LoopPtr> &deskLater() const;
    const QList<LoopPtr> &deskAnytime() const;
    const QList<BoardColumn> &customColumns() const;
    // Each displayed column's cards, in the column's order.
    const QHash<QString, QList<LoopPtr>> &board() const;
    // Distinct assignees of all cards, ascending.
    const QStringList &agentsWithWork() const;
    // How many open cards the who-filter choice would show; memoised per choice.
    int countFor(const BoardFilter &filter) const;
    // Whether the suggestion tray goes above the given up-next list.
    bool suggestionsLead(const QList<LoopPtr> &list) const;

    static QList<LoopPtr> soonestFirst(QList<LoopPtr> cards);
    static QList<LoopPtr> selectProposals(const QList<LoopPtr> &cards, platform::Timestamp now);
    static platform::Timestamp freshAt(const Loop &card, platform::Timestamp now);

    // The card's readings at the snapshot's now, read once per card.
    const CardFacts &facts(const Loop &card) const;
    const QHash<QString, std::optional<QString>> &_homes() const;
    const QSet<QString> &_waitsForComputer() const;
    const QList<LoopPtr> &_live() const;
    const QSet<QString> &_filed() const;
    const QHash<QString, bool> &_open() const;
    // By card position: the home column, whether it is an open one, and the run's parent id.
    const QList<std::optional<QString>> &_homeAt() const;
    const QList<bool> &_openAt() const;
    const QStringList &_parentAt() const;
    platform::Timestamp _endOfToday() const;

private:
    // What the board reads of one card at one instant; two equal readings put it in the same
    // places of every column and count.
    struct Reading {
        CardFacts facts;
        std::optional<QString> home;
        bool waits = false;
        bool live = false;
        bool fresh = false;
        bool operator==(const Reading &) const = default;
    };
    Reading readingAt(const Loop &card, const CardFacts &facts, platform::Timestamp at) const;
    std::optional<platform::Timestamp> changeOf(const Loop &card, platform::Timestamp at) const;
    // Each card's next change by its position, soonest on top.
    using Change = std::pair<std::int64_t, qsizetype>;
    using Changes = std::priority_queue<Change, std::vector<Change>, std::greater<Change>>;
    std::shared_ptr<Changes> takeChanges() const;
    void carryFrom(const ActivitySnapshot &previous);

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

    WaitsForComputer _waitsFn;
    WaitsChange _waitsChangeFn;
    // Handed on to the snapshot that moves on from this one.
    mutable std::shared_ptr<Changes> _changes;
    using Group = std::optional<QList<LoopPtr>>;
    mutable Group _archivedG, _unarchivedG, _doneG, _doneTodayG, _workingG, _pausedG, _waitingG, _proposalsG, _liveG,
        _overdueG, _todayG, _upcomingG, _anytimeG, _upNextG, _deskSuggestedG, _deskPausedG, _deskTodayG, _deskLaterG,
        _deskAnytimeG;
    mutable std::optional<QList<BoardColumn>> _customG;
    mutable std::optional<QHash<QString, QList<LoopPtr>>> _boardG;
    mutable std::optional<QStringList> _agentsG;
    mutable std::optional<QHash<QString, std::optional<QString>>> _homesG;
    mutable std::optional<QSet<QString>> _waitsForComputerG;
    mutable std::optional<QSet<QString>> _filedG;
    mutable std::optional<QHash<QString, bool>> _openG;
    mutable std::optional<QList<std::optional<QString>>> _homeAtG;
    mutable std::optional<QList<bool>> _openAtG;
    mutable std::optional<QStringList> _parentAtG;
    mutable QHash<QString, int> _counts;
    mutable QHash<const Loop *, CardFacts> _facts;
};

} // namespace qh
