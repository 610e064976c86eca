/*
 * Places cards in columns, orders them there and translates a drop on a column into a change to
 * the card. A card's readings are taken once into CardFacts, homeFor turns them into a column id
 * through an ordered chain of tests, and assign groups the cards by those ids before sorting each
 * column by its rule. The caller passes in the current time, so one pass over the board should use
 * the same value throughout. Some drops set a due time or a column id, which homeFor reads again
 * on the next layout.
 */
#include "services/loops/model/board_layout.h"

#include <QDateTime>
#include <algorithm>
#include <vector>
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"

namespace qh {

namespace {

using platform::Timestamp;

// Timestamps are compared in microseconds. The three-hour window alone is 10'800'000'000, too
// large for 32 bits, so the arithmetic stays in 64.
constexpr std::int64_t micros(std::int64_t seconds) { return seconds * 1'000'000; }

Timestamp localAt(QDate day, int hour) {
    // A wall time skipped by a clock change lands on the first instant after it.
    return Timestamp::fromDateTime(QDateTime(day, QTime(hour, 0), Qt::LocalTime));
}

QDate localDay(Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime).date(); }

} // namespace

Timestamp BoardLayout::latestAt(const Loop &card, Timestamp now) {
    if (const std::optional<CardSince> s = CardTime::since(card, now)) return s->at;
    if (card.createdAt) return *card.createdAt;
    // 1 January of the year before 1 AD (Qt has no year 0).
    static const Timestamp earliest = Timestamp::fromDateTime(QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::LocalTime));
    return earliest;
}

Timestamp BoardLayout::endAt(const Loop &card) {
    if (card.closedAt) return *card.closedAt;
    if (const Loop::Time t = card.runFinishedAt()) return *t;
    if (const Loop::Time t = card.runUpdatedAt()) return *t;
    if (card.createdAt) return *card.createdAt;
    return Timestamp{};
}

std::optional<QString> BoardLayout::_firstWithRule(const QList<BoardColumn> &columns, QLatin1StringView rule) {
    // The exact rule is searched through the whole list before the fallback, so an "anytime"
    // column further left does not win over a later exact match. With neither present the card
    // gets no column.
    for (const BoardColumn &c : columns)
        if (c.rule == rule) return c.id;
    for (const BoardColumn &c : columns)
        if (c.rule == QLatin1String("anytime")) return c.id;
    return std::nullopt;
}

std::optional<QString> BoardLayout::_ruleOrNull(const QList<BoardColumn> &columns) {
    for (const BoardColumn &c : columns)
        if (c.rule == QLatin1String("working")) return c.id;
    return std::nullopt;
}

// A done card that is filed or has no closing time settles at once. Otherwise it settles a full
// day after closing, the boundary included: closed at 10:00 yesterday, it is settled from 10:00
// today.
bool BoardLayout::hasSettled(const Loop &card, Timestamp now) {
    if (!card.isDone()) return false;
    if (card.filed || !card.closedAt) return true;
    return card.closedAt->micros() <= now.micros() - micros(SettleSeconds);
}

// Cards that are not proposals count as live, so the caller can ask about any card. Restoring a
// proposal restarts its three days, and at exactly three days it has expired. Without either time
// it does not expire.
bool BoardLayout::proposalIsLive(const Loop &card, Timestamp now) {
    if (!card.isProposed()) return true;
    const Loop::Time from = card.restoredAt ? card.restoredAt : card.createdAt;
    if (!from) return true;
    return from->micros() > now.micros() - micros(ProposalLifeSeconds);
}

CardFacts CardFacts::of(const Loop &card, Timestamp now) {
    CardFacts f;
    f.hasRun = card.run.has_value();
    f.status = card.runStatus();
    f.runActive = card.runActive();
    f.needsInput = card.runNeedsInput();
    f.interrupted = card.runWasInterrupted();
    // The two derived flags rest on fields set just above, so they must stay below those. An
    // interrupted run may need input without asking for a decision, and a filed card is not
    // archived while its run is active or waits for a decision.
    f.needsDecision = f.needsInput && !f.interrupted;
    f.archived = card.filed && !f.runActive && !f.needsDecision;
    f.stoppedByPerson = card.runStoppedByPerson();
    f.mcpQuiet = card.runMcpQuietAt(now);
    f.problem = card.runIsProblem(now);
    f.retryAhead = card.runRetryAhead(now);
    f.workingAt = card.runWorkingAt(now);
    f.pausedAt = card.runPausedAt(now);
    f.waitsOnYou = card.runWaitsOnYou(now);
    f.needsAttention = card.runNeedsAttention(now);
    f.waitsForEditorWindow = card.runWaitsForEditorWindow();
    f.overdue = card.isOverdueAt(now);
    f.latestAt = BoardLayout::latestAt(card, now);
    f.endAt = BoardLayout::endAt(card);
    return f;
}

std::optional<QString> BoardLayout::homeFor(const Loop &card, const QList<BoardColumn> &columns, Timestamp now,
                                            const QSet<QString> &customIds, const QSet<QString> &offBoardIds) {
    return homeFor(card, CardFacts::of(card, now), columns, now, customIds, offBoardIds);
}

// The first matching test wins, so the order of the tests is the priority of the columns. A rule
// whose column is absent falls back to "anytime" through _firstWithRule, except for "archived",
// which has no fallback.
std::optional<QString> BoardLayout::homeFor(const Loop &card, const CardFacts &f, const QList<BoardColumn> &columns,
                                            Timestamp now, const QSet<QString> &customIds, const QSet<QString> &offBoardIds) {
    const auto rule = [&](const char *r) { return _firstWithRule(columns, QLatin1String(r)); };

    if (f.archived) {
        for (const BoardColumn &c : columns)
            if (c.rule == QLatin1String("archived")) return c.id;
        return std::nullopt;
    }
    // An approval card without a run is held back here for its first day after closing, so it can
    // reach the "suggested" test further down. Once settled it goes to "done" from here.
    if (card.isDone() && (f.hasRun || !card.approvalEventId() || hasSettled(card, now))) return rule("done");
    if (card.isDropped()) return std::nullopt;
    // Placed after the done test, so a finished card still shows under "done" when its own column
    // belongs off this board. Cards stopped, waiting or due are hidden by it.
    if (card.columnId && offBoardIds.contains(*card.columnId)) return std::nullopt;
    if (f.stoppedByPerson) return rule("done");
    if (f.mcpQuiet) return rule("done");
    if (f.needsDecision) return rule("waiting");
    if (f.problem) return rule("waiting");
    if (!proposalIsLive(card, now)) return std::nullopt;
    if (card.isProposed()) return rule("suggested");
    // hasSettled is false for a card that is not done, so this takes open approval cards as well
    // as freshly closed ones.
    if (card.approvalEventId() && !card.filed && !hasSettled(card, now)) return rule("suggested");

    const bool retryAhead = f.status == QLatin1String("failed") && f.retryAhead;
    // A custom column and the due time count only while no run is active or about to retry. A
    // columnId that is not in customIds is ignored and the due time decides.
    if (!f.runActive && !retryAhead) {
        if (card.columnId && customIds.contains(*card.columnId)) return *card.columnId;
        if (!card.dueAt) return rule("anytime");
        // The day is tested before the window. At 14:00 a card due at 16:00 goes to "now", while
        // one due at 17:00, exactly three hours ahead, goes to "today". At 22:00 a card due at
        // 00:30 goes to "later", although it is closer than three hours.
        const bool dueByToday = Loop::dayKey(*card.dueAt) <= Loop::dayKey(now);
        if (dueByToday && card.dueAt->micros() < now.micros() + micros(NowWindowSeconds)) return rule("now");
        if (dueByToday) return rule("today");
        return rule("later");
    }
    // Looked up without the "anytime" fallback, because that fallback would be taken before "now"
    // had been tried.
    if (std::optional<QString> working = _ruleOrNull(columns)) return working;
    return rule("now");
}

void BoardLayout::sortNewestFirst(QList<LoopPtr> &cards, const std::function<Timestamp(const Loop &)> &keyOf) {
    if (cards.size() < 2) return;
    // Each card's key is taken once (the first card of an id gives the key of that id), then
    // the sort compares the keys it carries.
    QHash<QString, std::int64_t> keys;
    keys.reserve(cards.size());
    std::vector<std::pair<std::int64_t, LoopPtr>> keyed;
    keyed.reserve(size_t(cards.size()));
    for (const LoopPtr &card : cards) {
        auto it = keys.constFind(card->id);
        if (it == keys.constEnd()) it = keys.insert(card->id, keyOf(*card).micros());
        keyed.emplace_back(*it, card);
    }
    // Cards that share an id also share a key and compare equal, so the stable sort leaves them in
    // their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->id < b.second->id;
    });
    for (qsizetype i = 0; i < cards.size(); ++i) cards[i] = std::move(keyed[size_t(i)].second);
}

double BoardLayout::handOrder(const Loop &card) {
    if (card.sortOrder) return *card.sortOrder;
    // Without a stored order the creation time stands in, one unit per 100 seconds:
    // 1'700'000'000'000 ms gives 17'000'000. Newer cards therefore rank above older ones, and a
    // stored sortOrder has to be on the same scale to fall between them.
    if (card.createdAt) return double(card.createdAt->millis()) / 100'000.0;
    return 0;
}

void BoardLayout::sortByHand(QList<LoopPtr> &cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const LoopPtr &a, const LoopPtr &b) { return handOrder(*a) > handOrder(*b); });
}

void BoardLayout::_sortColumn(QList<LoopPtr> &cards, const BoardColumn &column, Timestamp now) {
    _sortColumn(cards, column, [now](const Loop &c) { return latestAt(c, now); }, [](const Loop &c) { return endAt(c); });
}

void BoardLayout::_sortColumn(QList<LoopPtr> &cards, const BoardColumn &column, const TimeOf &latestOf, const TimeOf &endOf) {
    static const QSet<QString> byLatest{"waiting", "working", "suggested", "attention", "now", "today", "later"};
    // "done" sorts by end time and the rules in the set by latest time. What remains, such as
    // "anytime", "archived" and custom columns, keeps the order set by hand.
    if (column.rule == QLatin1String("done")) sortNewestFirst(cards, endOf);
    else if (byLatest.contains(column.rule)) sortNewestFirst(cards, latestOf);
    else sortByHand(cards);
}

QHash<QString, QList<LoopPtr>> BoardLayout::assign(const QList<BoardColumn> &columns,
                                                   const QHash<QString, std::optional<QString>> &homes,
                                                   const QList<LoopPtr> &cards, Timestamp now) {
    return assign(columns, homes, cards, [now](const Loop &c) { return latestAt(c, now); }, [](const Loop &c) { return endAt(c); });
}

QHash<QString, QList<LoopPtr>> BoardLayout::assign(const QList<BoardColumn> &columns,
                                                   const QHash<QString, std::optional<QString>> &homes,
                                                   const QList<LoopPtr> &cards, const TimeOf &latestOf, const TimeOf &endOf) {
    QHash<QString, QList<LoopPtr>> board;
    // Each column gets an entry up front, so empty columns appear in the result too. The lookup
    // below then drops cards whose home is not among the given columns.
    for (const BoardColumn &c : columns) board.insert(c.id, {});
    for (const LoopPtr &card : cards) {
        const std::optional<QString> home = homes.value(card->id);
        if (!home) continue;
        const auto it = board.find(*home);
        if (it != board.end()) it->append(card);
    }
    for (const BoardColumn &c : columns) _sortColumn(board[c.id], c, latestOf, endOf);
    return board;
}

BoardDrop BoardLayout::dropAction(Timestamp now, const BoardColumn &column) {
    BoardDrop drop;
    const QString &rule = column.rule;
    if (rule == QLatin1String("now")) {
        drop.dueAt = Timestamp::fromMicros(now.micros() + micros(1'800));
        drop.timed = true;
    } else if (rule == QLatin1String("today")) {
        const Timestamp five = localAt(localDay(now), 17);
        // At 15:00 the drop gives 17:00. From 17:00 on that time is no longer ahead, so it becomes
        // two hours from now: 20:00 for a drop at 18:00.
        drop.dueAt = five > now ? five : Timestamp::fromMicros(now.micros() + micros(7'200));
        drop.timed = true;
    } else if (rule == QLatin1String("later")) {
        // Adding a calendar day rather than 24 hours keeps the time at 09:00 across a clock
        // change.
        drop.dueAt = localAt(localDay(now).addDays(1), 9);
        drop.timed = true;
    } else if (rule == QLatin1String("anytime")) {
        drop.clearDue = true;
    } else if (rule == QLatin1String("done")) {
        drop.complete = true;
    } else if (rule == QLatin1String("suggested") || rule == QLatin1String("archived") ||
               rule == QLatin1String("attention") || rule == QLatin1String("working") ||
               rule == QLatin1String("waiting")) {
        drop.refused = true;
    } else {
        // Rules not named above end here, not just "custom". homeFor honours the stored id only if
        // the caller also lists it in customIds.
        drop.columnId = column.id;
    }
    return drop;
}

} // namespace qh
