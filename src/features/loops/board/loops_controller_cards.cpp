// LoopsController: the snapshot the views read and the plain card actions.
#include "features/loops/board/loops_controller.h"

#include <QDebug>
#include <algorithm>
#include <QSet>
#include "services/loops/model/activity_clock.h"
#include "features/loops/board/assignee_directory.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "features/loops/board/run_status_view.h"
#include "services/device/channel/device_presence.h"
#include "services/requests/request_from.h"
#include "services/loops/loops_repository.h"

namespace qh {

// Raises the counter that snapshot() compares with the one behind its cached copy. The merge
// itself waits for the next read, so several setters in a row cost one merge if nobody reads in
// between. The counter moves before the signal, so a slot that reads at once already gets new
// cards.
void LoopsController::cardsChanged() {
    ++_cardsVersion;
    emit snapshotInputsChanged();
}

// Leaves _cardsVersion alone, so the next snapshot() is built over the cards already merged.
void LoopsController::viewChanged() {
    ++_viewVersion;
    emit snapshotInputsChanged();
}

void LoopsController::_setLoops(QList<LoopPtr> cards) {
    _loops = std::move(cards);
    emit loopsChanged();
}

void LoopsController::setFilter(BoardFilter filter) {
    // An equal filter raises no counter, so the cached snapshot and the objects in it stay in use.
    if (filter == _filter) return;
    _filter = std::move(filter);
    viewChanged();
}

void LoopsController::setTab(const QString &tab) {
    static const QStringList segments{QStringLiteral("all"), QStringLiteral("today"), QStringLiteral("done"), QStringLiteral("archived")};
    // Unknown names are ignored and the current tab stays. The match is case-sensitive, so "Done"
    // is refused.
    if (!segments.contains(tab)) return;
    if (tab == _tab) return;
    _tab = tab;
    // The tab is not an input of the snapshot, so no version counter moves here.
    emit tabChanged();
}

void LoopsController::setApprovals(QList<ActionRequiredItem> items) {
    QList<ApprovalEvent> events;
    events.reserve(items.size());
    // The events must be read out before items is moved from below. Both lists are replaced
    // together, so they describe the same approvals.
    for (const ActionRequiredItem &item : items) events << item.approvalEvent();
    _approvalItems = std::move(items);
    _approvals = std::move(events);
    ++_approvalsSet;
    cardsChanged();
}

void LoopsController::setPostDrafts(Json drafts) {
    // A null or an array is stored as {}, so the merge is handed an object whatever came in.
    _postDrafts = drafts.is_object() ? std::move(drafts) : Json::object();
    cardsChanged();
}

void LoopsController::setComputerAsks(SplitAsks asks) {
    _asks = std::move(asks);
    cardsChanged();
}

// Merges on copies, then swaps each copy for an existing object with the same content where there
// is one. An unchanged card so keeps its pointer from one merge to the next. The method is const
// but replaces _mergedById, the memory of the last merge.
QList<LoopPtr> LoopsController::_mergeCards() const {
    QList<Loop> stored;
    stored.reserve(_loops.size());
    for (const LoopPtr &c : _loops)
        if (c) stored << *c;
    // Stored cards that need nothing from an approval keep their own objects.
    QHash<QString, LoopPtr> storedById;
    for (const LoopPtr &c : _loops)
        if (c) storedById.insert(c->id, c);
    // The merge gets values, not the shared objects, so markAsked() below can write to a card
    // without touching the stored one.
    QList<Loop> merged = ApprovalCards::merge(stored, _approvals, _postDrafts);
    for (Loop &card : merged) {
        // An ask whose card id is not among the merged cards marks nothing.
        const auto ask = _asks.byCard.constFind(card.id);
        if (ask != _asks.byCard.constEnd()) markAsked(card, *ask);
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ActivityClock::now().millis(), Qt::LocalTime);
    for (const LoopPtr &asked : askCards(_asks.loose, now)) merged << *asked;
    QList<LoopPtr> out;
    out.reserve(merged.size());
    QHash<QString, LoopPtr> byId;
    for (const Loop &card : merged) {
        // The object from the last merge is preferred, then the stored one, and a new one is made
        // only if neither matches. When an approval goes away and the card equals its stored form
        // again, the last merged object no longer matches and the stored pointer comes back.
        LoopPtr kept = _mergedById.value(card.id);
        if (!kept || !kept->sameContent(card)) {
            const LoopPtr own = storedById.value(card.id);
            kept = own && own->sameContent(card) ? own : std::make_shared<const Loop>(card);
        }
        byId.insert(card.id, kept);
        out << kept;
    }
    // Replaced as a whole, so cards that left the board are not kept alive from here.
    _mergedById = std::move(byId);
    return out;
}

// Answers in one of three ways: the cached snapshot as it is, the cached one moved on to a new
// minute, or a new one when cards, view, directory or online devices changed.
std::shared_ptr<const ActivitySnapshot> LoopsController::snapshot() const {
    const platform::Timestamp now = ActivityClock::now();
    // Whole minutes: 125 s and 179 s both give 2, 180 s gives 3. Reads within one minute with
    // unchanged inputs share the same pointer.
    const qint64 minute = now.seconds() / 60;
    const QString directoryStamp = _directoryStamp();
    QList<RunDevice> online = RunStatusView::onlineDevices(DevicePresence::instance().devices());
    QStringList devices;
    // The stamp has the form "id:name,id:name", so a rename or a change of order counts as a
    // change too, not just a device coming or going.
    for (const RunDevice &d : online) devices << d.id + QLatin1Char(':') + d.name;
    const QString devicesStamp = devices.join(QLatin1Char(','));
    if (_snapshot && _snapCardsVersion == _cardsVersion && _snapViewVersion == _viewVersion &&
        _snapDirectory == directoryStamp && _snapDevices == devicesStamp) {
        // Only the clock moved: the cards whose next change came are read again, the rest kept.
        if (_snapMinute != minute) {
            _snapshot = _snapshot->movedOn(now);
            _snapMinute = minute;
        }
        return _snapshot;
    }
    // Checked apart from the other inputs, so a new filter or a device going offline does not
    // merge the cards again.
    if (_snapCardsVersion != _cardsVersion) {
        _merged = _mergeCards();
        _snapCardsVersion = _cardsVersion;
    }
    QList<BoardColumn> active;
    QSet<QString> offBoard;
    for (const BoardColumn &c : _allColumns) {
        // Columns of other boards go along as ids, so the snapshot can tell a card placed on
        // another board.
        if (c.boardId == _activeBoardId) active << c;
        else offBoard.insert(c.id);
    }
    // A queued run no online computer can take counts as paused, as its status line says.
    ActivitySnapshot::WaitsForComputer waits = [online = std::move(online)](const Loop &card, platform::Timestamp at) {
        // The lambda owns the list of online devices as it was at build time. It cannot go stale
        // unnoticed, because another list gives another stamp and so a new snapshot.
        return RunStatusView::of(card, at, online).key == QLatin1String("needs_computer");
    };
    _snapshot = std::make_shared<const ActivitySnapshot>(
        canonicalOf(), _merged, BoardColumn::forDisplay(active, _activeBoardId == Board::mainId), _filter,
        isAvatarOf(), now, std::move(offBoard), std::move(waits),
        [](const Loop &card, platform::Timestamp at) { return RunStatusView::needsComputerChange(card, at); });
    _snapDirectory = directoryStamp;
    _snapDevices = devicesStamp;
    _snapViewVersion = _viewVersion;
    _snapMinute = minute;
    return _snapshot;
}

QString LoopsController::_directoryStamp() {
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    // No directory gives an empty stamp, so registering one with a non-empty stamp later makes
    // snapshot() rebuild.
    return directory ? directory->stamp() : QString();
}

BoardFilter::CanonicalOf LoopsController::canonicalOf() {
    // Without an assignee directory, ids are compared by their canonical agent id.
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    if (!directory) return [](const QString &a) { return AssigneeDirectory::canonicalAgentId(a); };
    // The lambda shares ownership of the directory, so it stays valid for as long as a snapshot
    // holds the lambda.
    return [directory](const QString &a) { return directory->canonicalId(a); };
}

BoardFilter::IsAvatarOf LoopsController::isAvatarOf() {
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    // Without a directory the result is a default-constructed value, not a function that answers
    // false.
    if (!directory) return {};
    return [directory](const QString &a) { return directory->isAvatar(a); };
}

// Each of these getters asks snapshot() anew, so two calls can fall on either side of a change.
// Code that needs lists that agree should take one snapshot() and read them all from it.
QList<LoopPtr> LoopsController::cards() const { return snapshot()->cards(); }
QList<LoopPtr> LoopsController::visible() const { return snapshot()->visible(); }
QList<LoopPtr> LoopsController::archived() const { return snapshot()->archived(); }
QList<LoopPtr> LoopsController::done() const { return snapshot()->done(); }
QList<LoopPtr> LoopsController::proposals() const { return snapshot()->proposals(); }
QHash<QString, QList<LoopPtr>> LoopsController::board() const { return snapshot()->board(); }
QStringList LoopsController::agentsWithWork() const { return snapshot()->agentsWithWork(); }
bool LoopsController::isEmpty() const { return snapshot()->cards().isEmpty(); }
bool LoopsController::suggestionsLead(const QList<LoopPtr> &list) const { return snapshot()->suggestionsLead(list); }

// Reads the stored loops, not the merged cards, so cards made from approvals or computer asks do
// not count. Closed cards are passed over whatever their run says.
bool LoopsController::hasQueuedWork() const {
    for (const LoopPtr &c : _loops) {
        if (!c || !c->isOpen()) continue;
        const std::optional<QString> status = c->runStatus();
        // A missing status is unequal to both names, so such a card is not queued.
        if (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop")) return true;
    }
    return false;
}

// Ids are trimmed and blank ones become absent: (" ev1 ", "", " ") gives a target with only the
// event "ev1". If all three are blank, the earlier target stays and no signal goes out. The same
// target given twice is signalled twice.
void LoopsController::focusApproval(const QString &eventId, const QString &loopId, const QString &reviewId) {
    const auto some = [](const QString &s) -> std::optional<QString> {
        const QString t = s.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    ApprovalTarget target{some(eventId), some(reviewId), some(loopId)};
    if (!target.event && !target.review && !target.loop) return;
    _focusTarget = std::move(target);
    emit focusTargetChanged();
}

// ---- computer asks ----

LoopsController::SplitAsks LoopsController::splitAsks(const QList<Json> &records, const QDateTime &now) {
    SplitAsks out;
    for (const Json &record : records) {
        // A record that already has an outcome is no longer an open ask.
        if (RequestFrom::deviceOutcome(record, now)) continue;
        const RequestModel ask = RequestFrom::deviceAsk(record, now);
        // One ask is kept for each card; a later record for the same card replaces the earlier
        // one.
        if (const std::optional<QString> card = ComputerAsks::runCardId(record)) out.byCard.insert(*card, ask);
        else out.loose << ask;
    }
    // Undated asks come first, by id descending, then dated ones from newest to oldest: undated
    // "b", undated "a", 10:00, 09:00. Asks with the same time keep their order in the records.
    std::stable_sort(out.loose.begin(), out.loose.end(), [](const RequestModel &a, const RequestModel &b) {
        if (!a.askedAt || !b.askedAt) {
            if (a.askedAt.has_value() != b.askedAt.has_value()) return !a.askedAt.has_value();
            return a.id > b.id;
        }
        return *a.askedAt > *b.askedAt;
    });
    return out;
}

void LoopsController::markAsked(Loop &card, const RequestModel &ask) {
    // The other fields of an existing run are kept. A missing run, or one that is not an object,
    // starts as {} so that keys can be set on it.
    Json run = card.run && card.run->is_object() ? *card.run : Json::object();
    run["computer_ask"] = toStd(ask.id);
    if (ask.askedAt) run["computer_ask_at"] = toStd(*Loop::_iso(platform::Timestamp::fromDateTime(*ask.askedAt)));
    card.run = std::move(run);
}

QList<LoopPtr> LoopsController::askCards(const QList<RequestModel> &asks, const QDateTime &now) {
    QList<LoopPtr> out;
    for (const RequestModel &ask : asks) {
        // The limit itself counts as lapsed: an ask that lapses at 10:00 is gone at 10:00. One
        // without a limit stays.
        if (ask.lapsesAt && !(*ask.lapsesAt > now)) continue;
        Loop card;
        // The id depends on the ask alone, so ask "7" is "ar_device_7" at each merge and
        // _mergeCards() can find its earlier object again.
        card.id = QStringLiteral("ar_device_") + ask.id;
        card.text = ask.title;
        card.kind = QStringLiteral("reflect");
        card.state = QStringLiteral("committed");
        card.origin = QStringLiteral("manual");
        if (!ask.conversationId.isEmpty()) card.conversationId = ask.conversationId;
        if (ask.askedAt) card.createdAt = platform::Timestamp::fromDateTime(*ask.askedAt);
        Json run{{"status", "needs_input"}, {"phase", "waiting_for_user"}, {"needs_kind", "approval"}, {"needs", toStd(ask.title)}};
        if (ask.askedAt) run["asked_at"] = toStd(*Loop::_iso(platform::Timestamp::fromDateTime(*ask.askedAt)));
        card.run = std::move(run);
        out << std::make_shared<const Loop>(std::move(card));
    }
    return out;
}

// ---- card actions ----

bool LoopsController::_writable(const Loop &card) {
    // The gate in front of the card writes below. A refused write is only logged: the action ends
    // normally and its caller gets no error.
    if (!card.isVirtual()) return true;
    qDebug().noquote() << QStringLiteral("LoopsController: refused a write to synthesized card ") + card.id +
                              QStringLiteral(" — an approval is answered through its own sheet, not by patching a loop "
                                             "that does not exist.");
    return false;
}

// The coroutine takes the pointer by value, as the other actions do, so the card outlives the
// suspension while the repository works on a reference to it.
QCoro::Task<> LoopsController::snooze(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.snooze(*card, std::chrono::seconds(3'600));
}

QCoro::Task<> LoopsController::drop(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.drop(*card);
}

QCoro::Task<> LoopsController::completeSuggestion(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.markDone(*card);
}

QCoro::Task<> LoopsController::commit(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.reopen(*card);
}

QCoro::Task<> LoopsController::toggleDone(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    // A card with a run cannot be ticked off by hand here, but once done it can still be reopened.
    if (card->run && !card->isDone()) co_return;
    LoopsRepository repo;
    if (card->isDone()) co_await repo.reopen(*card);
    else co_await repo.markDone(*card);
}

QCoro::Task<> LoopsController::restore(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.setArchived(*card, false);
}

QCoro::Task<> LoopsController::file(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    const QString reason = CardPresentation::archiveBlockReason(*card);
    // The caller receives this when it awaits the task. Synthesized cards have already returned
    // quietly above.
    if (!reason.isEmpty()) throw CardStateError(reason.toStdString());
    LoopsRepository repo;
    co_await repo.setArchived(*card, true);
}

QCoro::Task<> LoopsController::reorder(LoopPtr card, LoopPtr before, LoopPtr after) {
    if (!card || !_writable(*card)) co_return;
    // A null neighbour becomes nullopt, meaning there is no card on that side.
    std::optional<Loop> above = before ? std::optional<Loop>(*before) : std::nullopt;
    std::optional<Loop> below = after ? std::optional<Loop>(*after) : std::nullopt;
    LoopsRepository repo;
    co_await repo.reorder(*card, std::move(above), std::move(below));
}

QCoro::Task<> LoopsController::setColumn(LoopPtr card, std::optional<QString> columnId) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.setColumn(*card, std::move(columnId));
}

QCoro::Task<> LoopsController::reschedule(LoopPtr card, platform::Timestamp at, bool hasTime) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    co_await repo.reschedule(*card, at, hasTime);
}

QCoro::Task<> LoopsController::unschedule(LoopPtr card) {
    if (!card || !_writable(*card)) co_return;
    LoopsRepository repo;
    // The dates are sent as explicit nulls, since a field left out of a patch could not say that
    // it is to be cleared.
    const Json fields{{"due_at", nullptr}, {"next_fire_at", nullptr}, {"has_time", false}, {"state", "committed"}};
    co_await repo.patch(card->id, fields);
}

// Turns a drop into one of the actions above, and leaves the check for synthesized cards to them.
QCoro::Task<> LoopsController::dropOn(LoopPtr card, BoardColumn column, platform::Timestamp now) {
    if (!card) co_return;
    const BoardDrop drop = BoardLayout::dropAction(now, column);
    if (drop.refused) co_return;
    if (drop.complete) {
        // The test is needed because toggleDone() would reopen a card that is already done.
        if (!card->isDone()) co_await toggleDone(card);
        co_return;
    }
    if (drop.columnId) {
        co_await setColumn(card, drop.columnId);
        co_return;
    }
    // The card's own column goes first, then the date, as two awaited writes. If the first one
    // throws, the date is left as it was.
    if (card->columnId) co_await setColumn(card, std::nullopt);
    // Clearing the date wins over setting one. With neither, only the column changes.
    if (drop.clearDue) co_await unschedule(card);
    else if (drop.dueAt) co_await reschedule(card, *drop.dueAt, drop.timed);
}

} // namespace qh
