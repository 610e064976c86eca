/*
 * Answers questions about a fixed set of cards at one instant, working each answer out on first
 * read and keeping it in a mutable slot. visible() and _everything() filter and fold the cards;
 * the waiting count and the chat marks are then read from _everything(). movedOn() makes the
 * snapshot for a later instant: a queue of the cards' next changes tells it which cards to read
 * again, and comparing their old and new readings decides which slots the new snapshot inherits.
 * The queue is handed along from snapshot to snapshot, so it is not built anew at every step.
 */
#include "services/loops/model/activity_snapshot.h"

#include "services/loops/model/activity_contract_reader.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"

#include <algorithm>

namespace qh {

ActivitySnapshot::ActivitySnapshot(BoardFilter::CanonicalOf canonicalOf, QList<LoopPtr> cards, QList<BoardColumn> columns,
                                   BoardFilter filter, BoardFilter::IsAvatarOf isAvatarOf, platform::Timestamp now,
                                   QSet<QString> offBoardColumnIds, WaitsForComputer waitsForComputer,
                                   WaitsChange waitsChange)
    : _canonicalOf(std::move(canonicalOf)), _cards(std::move(cards)), _columns(std::move(columns)),
      _filter(std::move(filter)), _isAvatarOf(std::move(isAvatarOf)), _now(now), _offBoard(std::move(offBoardColumnIds)),
      _waitsFn(std::move(waitsForComputer)), _waitsChangeFn(std::move(waitsChange)) {}

std::optional<platform::Timestamp> ActivitySnapshot::nextChange(const Loop &card, platform::Timestamp now) {
    ClockChange change(now);
    // Registers an instant and the microsecond after it, since one rule may flip on reaching a
    // limit and another only on passing it. A card waiting since T with a 7-day limit is still
    // fresh at T + 604,800 s and stale one microsecond later.
    const auto both = [&](const Loop::Time &t, std::int64_t seconds) {
        if (!t) return;
        change.at(t->micros() + seconds * 1'000'000);
        change.at(t->micros() + seconds * 1'000'000 + 1);
    };
    if (card.run) {
        // A run's heartbeat going stale, an editor stalling, a quiet MCP run, a retry coming.
        const Loop::Time beat = card.runBeatAt();
        const Loop::Time base = beat ? beat : card.createdAt;
        change.olderThan(base, Loop::StaleRunSeconds);
        change.olderThan(base, Loop::StalledEditorSeconds);
        change.olderThan(beat, Loop::QuietMcpSeconds);
        both(card.run.isoTime("retry_at"), 0);
    }
    // A due time coming into the now window, then passing.
    both(card.dueAt, 0);
    // The negative offset gives the moment the card enters the window, ahead of its due time.
    both(card.dueAt, -BoardLayout::NowWindowSeconds);
    // A done card settling, a proposal's life ending.
    if (card.isDone()) both(card.closedAt, BoardLayout::SettleSeconds);
    // Restoring a proposal starts its life again, so the restore time takes precedence over the
    // creation time.
    if (card.isProposed()) both(card.restoredAt ? card.restoredAt : card.createdAt, BoardLayout::ProposalLifeSeconds);
    // A request (always a run's) growing too old for the waiting count, whichever time it waits since.
    if (card.run) {
        // All the candidate times are registered because which of them the card waits since
        // depends on its state. One too many costs only an extra reading, while a missed one would
        // leave a stale count carried over.
        const std::int64_t quiet = quietAfter().count();
        for (const Loop::Time &t : {card.runWaitingSince(), card.runFinishedAt(), card.runUpdatedAt(), card.runQueuedAt(),
                                    card.createdAt, card.closedAt, card.restoredAt})
            both(t, quiet);
    }
    return change.soonest();
}

// Takes the earlier of the board's own next change and the one the callback reports. A callback
// answer that is not after the given instant is ignored, as it would make the card due again at
// every step.
std::optional<platform::Timestamp> ActivitySnapshot::changeOf(const Loop &card, platform::Timestamp at) const {
    std::optional<platform::Timestamp> soonest = nextChange(card, at);
    if (_waitsChangeFn)
        if (const std::optional<platform::Timestamp> w = _waitsChangeFn(card, at); w && *w > at && (!soonest || *w < *soonest))
            soonest = w;
    return soonest;
}

// Reads what decides a card's places at one instant. The facts come from the caller, so movedOn()
// can pass the ones already kept for the old instant. Anything new that a column or count reads
// against the clock must be part of this reading, or movedOn() would carry over a value that no
// longer holds.
ActivitySnapshot::Reading ActivitySnapshot::readingAt(const Loop &card, const CardFacts &f, platform::Timestamp at) const {
    Reading r;
    r.facts = f;
    QSet<QString> customIds;
    for (const BoardColumn &c : customColumns()) customIds.insert(c.id);
    r.home = BoardLayout::homeFor(card, f, _columns, at, customIds, _offBoard);
    // Asked here without the further conditions of _waitsForComputer(), so this can differ where
    // that set does not; the columns are then merely worked out again.
    r.waits = _waitsFn && _waitsFn(card, at);
    r.live = BoardLayout::proposalIsLive(card, at);
    std::int64_t waitingAt = 0;
    if (const std::optional<CardSince> since = CardTime::since(card, at)) waitingAt = since->at.micros();
    else if (card.createdAt) waitingAt = card.createdAt->micros();
    // The same limit and the same fallbacks as in waitingCount(), and the two must stay in step.
    // With neither a since time nor a creation time the card counts from 0.
    r.fresh = waitingAt >= at.micros() - std::int64_t(quietAfter().count()) * 1'000'000;
    return r;
}

// Moves the queue out and leaves the slot null, because the caller pops entries from it. When
// there is none, because this is the first of a chain or it was already handed on, one is built
// from every card as of _now. It holds at most one entry per card, and cards that no longer change
// with the clock have none.
std::shared_ptr<ActivitySnapshot::Changes> ActivitySnapshot::takeChanges() const {
    std::shared_ptr<Changes> changes = std::move(_changes);
    if (changes) return changes;
    std::vector<Change> all;
    all.reserve(size_t(_cards.size()));
    for (qsizetype i = 0; i < _cards.size(); ++i)
        if (const std::optional<platform::Timestamp> at = changeOf(*_cards[i], _now)) all.emplace_back(at->micros(), i);
    return std::make_shared<Changes>(std::greater<Change>(), std::move(all));
}

// Copies every slot as it stands, so what was not yet worked out stays empty and is still computed
// on demand. The readings are keyed by card address, which holds because the next snapshot shares
// the same card pointers. A new slot has to be added here to be inherited. The change queue is
// left out, since movedOn() hands it over itself.
void ActivitySnapshot::carryFrom(const ActivitySnapshot &p) {
    _canonicalMemo = p._canonicalMemo;
    _avatarMemo = p._avatarMemo;
    _visible = p._visible;
    _all = p._all;
    _waiting = p._waiting;
    _chats = p._chats;
    _archivedG = p._archivedG, _unarchivedG = p._unarchivedG, _doneG = p._doneG, _doneTodayG = p._doneTodayG;
    _workingG = p._workingG, _pausedG = p._pausedG, _waitingG = p._waitingG, _proposalsG = p._proposalsG;
    _liveG = p._liveG, _overdueG = p._overdueG, _todayG = p._todayG, _upcomingG = p._upcomingG;
    _anytimeG = p._anytimeG, _upNextG = p._upNextG, _deskSuggestedG = p._deskSuggestedG;
    _deskPausedG = p._deskPausedG, _deskTodayG = p._deskTodayG, _deskLaterG = p._deskLaterG;
    _deskAnytimeG = p._deskAnytimeG;
    _customG = p._customG;
    _boardG = p._boardG;
    _agentsG = p._agentsG;
    _homesG = p._homesG;
    _waitsForComputerG = p._waitsForComputerG;
    _filedG = p._filedG;
    _openG = p._openG;
    _homeAtG = p._homeAtG;
    _openAtG = p._openAtG;
    _parentAtG = p._parentAtG;
    _counts = p._counts;
    _facts = p._facts;
}

std::shared_ptr<const ActivitySnapshot> ActivitySnapshot::movedOn(platform::Timestamp now) const {
    // Starts with every slot empty. It is returned that way when the day changed or the clock went
    // back, since the queue only runs forward and knows nothing of changes before _now.
    auto next = std::make_shared<ActivitySnapshot>(_canonicalOf, _cards, _columns, _filter, _isAvatarOf, now, _offBoard,
                                                   _waitsFn, _waitsChangeFn);
    // Midnight moves every day rule (today, later, done today): worked out afresh.
    if (now < _now || Loop::dayKey(now) != Loop::dayKey(_now)) return next;
    std::shared_ptr<Changes> changes = takeChanges();
    // The cards whose next change came, read at both instants.
    QList<qsizetype> due;
    // A change falling exactly on now has come, so it is taken too; entries after now stay queued
    // for a later step.
    while (!changes->empty() && changes->top().first <= now.micros()) {
        due << changes->top().second;
        changes->pop();
    }
    std::sort(due.begin(), due.end());
    due.erase(std::unique(due.begin(), due.end()), due.end());
    bool same = true;
    // What the counts, the chats' marks and the filter read of a card; the columns read more.
    bool countsSame = true, waitingSame = true, chatsSame = true, filterSame = true;
    // Must agree with _openAt(): a home column missing from the list counts as open, and a card
    // without a home does not.
    QHash<QString, bool> openColumn;
    for (const BoardColumn &c : _columns)
        openColumn.insert(c.id, c.rule != QLatin1String("done") && c.rule != QLatin1String("archived"));
    const auto open = [&](const std::optional<QString> &home) { return home && openColumn.value(*home, true); };
    // The same test by which waitingCount() picks its candidates.
    const auto asks = [](const Loop &card, const CardFacts &f) { return (f.needsDecision && card.isOpen()) || f.problem; };
    QHash<const Loop *, CardFacts> moved;
    for (const qsizetype i : due) {
        const Loop &card = *_cards[i];
        const auto kept = _facts.constFind(&card);
        // Facts never asked for are worked out for the old instant, so both sides of the
        // comparison exist even when no column was read before.
        const CardFacts before = kept != _facts.constEnd() ? *kept : CardFacts::of(card, _now);
        const CardFacts after = CardFacts::of(card, now);
        const Reading was = readingAt(card, before, _now);
        const Reading is = readingAt(card, after, now);
        if (was != is) same = false;
        // These flags start true and can only fall, so one changed card is enough to stop a value
        // from being carried.
        filterSame = filterSame && before.problem == after.problem;
        countsSame = countsSame && before.problem == after.problem && before.needsDecision == after.needsDecision &&
                     open(was.home) == open(is.home);
        waitingSame = waitingSame && asks(card, before) == asks(card, after) && was.fresh == is.fresh &&
                      before.latestAt == after.latestAt;
        chatsSame = chatsSame && before.problem == after.problem && before.workingAt == after.workingAt;
        moved.insert(&card, after);
        // Queued again from now, which keeps the queue at one entry per card; a card with no
        // further change drops out.
        if (const std::optional<platform::Timestamp> at = changeOf(card, now)) changes->emplace(at->micros(), i);
    }
    if (same) {
        next->carryFrom(*this);
    } else {
        // The readings of the other cards still hold; the columns are worked out from them.
        next->_canonicalMemo = _canonicalMemo;
        next->_avatarMemo = _avatarMemo;
        // These three come from the cards and columns alone and read no clock, so they hold at any
        // instant.
        next->_customG = _customG;
        next->_agentsG = _agentsG;
        next->_parentAtG = _parentAtG;
        // Whatever reads none of what changed is carried too.
        if (filterSame) {
            next->_visible = _visible;
            next->_all = _all;
        }
        // countFor() depends on the filter, on whether the home column is open and on
        // needsDecision, so all of them must have held.
        if (filterSame && countsSame) next->_counts = _counts;
        if (filterSame && waitingSame) next->_waiting = _waiting;
        if (filterSame && chatsSame) next->_chats = _chats;
        next->_facts = _facts;
        // Replaces the outdated readings of the due cards. In the other branch they compared
        // equal, so the kept ones serve as they are.
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) next->_facts.insert(it.key(), it.value());
    }
    // From here on the queue belongs to the new snapshot; asking this one to move on again would
    // build another from all cards.
    next->_changes = std::move(changes);
    return next;
}

// Without a callback an assignee is its own canonical id. The answer is kept, so the callback runs
// once per distinct assignee.
QString ActivitySnapshot::canonical(const QString &assignee) const {
    const auto it = _canonicalMemo.constFind(assignee);
    if (it != _canonicalMemo.constEnd()) return *it;
    const QString id = _canonicalOf ? _canonicalOf(assignee) : assignee;
    _canonicalMemo.insert(assignee, id);
    return id;
}

bool ActivitySnapshot::avatar(const QString &assignee) const {
    const auto it = _avatarMemo.constFind(assignee);
    if (it != _avatarMemo.constEnd()) return *it;
    const bool is = _isAvatarOf && _isAvatarOf(assignee);
    _avatarMemo.insert(assignee, is);
    return is;
}

const QList<LoopPtr> &ActivitySnapshot::visible() const {
    if (!_visible) {
        const BoardFilter::CanonicalOf canonicalOf = [this](const QString &a) { return canonical(a); };
        // Stays empty when no callback was given, so the filter sees that there is none instead of
        // one that answers false.
        BoardFilter::IsAvatarOf isAvatarOf;
        if (_isAvatarOf) isAvatarOf = [this](const QString &a) { return avatar(a); };
        _visible = BoardFilter::foldDelegatedSteps(BoardFilter::apply(_cards, _filter, canonicalOf, isAvatarOf));
    }
    return *_visible;
}

const QList<LoopPtr> &ActivitySnapshot::_everything() const {
    if (!_all) {
        QList<LoopPtr> folded;
        if (_filter == BoardFilter{}) {
            folded = visible();  // the board already shows everything
        } else {
            const BoardFilter::CanonicalOf canonicalOf = [this](const QString &a) { return canonical(a); };
            BoardFilter::IsAvatarOf isAvatarOf;
            if (_isAvatarOf) isAvatarOf = [this](const QString &a) { return avatar(a); };
            folded = BoardFilter::foldDelegatedSteps(BoardFilter::apply(_cards, BoardFilter{}, canonicalOf, isAvatarOf));
        }
        QList<LoopPtr> kept;
        // A filed card is kept only while its run is active or needs a decision, so one filed with
        // a finished run adds neither a count nor a chat mark.
        for (const LoopPtr &card : folded)
            if (!card->filed || card->runActive() || card->runNeedsDecision()) kept << card;
        _all = std::move(kept);
    }
    return *_all;
}

// Worked out once per process, so the contract has to be registered before the first call; a later
// registration changes nothing here. A limit of 3 gives 259,200 seconds, and 0 or less falls back
// to 7 days, 604,800 seconds.
std::chrono::seconds ActivitySnapshot::quietAfter() {
    static const std::chrono::seconds quiet = [] {
        // The contract holds the number of days; 7 when it cannot be read.
        const auto reader = ActivityContractReader::registered();
        const int days = reader ? reader->limit(QStringLiteral("quietAfterDays")) : 0;
        return std::chrono::seconds(std::int64_t(days > 0 ? days : 7) * 86'400);
    }();
    return quiet;
}

// Counts distinct keys, not cards, because several cards can stand for one request. Two cards
// sharing an approval event and a third with no event at all give 2.
int ActivitySnapshot::waitingCount() const {
    if (!_waiting) {
        const std::int64_t cut = _now.micros() - std::int64_t(quietAfter().count()) * 1'000'000;
        QSet<QString> keys;
        for (const LoopPtr &card : _everything()) {
            const bool candidate = (card->runNeedsDecision() && card->isOpen()) || card->runIsProblem(_now);
            if (!candidate) continue;
            std::int64_t waitingAt = 0;
            if (const std::optional<CardSince> since = CardTime::since(*card, _now)) waitingAt = since->at.micros();
            else if (card->createdAt) waitingAt = card->createdAt->micros();
            // A card waiting since exactly the cut still counts.
            if (waitingAt < cut) continue;
            // The approval event comes first, then the event the run says it needs, then the
            // card's own id, so a card with neither event counts by itself.
            QString key = card->approvalEventId().value_or(QString());
            if (key.isEmpty()) key = json::text(json::member(card->runMap(), "needs_event_id")).trimmed();
            if (key.isEmpty()) key = card->id;
            keys.insert(key);
        }
        _waiting = int(keys.size());
    }
    return *_waiting;
}

const QHash<QString, ChatActivity> &ActivitySnapshot::chats() const {
    if (!_chats) {
        QHash<QString, ChatActivity> marks;
        for (const LoopPtr &card : _everything()) {
            std::optional<ChatActivity> mark;
            // Tested in the order of the enum, strongest first, so a card that fits several marks
            // gets the strongest. An interrupted run is not taken as waiting, but may still be a
            // problem or working.
            if (card->isOpen() && card->runNeedsInput() && !card->runWasInterrupted()) mark = ChatActivity::waiting;
            else if (card->runIsProblem(_now)) mark = ChatActivity::problem;
            else if (card->runWorkingAt(_now)) mark = ChatActivity::working;
            if (!mark) continue;
            QString chat = card->conversationId.value_or(QString());
            if (chat.isEmpty()) chat = card->runConversationId().value_or(QString());
            if (chat.isEmpty()) continue;
            const auto it = marks.constFind(chat);
            // A lower enum value is stronger. A chat marked working (2) becomes problem (1) when
            // such a card follows, and a later working card leaves it so.
            if (it == marks.constEnd() || int(*it) > int(*mark)) marks.insert(chat, *mark);
        }
        _chats = std::move(marks);
    }
    return *_chats;
}

} // namespace qh
