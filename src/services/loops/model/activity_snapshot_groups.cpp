// The board's columns and groups of ActivitySnapshot.
#include "services/loops/model/activity_snapshot.h"

#include <QDateTime>
#include <QVarLengthArray>
#include <algorithm>
#include "services/loops/model/board_layout.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"

namespace qh {

namespace {

using platform::Timestamp;

template <typename Pred>
QList<LoopPtr> where(const QList<LoopPtr> &cards, Pred pred) {
    QList<LoopPtr> out;
    for (const LoopPtr &c : cards)
        if (pred(*c)) out << c;
    return out;
}

// With nothing to leave out the list itself is returned, which Qt shares instead of copying its
// items.
QList<LoopPtr> without(const QList<LoopPtr> &cards, const QSet<QString> &ids) {
    if (ids.isEmpty()) return cards;
    return where(cards, [&](const Loop &c) { return !ids.contains(c.id); });
}

// Fills the slot on the first call and returns a reference into it from then on. The make function
// may read other groups, but must not lead back to the group it is filling, whose slot is still
// empty at that point.
template <typename Make>
const QList<LoopPtr> &once(std::optional<QList<LoopPtr>> &slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}

// Part of the memo key in countFor(), so a new mode needs its own name here; two unnamed modes
// would share their counts.
QString modeName(BoardFilterMode mode) {
    switch (mode) {
    case BoardFilterMode::mine: return QStringLiteral("mine");
    case BoardFilterMode::agent: return QStringLiteral("agent");
    case BoardFilterMode::everything: return QStringLiteral("everything");
    }
    return {};
}

} // namespace

// Readings are keyed by the card's address, so the card must be one that lives as long as the
// snapshot. The reference points into the hash, so use it before another card's facts are read,
// which may insert.
const CardFacts &ActivitySnapshot::facts(const Loop &card) const {
    // Looked up without a copy: the readings may be shared with the snapshot this one moved on from.
    if (const auto found = _facts.constFind(&card); found != _facts.constEnd()) return *found;
    // Makes room for all cards before the first insert, so that filling the hash does not have to
    // regrow it.
    if (_facts.isEmpty()) _facts.reserve(_cards.size());
    return *_facts.insert(&card, CardFacts::of(card, _now));
}

const QList<LoopPtr> &ActivitySnapshot::archived() const {
    return once(_archivedG, [&] { return where(visible(), [&](const Loop &c) { return facts(c).archived; }); });
}

const QList<LoopPtr> &ActivitySnapshot::unarchived() const {
    return once(_unarchivedG, [&] { return where(visible(), [&](const Loop &c) { return !facts(c).archived; }); });
}

// Besides cards that are done, this takes runs a person stopped and MCP runs gone quiet. That is
// why _live() leaves quiet and stopped ones out.
const QList<LoopPtr> &ActivitySnapshot::done() const {
    return once(_doneG, [&] {
        QList<LoopPtr> out = where(unarchived(), [&](const Loop &c) {
            return c.isDone() || facts(c).stoppedByPerson || facts(c).mcpQuiet;
        });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).endAt; });
        return out;
    });
}

const QList<LoopPtr> &ActivitySnapshot::doneToday() const {
    return once(_doneTodayG, [&] {
        // The day starts at local midnight, and startOfDay() also copes with days on which the
        // clock change skips that hour.
        const Timestamp midnight = Timestamp::fromDateTime(
            QDateTime::fromMSecsSinceEpoch(_now.millis(), Qt::LocalTime).date().startOfDay(Qt::LocalTime));
        return where(done(), [&](const Loop &c) {
            // A run refused step by step did nothing: it is no work done today.
            if (c.runDeclined()) return false;
            // A quiet run is dated by its last heartbeat, when it has one. If it was last heard
            // yesterday at 23:50 and taken as quiet after midnight, it does not count as done
            // today.
            Timestamp finished = facts(c).endAt;
            if (facts(c).mcpQuiet)
                if (const Loop::Time beat = c.runBeatAt()) finished = *beat;
            return finished >= midnight;
        });
    });
}

// Collects the open, active and queued runs for which the callback finds no fitting computer. Runs
// that are paused or wait for an editor window are left out before the callback is asked.
// workingNow() drops these ids and paused() takes them in, so both must use this one set.
const QSet<QString> &ActivitySnapshot::_waitsForComputer() const {
    if (!_waitsForComputerG) {
        QSet<QString> ids;
        if (_waitsFn)
            for (const LoopPtr &c : unarchived()) {
                const CardFacts &f = facts(*c);
                const bool queued = f.status == QLatin1String("queued") || f.status == QLatin1String("waiting_for_desktop");
                if (c->isOpen() && f.runActive && !f.waitsForEditorWindow && queued && !f.pausedAt && _waitsFn(*c, _now))
                    ids.insert(c->id);
            }
        _waitsForComputerG = std::move(ids);
    }
    return *_waitsForComputerG;
}

const QList<LoopPtr> &ActivitySnapshot::workingNow() const {
    return once(_workingG, [&] {
        QList<LoopPtr> out = where(unarchived(), [&](const Loop &c) {
            return facts(c).workingAt && !facts(c).pausedAt && !_waitsForComputer().contains(c.id);
        });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

// A paused card that waits on the person is left to waitingOnYou(). A run waiting for a computer
// belongs here even though nobody paused it.
const QList<LoopPtr> &ActivitySnapshot::paused() const {
    return once(_pausedG, [&] {
        QList<LoopPtr> out = where(unarchived(), [&](const Loop &c) {
            return (facts(c).pausedAt && !facts(c).waitsOnYou) || _waitsForComputer().contains(c.id);
        });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

// Keeps a request whatever its age and looks only at visible cards, while waitingCount() drops old
// ones and ignores the filter. The length of this list and that count can therefore differ.
const QList<LoopPtr> &ActivitySnapshot::waitingOnYou() const {
    return once(_waitingG, [&] {
        QList<LoopPtr> out = where(unarchived(), [&](const Loop &c) { return facts(c).waitsOnYou; });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

// Takes the cards and the instant as arguments instead of reading a snapshot, so it also serves
// lists from elsewhere. A proposal past its life is dropped even though its state still says
// proposed.
QList<LoopPtr> ActivitySnapshot::selectProposals(const QList<LoopPtr> &cards, Timestamp now) {
    QList<LoopPtr> out = where(cards, [&](const Loop &c) { return c.isProposed() && BoardLayout::proposalIsLive(c, now); });
    BoardLayout::sortNewestFirst(out, [now](const Loop &c) { return BoardLayout::latestAt(c, now); });
    return out;
}

const QList<LoopPtr> &ActivitySnapshot::proposals() const {
    return once(_proposalsG, [&] { return selectProposals(unarchived(), _now); });
}

// The common source of overdue(), today(), upcoming() and anytime(): committed or scheduled cards
// with nothing going on that another group shows. A card that starts working or needs a decision
// leaves all four at once.
const QList<LoopPtr> &ActivitySnapshot::_live() const {
    return once(_liveG, [&] {
        return where(unarchived(), [&](const Loop &c) {
            if (c.state != QLatin1String("committed") && c.state != QLatin1String("scheduled")) return false;
            const CardFacts &f = facts(c);
            return !f.needsDecision && !f.problem && !f.workingAt && !f.mcpQuiet && !f.needsAttention &&
                   f.status != QLatin1String("stopped") && f.status != QLatin1String("cancelled");
        });
    });
}

// The first moment of the next local day, to be used as an exclusive end. It is taken from the
// calendar and not as midnight plus 24 hours, since a day with a clock change is 23 or 25 hours
// long.
Timestamp ActivitySnapshot::_endOfToday() const {
    const QDate today = QDateTime::fromMSecsSinceEpoch(_now.millis(), Qt::LocalTime).date();
    return Timestamp::fromDateTime(today.addDays(1).startOfDay(Qt::LocalTime));
}

const QList<LoopPtr> &ActivitySnapshot::overdue() const {
    return once(_overdueG, [&] {
        QList<LoopPtr> out = where(_live(), [&](const Loop &c) { return facts(c).overdue; });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

const QList<LoopPtr> &ActivitySnapshot::today() const {
    return once(_todayG, [&] {
        const Timestamp end = _endOfToday();
        // Only the overdue reading sends a card to the other list, so one whose time has passed
        // without being read as overdue still stays here.
        QList<LoopPtr> out = where(_live(), [&](const Loop &c) { return c.dueAt && !facts(c).overdue && *c.dueAt < end; });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

const QList<LoopPtr> &ActivitySnapshot::upcoming() const {
    return once(_upcomingG, [&] {
        const Timestamp end = _endOfToday();
        // The end of today belongs to this side: a card due at 23:59 is today's, one due at 00:00
        // tomorrow is upcoming.
        QList<LoopPtr> out = where(_live(), [&](const Loop &c) { return c.dueAt && *c.dueAt >= end; });
        BoardLayout::sortNewestFirst(out, [&](const Loop &c) { return facts(c).latestAt; });
        return out;
    });
}

const QList<LoopPtr> &ActivitySnapshot::anytime() const {
    return once(_anytimeG, [&] {
        QList<LoopPtr> out = where(_live(), [](const Loop &c) { return !c.dueAt; });
        // With no due time to go by, these keep the order the person gave them, unlike the dated
        // groups.
        BoardLayout::sortByHand(out);
        return out;
    });
}

QList<LoopPtr> ActivitySnapshot::soonestFirst(QList<LoopPtr> cards) {
    // The stable sort lets cards with equal due times keep the order they came in, so the
    // newest-first order within each group decides ties.
    std::stable_sort(cards.begin(), cards.end(), [](const LoopPtr &a, const LoopPtr &b) {
        return a->dueAt.value_or(Timestamp{}) < b->dueAt.value_or(Timestamp{});
    });
    return cards;
}

// Paused cards lead, then the dated ones as a single run by due time, then the undated. The three
// dated groups are joined before sorting, because each is ordered by latest activity and not by
// due time. The list starts as a copy, so the kept paused group is not changed.
const QList<LoopPtr> &ActivitySnapshot::upNextAll() const {
    return once(_upNextG, [&] {
        QList<LoopPtr> out = paused();
        out << soonestFirst(overdue() + today() + upcoming());
        out << anytime();
        return out;
    });
}

const QList<BoardColumn> &ActivitySnapshot::customColumns() const {
    if (!_customG) {
        QList<BoardColumn> out;
        for (const BoardColumn &c : _columns)
            if (c.rule == QLatin1String("custom")) out << c;
        _customG = std::move(out);
    }
    return *_customG;
}

// Covers all cards and not just the visible ones, because countFor() asks about other filters than
// the current one. Entries line up with _cards by position. The arguments to homeFor() must match
// those in readingAt(), or movedOn() would compare homes the board does not use.
const QList<std::optional<QString>> &ActivitySnapshot::_homeAt() const {
    if (!_homeAtG) {
        QSet<QString> customIds;
        for (const BoardColumn &c : customColumns()) customIds.insert(c.id);
        QList<std::optional<QString>> homes;
        homes.reserve(_cards.size());
        for (const LoopPtr &c : _cards) homes << BoardLayout::homeFor(*c, facts(*c), _columns, _now, customIds, _offBoard);
        _homeAtG = std::move(homes);
    }
    return *_homeAtG;
}

const QHash<QString, std::optional<QString>> &ActivitySnapshot::_homes() const {
    if (!_homesG) {
        const QList<std::optional<QString>> &at = _homeAt();
        QHash<QString, std::optional<QString>> homes;
        homes.reserve(_cards.size());
        // When an id comes twice the later card's home wins, and the map ends up smaller than the
        // card list; countFor() relies on that to notice duplicates.
        for (qsizetype i = 0; i < _cards.size(); ++i) homes.insert(_cards[i]->id, at[i]);
        _homesG = std::move(homes);
    }
    return *_homesG;
}

const QHash<QString, QList<LoopPtr>> &ActivitySnapshot::board() const {
    // Homes are known for every card, but only the visible ones are handed over to be placed.
    if (!_boardG)
        _boardG = BoardLayout::assign(
            _columns, _homes(), visible(), [this](const Loop &c) { return facts(c).latestAt; },
            [this](const Loop &c) { return facts(c).endAt; });
    return *_boardG;
}

// Ids of the visible cards that sit in a custom column. The desk groups leave them out, so a card
// the person put in such a column does not show up a second time.
const QSet<QString> &ActivitySnapshot::_filed() const {
    if (!_filedG) {
        QSet<QString> ids;
        for (const BoardColumn &c : customColumns())
            for (const LoopPtr &card : board().value(c.id)) ids.insert(card->id);
        _filedG = std::move(ids);
    }
    return *_filedG;
}

const QList<LoopPtr> &ActivitySnapshot::deskSuggested() const {
    return once(_deskSuggestedG, [&] { return without(proposals(), _filed()); });
}
const QList<LoopPtr> &ActivitySnapshot::deskPaused() const {
    return once(_deskPausedG, [&] { return without(paused(), _filed()); });
}
const QList<LoopPtr> &ActivitySnapshot::deskToday() const {
    // Overdue and today's cards form one list by due time, so the longest overdue comes first.
    return once(_deskTodayG, [&] { return without(soonestFirst(overdue() + today()), _filed()); });
}
const QList<LoopPtr> &ActivitySnapshot::deskLater() const {
    return once(_deskLaterG, [&] { return without(soonestFirst(upcoming()), _filed()); });
}
const QList<LoopPtr> &ActivitySnapshot::deskAnytime() const {
    return once(_deskAnytimeG, [&] { return without(anytime(), _filed()); });
}

namespace {
// Cards in a column of these rules are no longer open work.
bool openRule(const QString &rule) { return rule != QLatin1String("done") && rule != QLatin1String("archived"); }
} // namespace

// The same answer as _openAt(), but by id, for when ids repeat. A home whose column is not in the
// list gets an empty rule and so counts as open.
const QHash<QString, bool> &ActivitySnapshot::_open() const {
    if (!_openG) {
        QHash<QString, QString> rules;
        for (const BoardColumn &c : _columns) rules.insert(c.id, c.rule);
        QHash<QString, bool> open;
        for (auto it = _homes().cbegin(); it != _homes().cend(); ++it)
            open.insert(it.key(), it.value() && openRule(rules.value(*it.value())));
        _openG = std::move(open);
    }
    return *_openG;
}

const QList<bool> &ActivitySnapshot::_openAt() const {
    if (!_openAtG) {
        QHash<QString, bool> columnOpen;
        for (const BoardColumn &c : _columns) columnOpen.insert(c.id, openRule(c.rule));
        QList<bool> open;
        open.reserve(_cards.size());
        // The default of true keeps an unlisted column open, as in _open() and movedOn(); the
        // three must agree.
        for (const std::optional<QString> &home : _homeAt()) open << (home && columnOpen.value(*home, true));
        _openAtG = std::move(open);
    }
    return *_openAtG;
}

const QStringList &ActivitySnapshot::_parentAt() const {
    if (!_parentAtG) {
        QStringList parents;
        parents.reserve(_cards.size());
        for (const LoopPtr &c : _cards) parents << c->runParentRunId();  // read trimmed
        _parentAtG = std::move(parents);
    }
    return *_parentAtG;
}

// Counts open cards the filter allows, leaving out steps whose parent is allowed too, unless the
// step needs a decision. With an open parent P, a step of P and a second step of P that needs a
// decision, the count is 2.
int ActivitySnapshot::countFor(const BoardFilter &filter) const {
    // Mode, agent and avatar make up the key, as in "agent|a1|". Anything else the filter came to
    // decide by would have to join it, or two choices would share one count.
    const QString key = modeName(filter.mode) + QLatin1Char('|') + filter.agentId.value_or(QString()) + QLatin1Char('|') +
                        filter.avatarId.value_or(QString());
    if (const auto it = _counts.constFind(key); it != _counts.constEnd()) return *it;
    const BoardFilter::CanonicalOf canonicalOf = [this](const QString &a) { return canonical(a); };
    BoardFilter::IsAvatarOf isAvatarOf;
    if (_isAvatarOf) isAvatarOf = [this](const QString &a) { return avatar(a); };
    // By position while every id is its own; the id sets are built only when a card has a
    // parent to look up or an id comes twice.
    const qsizetype n = _cards.size();
    // Up to 1024 cards fit on the stack; more go to the heap.
    QVarLengthArray<bool, 1024> allowedAt(n);
    for (qsizetype i = 0; i < n; ++i) allowedAt[i] = filter.allows(*_cards[i], canonicalOf, isAvatarOf);
    const bool uniqueIds = _homes().size() == n;
    std::optional<QSet<QString>> allowed;
    // Built on first use, so a board with unique ids and no parents never pays for the set.
    const auto allowedIds = [&]() -> const QSet<QString> & {
        if (!allowed) {
            allowed.emplace();
            for (qsizetype i = 0; i < n; ++i)
                if (allowedAt[i]) allowed->insert(_cards[i]->id);
        }
        return *allowed;
    };
    int count = 0;
    QSet<QString> counted;
    for (qsizetype i = 0; i < n; ++i) {
        const Loop &c = *_cards[i];
        // With repeated ids a card passes if any card of its id is allowed, and the id is counted
        // once.
        if (uniqueIds ? !allowedAt[i] : !allowedIds().contains(c.id)) continue;
        if (!(uniqueIds ? _openAt()[i] : _open().value(c.id)) || (!uniqueIds && counted.contains(c.id))) continue;
        const QString &parent = _parentAt()[i];
        // The parent is looked up among the allowed ids and not the open ones, so a step stays
        // folded even when its parent's column is closed.
        if (!parent.isEmpty() && allowedIds().contains(parent) && !facts(c).needsDecision) continue;
        if (!uniqueIds) counted.insert(c.id);
        ++count;
    }
    _counts.insert(key, count);
    return count;
}

const QStringList &ActivitySnapshot::agentsWithWork() const {
    if (!_agentsG) _agentsG = BoardFilter::agentsWithWork(_cards);
    return *_agentsG;
}

// The last firing can be later than anything latestAt() gives, so the later of the two stands for
// the card.
Timestamp ActivitySnapshot::freshAt(const Loop &card, Timestamp now) {
    const Timestamp latest = BoardLayout::latestAt(card, now);
    if (card.lastFiredAt && *card.lastFiredAt > latest) return *card.lastFiredAt;
    return latest;
}

// Compares only the first card of each side, so the given list must already be in display order;
// the proposals are newest first. No proposals never lead, an empty list always lets them, and on
// equal times the list stays ahead.
bool ActivitySnapshot::suggestionsLead(const QList<LoopPtr> &list) const {
    if (proposals().isEmpty()) return false;
    if (list.isEmpty()) return true;
    return BoardLayout::latestAt(*proposals().first(), _now) > freshAt(*list.first(), _now);
}

} // namespace qh
