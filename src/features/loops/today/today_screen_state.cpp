/*
 * Holds the state of the Activity page and turns the loops controller's data into flat rows for
 * the view. Changes in the controller, the devices, the minute or the page's own state lead to
 * rebuild(), which picks the body, lays out the list within a card limit, fills both row models
 * and refreshes the request cards. Person's actions look the card up by id and start a coroutine
 * on the controller; their results come back as toasts or as cardError, kept per card in _errors.
 * The controller is shared through the registry, and its board is retained from construction to
 * destruction.
 */
#include "features/loops/today/today_screen_state.h"

#include <QFontMetricsF>
#include <algorithm>

#include <QDebug>
#include "features/loops/board/activity_row.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/live_run_stop.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"
#include "features/loops/today/activity/face_look.h"
#include "features/loops/today/loop_card_detail.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/time/local_time.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/device/channel/device_presence.h"
#include "features/loops/today/activity/loop_run_chip.h"
#include "features/loops/today/activity/watch_live.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

// The switch has no default, so a compiler can warn when a tone is added without a name. A value
// outside the enum gives an empty name.
QString toneName(RunTone tone) {
    switch (tone) {
    case RunTone::user: return QStringLiteral("user");
    case RunTone::failed: return QStringLiteral("failed");
    case RunTone::working: return QStringLiteral("working");
    case RunTone::idle: return QStringLiteral("idle");
    }
    return {};
}

// Builds the rows in order, noting the cards as they are placed.
struct RowsBuilder {
    // One time for the whole pass, so all rows of a list agree on what is late or how long ago
    // something was.
    platform::Timestamp now;
    std::vector<TodayRow> rows;
    CardWidgetCache *cache = nullptr;
    TileBudget budget;

    // The count is that of the whole group, not of the rows shown under it.
    void head(const QString &key, const QString &title, int count, bool dot = false) {
        TodayRow r;
        r.id = QStringLiteral("head:") + key;
        r.kind = QStringLiteral("head");
        r.title = title;
        r.count = count;
        r.dot = dot;
        rows.push_back(std::move(r));
    }
    void note(const QString &key, const QString &text) {
        TodayRow r;
        r.id = QStringLiteral("note:") + key;
        r.kind = QStringLiteral("note");
        r.title = text;
        rows.push_back(std::move(r));
    }
    void more(const QString &group, const QString &label) {
        TodayRow r;
        r.id = QStringLiteral("more:") + group;
        r.kind = QStringLiteral("more");
        r.title = label;
        r.group = group;
        rows.push_back(std::move(r));
    }
    // Tiles joined into one stack when slotted, free-standing otherwise.
    void cards(const QList<LoopPtr> &cards, bool slotted, const QString &kind = QStringLiteral("card")) {
        // The budget is asked before the tiles are made and marked after, with the group's full
        // size, so that it knows about cards left out here. The kind is handed over twice: to
        // shape the row and as the cache tag.
        const qsizetype made = budget.take(cards.size());
        TodayScreenState::appendCardRows(rows, cards, now, slotted ? TileSlots::stacked : TileSlots::none, [&kind](TodayRow &r) { r.kind = kind; },
                                         TileTimeBlock::full, cache, kind, made);
        budget.mark(rows, cards.size());
    }
    void live(TodayRow r) { rows.push_back(std::move(r)); }
    void section(const QString &key, const QString &title, const QList<LoopPtr> &list) {
        // An empty group leaves no trace, not even its head; listRows() uses ended() where the
        // head has to stay.
        if (list.isEmpty()) return;
        head(key, title, int(list.size()));
        cards(list, true);
    }
};

QSet<QString> cardIdsOf(const std::vector<TodayRow> &rows) {
    QSet<QString> ids;
    for (const TodayRow &r : rows)
        if (!r.cardId.isEmpty()) ids.insert(r.cardId);
    return ids;
}

QString groupTitle(const char *key) { return ActivityContract::group(QString::fromLatin1(key), QStringLiteral("title")); }

} // namespace

// A name's place in this list is its position in value(), and carriedTile() pairs the two by
// index. A new role therefore needs an entry here and a case there at the same position.
QList<QByteArray> TodayRow::roleNames() {
    return {"rowId",   "kind",    "title", "count", "dot",   "cardId", "status",   "tone",     "tileState",
            "mark",    "parts",   "stepText", "trailing", "timeMain", "timeSub", "timeLate", "primary",
            "done",    "canStart", "first",   "last",     "divider",  "group",
            "note",    "chatId",   "watch",    "slotted", "flat"};
}

QVariant TodayRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return kind;
    case 2: return title;
    case 3: return count;
    case 4: return dot;
    case 5: return cardId;
    case 6: return status;
    case 7: return tone;
    case 8: return tileState;
    case 9: return mark;
    case 10: return parts;
    case 11: return stepText;
    case 12: return trailing;
    case 13: return timeMain;
    case 14: return timeSub;
    case 15: return timeLate;
    case 16: return primary;
    case 17: return done;
    case 18: return canStart;
    case 19: return first;
    case 20: return last;
    case 21: return divider;
    case 22: return group;
    case 23: return note;
    case 24: return chatId;
    case 25: return watch;
    case 26: return slotted;
    case 27: return flat;
    }
    // Reached only for a position without a case; the view gets an invalid QVariant.
    return {};
}

// Measures with the given font and lets ActivityTile::fitting() choose the parts. The joiner here
// has to be the one used in measuring, or the chosen text could come out wider than the space.
QString TodayScreenState::fitMeta(const QStringList &parts, const QString &stepText, qreal width, const QFont &font) {
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= width; };
    return ActivityTile::fitting(parts, stepText, fits).join(QStringLiteral(" · "));
}

QStringList TodayScreenState::loadingHeads() {
    return {groupTitle("waiting"), groupTitle("working"), groupTitle("upnext")};
}

// Empty for zero or less, so there is no label when nothing is hidden.
QString TodayScreenState::showMoreLabel(int n) {
    return n > 0 ? QStringLiteral("Show %1 more").arg(n) : QString();
}

// Appends one row per card, up to made of them; a negative made means all. The list must still be
// passed whole, because the ends of a stack are judged by its full length.
void TodayScreenState::appendCardRows(std::vector<TodayRow> &rows, const QList<LoopPtr> &cards, platform::Timestamp now,
                                      TileSlots joined, const std::function<void(TodayRow &)> &shape, TileTimeBlock block,
                                      CardWidgetCache *cache, const QString &tag, qsizetype made) {
    const qsizetype end = made < 0 ? cards.size() : std::min(made, cards.size());
    // Returns before the devices are read, so an empty group costs nothing.
    if (end == 0) return;
    const platform::LocalTimePass localTimes;
    const QList<RunDevice> online = LoopRunChip::onlineDevices();
    QString devices;
    // The separators keep ids and names apart: id "a" with name "bc" and id "ab" with name "c"
    // give different texts. The result serves only as part of a cache key.
    for (const RunDevice &d : online) devices += d.id + QChar(0x1f) + d.name + QChar(0x1e);
    for (qsizetype i = 0; i < end; ++i) {
        const bool slotted = joined != TileSlots::none;
        // Stacked and column have closed ends, column and rows are flat, and none leaves each tile
        // standing alone. Rows are slotted without ends, so they get dividers but no first or
        // last.
        const bool ends = joined == TileSlots::stacked || joined == TileSlots::column;
        const bool flat = joined == TileSlots::column || joined == TileSlots::rows;
        const bool first = ends && i == 0;
        // Compared with the size of the list, not with end: if 20 of 50 cards are made, the 20th
        // is not marked as last and the stack stays open at the bottom.
        const bool last = ends && i == cards.size() - 1;
        const bool divider = slotted && i != 0;
        const auto build = [&] {
            TodayRow r = cardRow(*cards[i], now, block, online);
            // The caller's changes come before the slot fields, so shape cannot override those.
            shape(r);
            r.slotted = slotted;
            r.flat = flat;
            r.first = first;
            r.last = last;
            r.divider = divider;
            return r;
        };
        if (!cache) {
            rows.push_back(build());
            continue;
        }
        // Whatever build reads besides the card and the time belongs in these flags, or a stored
        // row could be reused where it no longer fits. The cache cannot see what shape does, so
        // the tag has to differ wherever shape does.
        QVariantList flags{tag, int(block), slotted, flat, first, last, divider};
        // A run's words name the computers online.
        if (cards[i]->run) flags << devices;
        // The last function tells the cache when the card's words next change by time alone.
        rows.push_back(cache->card(cards[i], flags, now, build, [&] { return ActivityTile::nextChange(*cards[i], now); }));
    }
}

// For a single card. Loops use the other overload, so the online devices are read once and not for
// each card.
TodayRow TodayScreenState::cardRow(const Loop &card, platform::Timestamp now, TileTimeBlock block) {
    return cardRow(card, now, block, LoopRunChip::onlineDevices());
}

// Fills what the card alone determines. The slot fields keep their defaults, because only
// appendCardRows() knows the neighbours.
TodayRow TodayScreenState::cardRow(const Loop &card, platform::Timestamp now, TileTimeBlock block,
                                   const QList<RunDevice> &online) {
    TodayRow r;
    r.id = QStringLiteral("card:") + card.id;
    r.kind = QStringLiteral("card");
    r.cardId = card.id;
    const bool archived = CardPresentation::isArchived(card);
    // Worked out once and passed on to ActivityTile::of(), so the tone and the status words come
    // from the same view of the run.
    const std::optional<RunStatusView> view = ActivityTile::runViewOf(card, now, online);
    const TilePresentation look = ActivityTile::of(card, now, block, online, view);
    r.title = look.title;
    r.status = look.status;
    if (view) r.tone = toneName(view->tone);
    r.tileState = look.state;
    if (!archived) r.watch = WatchLive::clientOf(card);
    r.mark = look.mark;
    r.parts = look.parts;
    r.stepText = look.stepText;
    r.trailing = look.trailing;
    if (look.time) {
        r.timeMain = look.time->main;
        r.timeSub = look.time->sub;
        r.timeLate = look.time->late;
    }
    r.primary = CardPresentation::primaryLabel(card, now);
    r.done = card.isDone();
    const QString assignee = card.assignee.value_or(QString()).trimmed();
    // Start is for a card handed to someone else. An open, writable card assigned to "helper" with
    // no open run can start; the same card with a blank assignee or "__me__" cannot, nor can a
    // proposal or an archived card.
    r.canStart = !assignee.isEmpty() && assignee != QLatin1String("__me__") && LoopsController::_writable(card) &&
                 card.isOpen() && !card.isProposed() && !card.runOpen() && !archived;
    return r;
}

namespace {

// A stop that was taken says what stopping means; a failed one shows on the row instead.
QCoro::Task<> stopLiveRun(QPointer<TodayScreenState> self, QPointer<LoopsController> c, AgentRunInfo run) {
    // The run arrives by value, since the list it was found in may change while the stop is under
    // way.
    if (!c) co_return;
    const LiveStopOutcome outcome = co_await c->stopLive(std::move(run));
    if (self && (outcome == LiveStopOutcome::stopped || outcome == LiveStopOutcome::stopping))
        emit self->toast(ActivityContract::word(QStringLiteral("stopping")));
}

} // namespace

// A row for a chat run that has no card behind it. Its cardId holds the run's id, so it is meant
// for stopLive() and openLiveChat(), not for the methods that look up a card.
TodayRow TodayScreenState::liveRow(const LoopsController &c, const AgentRunInfo &run) {
    TodayRow r;
    r.id = QStringLiteral("live:") + run.id;
    r.kind = QStringLiteral("live");
    r.cardId = run.id;
    r.title = ActivityLiveRow::titleOf(c.chatTitleFor(run.conversationId));
    r.status = ActivityLiveRow::statusLine(run);
    r.tone = QStringLiteral("working");
    r.chatId = run.conversationId;
    // The stop control disappears once the run is stopping, so it is not offered twice.
    r.trailing = run.stopping() ? QString() : QStringLiteral("stop");
    if (!run.stopping()) {
        const auto press = c.stopPresses().constFind(run.id);
        // The failure note needs a press that is still on record, not hidden, and failed; a run
        // that is already stopping shows none.
        if (press != c.stopPresses().constEnd() && !press->hidden && press->outcome == LiveStopOutcome::failed)
            r.note = TurnStopped::stopFailedWord();
    }
    return r;
}

// The two link failures stay a second longer. They are recognised by their exact text, so
// rewording the toast where it is sent without changing it here brings back 2000 ms.
int TodayScreenState::toastMillis(const QString &text) {
    return text == QLatin1String("Couldn't open a browser for the editor.") || text == QLatin1String("Couldn't open that link.")
               ? 3000 : 2000;
}

void TodayScreenState::stopLive(const QString &rowId) {
    if (!_c) return;
    // Takes the row's id or the bare run id: "live:r1" and "r1" both stop run r1. A run that has
    // ended in the meantime matches nothing, and the press is ignored.
    for (const AgentRunInfo &run : _c->liveSessions())
        if (QStringLiteral("live:") + run.id == rowId || run.id == rowId) {
            platform::fireAndForget(stopLiveRun(QPointer(this), _c, run), QStringLiteral("[activity] stop live run"));
            return;
        }
}

void TodayScreenState::openLiveChat(const QString &rowId) {
    if (!_c) return;
    // A run without a conversation is passed over, as there is no chat to open.
    for (const AgentRunInfo &run : _c->liveSessions())
        if ((QStringLiteral("live:") + run.id == rowId || run.id == rowId) && !run.conversationId.isEmpty()) {
            const QString title = ActivityLiveRow::titleOf(_c->chatTitleFor(run.conversationId));
            platform::fireAndForget(
                NotificationService::instance().openAgentConversation(LiveRunStop::storedChatId(run.conversationId), title),
                QStringLiteral("[activity] open live chat"));
            return;
        }
}

// Lays out one board or tab from a single snapshot. A board other than the main one shows its
// columns and ignores the tab; on the main board, done and archived are plain lists, and any other
// tab gets the groups. The cut flag, if asked for, tells whether the card limit left some out.
std::vector<TodayRow> TodayScreenState::listRows(const LoopsController &c, const Open &open, platform::Timestamp now,
                                                 CardWidgetCache *cache, int cardLimit, bool *cut) {
    RowsBuilder b{now, {}, cache, TileBudget(cardLimit)};
    // Each way out must go through this, since it reports the cut and closes the budget. It moves
    // the rows away, so nothing may be added to b after it.
    const auto finish = [&] {
        if (cut) *cut = b.budget.cut();
        return b.budget.close(std::move(b.rows));
    };
    const std::shared_ptr<const ActivitySnapshot> snap = c.snapshot();
    const QString tab = c.tab();
    if (!c.activeBoard().isMain()) {
        bool any = false;
        for (const BoardColumn &column : c.columns()) {
            const QList<LoopPtr> cards = c.board().value(column.id);
            // Columns without cards are skipped by section(), so the board counts as empty only if
            // all of them are.
            any = any || !cards.isEmpty();
            b.section(QStringLiteral("col:") + column.id, column.title, cards);
        }
        if (!any) {
            b.note(QStringLiteral("emptyBoard"), QStringLiteral("Nothing on this board yet."));
            b.note(QStringLiteral("emptyBoardHint"), QStringLiteral("Cards you file here will show up in its columns."));
        }
        return finish();
    }
    // An ended list keeps its head when empty and says so.
    const auto ended = [&](const QString &key, const QString &title, const QList<LoopPtr> &cards, const QString &empty) {
        if (!cards.isEmpty()) {
            b.section(key, title, cards);
            return;
        }
        b.head(key, title, 0);
        b.note(key + QStringLiteral("Empty"), empty);
    };
    if (tab == QLatin1String("done")) {
        ended(QStringLiteral("done"), QStringLiteral("Done"), snap->done(), QStringLiteral("No completed tasks yet."));
        return finish();
    }
    if (tab == QLatin1String("archived")) {
        b.note(QStringLiteral("archived"), QStringLiteral("Archived cards stay saved. Restore a card to return it to Activity."));
        ended(QStringLiteral("archived"), QStringLiteral("Archived"), snap->archived(), QStringLiteral("No archived cards in this view."));
        return finish();
    }

    // Waiting on you.
    const int pinned = ActivityContract::limit(QStringLiteral("phonePinned"));
    const QList<LoopPtr> &waiting = snap->waitingOnYou();
    bool pinnedGroups = false;
    if (!waiting.isEmpty()) {
        pinnedGroups = true;
        // mid() with a length of -1 would return the whole list, so a negative limit is raised to
        // zero. With 7 waiting and a limit of 3, the head says 7, three cards follow and the label
        // reads "Show 4 more". Focus::tryOnce() opens the group by the same limit, and the two
        // must agree.
        const QList<LoopPtr> shown = open.waiting ? waiting : waiting.mid(0, std::max(0, pinned));
        b.head(QStringLiteral("waiting"), groupTitle("waiting"), int(waiting.size()), true);
        b.cards(shown, false);
        if (pinned < waiting.size())
            b.more(QStringLiteral("waiting"), open.waiting ? ActivityContract::word(QStringLiteral("showLess"))
                                                          : showMoreLabel(int(waiting.size() - shown.size())));
    }

    // Working now: live chat runs fill the limit before working cards.
    const QList<AgentRunInfo> live = c.liveSessions();
    const QList<LoopPtr> &working = snap->workingNow();
    const int total = int(live.size() + working.size());
    if (total > 0) {
        pinnedGroups = true;
        const int workingPinned = ActivityContract::limit(QStringLiteral("workingPinned"));
        const int limit = open.working ? total : workingPinned;
        // With 2 live runs, 4 cards and a limit of 3, both runs and one card are shown and the
        // label reads "Show 3 more". Once opened, the limit is the total of 6 and everything fits.
        // Focus::tryOnce() counts the live runs ahead of the card in the same way.
        const int liveShown = std::min<int>(int(live.size()), std::max(0, limit));
        const int cardsShown = std::clamp(limit - liveShown, 0, int(working.size()));
        b.head(QStringLiteral("working"), groupTitle("working"), total);
        for (int i = 0; i < liveShown; ++i) b.live(liveRow(c, live[i]));
        b.cards(working.mid(0, cardsShown), true);
        if (workingPinned < total)
            b.more(QStringLiteral("working"), open.working ? ActivityContract::word(QStringLiteral("showLess"))
                                                          : showMoreLabel(total - workingPinned));
    }

    // Up next, with the suggestion tray above or below it.
    const QList<LoopPtr> &upNext = snap->upNextAll();
    const QList<LoopPtr> &proposals = snap->proposals();
    const bool lead = c.suggestionsLead(upNext);
    // A lambda because the tray's place depends on lead: it is called either before or after the
    // cards, never both. With 5 proposals, three are shown and the note counts the other 2.
    const auto tray = [&] {
        if (proposals.isEmpty()) return;
        b.note(QStringLiteral("trayHead"), QStringLiteral("Is this still a thing?"));
        b.cards(proposals.mid(0, 3), false, QStringLiteral("tray"));
        if (proposals.size() > 3)
            b.note(QStringLiteral("trayMore"), QString::number(proposals.size() - 3) + QStringLiteral(" more waiting — answer these first"));
    };
    // Without a group above it the list needs no head. The count covers the up-next cards alone,
    // so it can be 0 when there are only proposals.
    if (pinnedGroups && (!upNext.isEmpty() || !proposals.isEmpty()))
        b.head(QStringLiteral("upnext"), groupTitle("upnext"), int(upNext.size()));
    if (lead) tray();
    // Four cards show while the group is closed. Focus::tryOnce() opens it for a position above 3,
    // so a change of this number has to be made there too.
    b.cards(open.upNext ? upNext : upNext.mid(0, 4), true);
    if (upNext.size() > 4)
        b.more(QStringLiteral("upnext"), open.upNext ? ActivityContract::word(QStringLiteral("showLess"))
                                                    : showMoreLabel(int(upNext.size() - 4)));
    if (!lead) tray();

    b.section(QStringLiteral("doneToday"), QStringLiteral("Done today"), snap->doneToday());
    return finish();
}

TodayScreenState::TodayScreenState(QObject *parent)
    : QObject(parent), _rows(this), _archivedRows(this), _cardCache(std::make_unique<CardWidgetCache>()),
      _archiveCache(std::make_unique<CardWidgetCache>()) {
    auto &registry = platform::Registry::instance();
    // Uses the controller already registered, or registers a new one, so that other users of the
    // registry share its state. _held keeps it alive for as long as the page lives.
    _held = registry.tryFind<LoopsController>();
    if (!_held) _held = registry.put(std::make_shared<LoopsController>());
    _c = _held.get();
    // Paired with releaseBoard() in the destructor.
    _c->retainBoard();
    // "Assign to" lists the person's agents from the agent registry.
    platform::fireAndForget(AgentRegistry::instance().ensureLoaded(), QStringLiteral("[activity] agents"));
    // The list deduces one pointer type, so every signal in it must have the same signature; one
    // with other arguments needs a connect of its own.
    for (auto signal : {&LoopsController::loopsChanged, &LoopsController::snapshotInputsChanged, &LoopsController::pagingChanged,
                        &LoopsController::stopPressesChanged, &LoopsController::tabChanged, &LoopsController::boardsChanged,
                        &LoopsController::activeBoardIdChanged, &LoopsController::allColumnsChanged})
        connect(_c, signal, this, &TodayScreenState::rebuild);
    // The run status names the computer a run waits for or starts on.
    connect(&DevicePresence::instance(), &DevicePresence::devicesChanged, this, &TodayScreenState::rebuild);
    // segment() depends on the tab as well as on the panel, so a change of tab also has to
    // announce the panel's properties.
    connect(_c, &LoopsController::tabChanged, this, &TodayScreenState::panelChanged);
    // A failed action's words stay under its tile until the card's next action.
    connect(this, &TodayScreenState::cardError, this, [this](const QString &cardId, const QString &text) {
        // Every cardError ends up here, from performAction() as well as from the coroutines below,
        // so a failing action only has to emit it.
        _errors.insert(cardId, text);
        emit actingChanged();
    });
    // Times on the tiles move on without any change in the data, hence a rebuild each minute.
    _minuteListener = BoardClock::minute().addListener([self = QPointer(this)](platform::Timestamp) {
        if (self) self->rebuild();
    });
    rebuild();
    // Creates _focus, which Focus::start() relies on. A target that was armed earlier waits for a
    // timer, so the first rows are in place by then.
    armFocus();
}

// Undoes what the constructor set up: the focus timers, the minute listener and the hold on the
// board. Signal connections end with the object itself.
TodayScreenState::~TodayScreenState() {
    disarmFocus();
    BoardClock::minute().removeListener(_minuteListener);
    if (_c) _c->releaseBoard();
}

// The one place where the row models are filled. It may run often and from many signals, so it
// works from current state alone and replaces everything; callers change their fields first and
// then call it.
void TodayScreenState::rebuild() {
    if (!_c) return;
    const platform::Timestamp now = ActivityClock::now();
    std::vector<TodayRow> rows;
    // Cleared first, so that while loading, failed or empty scrolled() has nothing to extend.
    _listCut = false;
    if (body() == QLatin1String("list")) {
        rows = listRows(*_c, _open, now, _cardCache.get(), _shownCards, &_listCut);
        // The focused card's tile is made, however far down the list it stands.
        const QString focused = QStringLiteral("card:") + _focusId;
        const auto hasFocus = [&] {
            return std::any_of(rows.cbegin(), rows.cend(), [&](const TodayRow &r) { return r.id == focused; });
        };
        // Raises the limit page by page until the focused card has a row or nothing is left out,
        // so it ends even if the card is not in this list. The higher limit is kept for later
        // rebuilds.
        while (!_focusId.isEmpty() && _listCut && !hasFocus()) {
            _shownCards += PageCards;
            rows = listRows(*_c, _open, now, _cardCache.get(), _shownCards, &_listCut);
        }
    }
    // Must come before the rows are moved into the model, since the ids are read from them. With
    // no list to show the set is empty.
    _cardCache->retainOnly(cardIdsOf(rows));
    _rows.replaceAll(std::move(rows));
    std::vector<TodayRow> archived;
    const QList<LoopPtr> archivedCards = _c->archived();
    _archiveCut = archivedCards.size() > _shownArchived;
    // Built whatever the tab, for a model of its own. Separate caches keep the two retainOnly()
    // calls from dropping each other's tiles.
    appendCardRows(archived, archivedCards, now, TileSlots::none, [](TodayRow &) {}, TileTimeBlock::full, _archiveCache.get(),
                   QStringLiteral("archived"), _shownArchived);
    _archiveCache->retainOnly(cardIdsOf(archived));
    _archivedRows.replaceAll(std::move(archived));
    // Comes after both models are filled, so request cards are updated against the same controller
    // state as the rows.
    refreshRequestCards();
    emit changed();
}

// The order decides. Loading comes before all else, and a load error takes over the page only when
// there are no cards; with cards at hand the list stays, and loadError() still gives the words.
QString TodayScreenState::body() const {
    if (!_c || _c->loading()) return QStringLiteral("loading");
    if (!_c->loadError().isEmpty() && _c->cards().isEmpty()) return QStringLiteral("failed");
    if (_c->isEmpty()) return QStringLiteral("empty");
    return QStringLiteral("list");
}

QString TodayScreenState::archivedEmpty() const {
    return _archivedRows.rowCount() == 0 ? QStringLiteral("No archived cards in this view.") : QString();
}

LoopsController *TodayScreenState::controller() const { return _c.data(); }
// Without a controller the getters fall back to quiet defaults, so a binding always gets a value:
// the "all" tab, empty text or false.
QString TodayScreenState::tab() const { return _c ? _c->tab() : QStringLiteral("all"); }
QString TodayScreenState::boardTitle() const { return _c ? _c->activeBoard().title : QString(); }
QString TodayScreenState::loadError() const { return _c ? _c->loadError() : QString(); }
bool TodayScreenState::offline() const { return _c && _c->offline(); }
bool TodayScreenState::queuedWork() const { return _c && _c->hasQueuedWork(); }
QString TodayScreenState::offlineText() { return ActivityContract::word(QStringLiteral("offline")); }
bool TodayScreenState::hasOlder() const { return _c && _c->hasOlder(); }
bool TodayScreenState::loadingOlder() const { return _c && _c->loadingOlder(); }
QString TodayScreenState::olderNote() const { return _c ? _c->olderNote() : QString(); }
QString TodayScreenState::emptyTitle() { return ActivityContract::word(QStringLiteral("emptyBoardTitle")); }
QString TodayScreenState::emptyBody() { return ActivityContract::word(QStringLiteral("emptyBoardBody")); }
QString TodayScreenState::emptyAction() { return ActivityContract::word(QStringLiteral("emptyBoardAction")); }

void TodayScreenState::setTab(const QString &tab) {
    if (_c) _c->setTab(tab);
}

// The schedule panel wins over the tab. With the map open the tab still counts, and the archived
// tab gives an empty text, so no segment is marked.
QString TodayScreenState::segment() const {
    if (_panel == QLatin1String("schedule")) return QStringLiteral("schedule");
    const QString t = tab();
    if (t == QLatin1String("all")) return QStringLiteral("open");
    if (t == QLatin1String("done")) return QStringLiteral("done");
    return {};
}

bool TodayScreenState::mainBoard() const { return !_c || _c->activeBoard().isMain(); }

// Asking for the open panel closes it; asking for the other one switches straight over and keeps
// the expanded state. Unknown names are ignored.
void TodayScreenState::togglePanel(const QString &panel) {
    if (panel != QLatin1String("schedule") && panel != QLatin1String("map")) return;
    if (_panel == panel) {
        closePanel();
        return;
    }
    _panel = panel;
    emit panelChanged();
}

void TodayScreenState::closePanel() {
    // Nothing to close means no signal, so callers need not check first.
    if (_panel == QLatin1String("none") && !_panelExpanded) return;
    _panel = QStringLiteral("none");
    _panelExpanded = false;
    emit panelChanged();
}

void TodayScreenState::toggleExpanded() {
    if (_panel == QLatin1String("none")) return;
    _panelExpanded = !_panelExpanded;
    emit panelChanged();
}

void TodayScreenState::selectSegment(const QString &segment) {
    if (segment == QLatin1String("schedule")) {
        // Choosing the schedule twice closes it again, as this toggles.
        togglePanel(QStringLiteral("schedule"));
        return;
    }
    if (segment != QLatin1String("open") && segment != QLatin1String("done")) return;
    // Only the schedule covers the segments' lists; an open map stays when the tab changes.
    if (_panel == QLatin1String("schedule")) closePanel();
    setTab(segment == QLatin1String("open") ? QStringLiteral("all") : QStringLiteral("done"));
}

void TodayScreenState::addColumn(const QString &title) {
    // A blank title is ignored, but the title is passed on as typed, spaces included.
    if (_c && !title.trimmed().isEmpty()) platform::fireAndForget(_c->addColumn(title), QStringLiteral("[activity] new column"));
}

QVariantList TodayScreenState::boardRows() const {
    QVariantList out;
    if (!_c) return out;
    const QString active = _c->activeBoard().id;
    for (const Board &b : _c->boards())
        out << QVariantMap{{QStringLiteral("id"), b.id},
                           {QStringLiteral("title"), b.title},
                           {QStringLiteral("active"), b.id == active},
                           {QStringLiteral("main"), b.isMain()}};
    return out;
}

void TodayScreenState::switchBoard(const QString &boardId) {
    if (_c) _c->switchBoard(boardId);
}

void TodayScreenState::addBoard(const QString &title) {
    if (_c && !title.trimmed().isEmpty()) platform::fireAndForget(_c->addBoard(title), QStringLiteral("[activity] new board"));
}

void TodayScreenState::renameBoard(const QString &title) {
    if (!_c || title.trimmed().isEmpty()) return;
    const Board active = _c->activeBoard();
    // The main board keeps its name. A copy of the active board was taken above, so the check and
    // the rename concern the same board.
    if (active.isMain()) return;
    platform::fireAndForget(_c->renameBoard(active, title), QStringLiteral("[activity] rename board"));
}

void TodayScreenState::deleteBoard(const QString &boardId) {
    // The main board cannot be deleted, and an id that matches no board does nothing.
    if (!_c || boardId == Board::mainId) return;
    for (const Board &b : _c->boards())
        if (b.id == boardId) {
            platform::fireAndForget(_c->deleteBoard(b), QStringLiteral("[activity] delete board"));
            return;
        }
}

QVariantList TodayScreenState::deskMenu() const {
    const auto entry = [](const char *value, const QString &label) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("label"), label}};
    };
    QVariantList items;
    items << entry("places", _panel == QLatin1String("map") ? QStringLiteral("Hide places") : QStringLiteral("Places"));
    // Columns can be added on the main board only, so the entry is missing elsewhere.
    if (_c && _c->activeBoardId() == Board::mainId) items << entry("column", QStringLiteral("Add column"));
    items << entry("archived", QStringLiteral("Archived"));
    return items;
}

QVariantList TodayScreenState::phoneMenu() const {
    QVariantList items = deskMenu();
    // Filtered by value and not by position, as the column entry is not there on every board.
    items.removeIf([](const QVariant &v) { return v.toMap().value(QStringLiteral("value")) == QLatin1String("column"); });
    return items;
}

QVariantList TodayScreenState::columnMenuFor(const BoardColumn &column) {
    // Only columns with the rule "custom" can be changed; for the others an empty menu comes back.
    if (column.rule != QLatin1String("custom")) return {};
    return {QVariantMap{{QStringLiteral("value"), QStringLiteral("rename")}, {QStringLiteral("label"), QStringLiteral("Rename")}},
            QVariantMap{{QStringLiteral("value"), QStringLiteral("delete")},
                        {QStringLiteral("label"), QStringLiteral("Delete (cards go back)")},
                        {QStringLiteral("danger"), true}}};
}

namespace {
// Reads an id of the form "col:" plus the column's id, so "col:x" finds column x. It returns a
// copy, which stays valid when the controller's columns change; a null controller, another prefix
// or an unknown column gives nothing.
std::optional<BoardColumn> columnOfRow(const LoopsController *c, const QString &rowId) {
    static const QString prefix = QStringLiteral("col:");
    if (!c || !rowId.startsWith(prefix)) return std::nullopt;
    const QString id = rowId.mid(prefix.size());
    for (const BoardColumn &column : c->columns())
        if (column.id == id) return column;
    return std::nullopt;
}
} // namespace

QVariantList TodayScreenState::columnMenu(const QString &rowId) const {
    const std::optional<BoardColumn> column = columnOfRow(_c, rowId);
    return column ? columnMenuFor(*column) : QVariantList();
}

QString TodayScreenState::columnTitle(const QString &rowId) const {
    const std::optional<BoardColumn> column = columnOfRow(_c, rowId);
    return column ? column->title : QString();
}

void TodayScreenState::renameColumn(const QString &rowId, const QString &title) {
    std::optional<BoardColumn> column = columnOfRow(_c, rowId);
    // The same rule as in columnMenuFor(), tested again because this can be called without the
    // menu. It also covers a column that has gone since the menu was opened.
    if (!column || column->rule != QLatin1String("custom")) return;
    platform::fireAndForget(_c->renameColumn(std::move(*column), title), QStringLiteral("[activity] rename column"));
}

void TodayScreenState::deleteColumn(const QString &rowId) {
    std::optional<BoardColumn> column = columnOfRow(_c, rowId);
    if (!column || column->rule != QLatin1String("custom")) return;
    platform::fireAndForget(_c->deleteColumn(std::move(*column)), QStringLiteral("[activity] delete column"));
}

// The names are those that listRows() puts in the group field of its "more" rows. Any other name
// returns without a rebuild.
void TodayScreenState::toggleOpen(const QString &group) {
    if (group == QLatin1String("waiting")) _open.waiting = !_open.waiting;
    else if (group == QLatin1String("working")) _open.working = !_open.working;
    else if (group == QLatin1String("upnext")) _open.upNext = !_open.upNext;
    else return;
    rebuild();
}

void TodayScreenState::retry() {
    if (_c) _c->retryLoad();
}

void TodayScreenState::scrolled(qreal offset, qreal maximum) {
    // Acts only if the last build left cards out and the view is near the end. Each call adds one
    // page, and the rebuild sets _listCut anew, which stops the growth once all cards are shown.
    if (!_listCut || !TileBudget::nearEnd(offset, maximum)) return;
    _shownCards += PageCards;
    rebuild();
}

void TodayScreenState::archiveScrolled(qreal offset, qreal maximum) {
    // The archive has its own limit and cut flag, so scrolling one list does not lengthen the
    // other.
    if (!_archiveCut || !TileBudget::nearEnd(offset, maximum)) return;
    _shownArchived += PageCards;
    rebuild();
}

void TodayScreenState::loadOlder() {
    if (_c) platform::fireAndForget(_c->loadOlder(), QStringLiteral("[activity] older cards"));
}

// Searches the controller's current cards each time, so callers get the card as it is now. Null
// means no controller or no such card, and each caller has to test for it.
LoopPtr TodayScreenState::find(const QString &cardId) const {
    if (!_c) return nullptr;
    for (const LoopPtr &card : _c->cards())
        if (card->id == cardId) return card;
    return nullptr;
}

namespace {

// A CardStateError carries words meant for the person and is shown as it is; anything else gets
// the general text. The words returned by a normal end go to a toast instead.
QCoro::Task<> startCard(QPointer<TodayScreenState> self, QPointer<LoopsController> c, LoopPtr card) {
    if (!c) co_return;
    try {
        const QString words = co_await c->runNow(card);
        if (self && !words.isEmpty()) emit self->toast(words);
    } catch (const CardStateError &e) {
        if (self) emit self->cardError(card->id, e.message());
    } catch (...) {
        if (self) emit self->cardError(card->id, QStringLiteral("Could not save this change. Please try again."));
    }
}

QCoro::Task<> toggleCard(QPointer<TodayScreenState> self, QPointer<LoopsController> c, LoopPtr card) {
    if (!c) co_return;
    try {
        co_await c->toggleDone(card);
    } catch (...) {
        if (self) emit self->cardError(card->id, QStringLiteral("Could not save this change. Please try again."));
    }
}

// An empty who gives the card back to the person. Failures are split as in startCard().
QCoro::Task<> assignCard(QPointer<TodayScreenState> self, QPointer<LoopsController> c, LoopPtr card, std::optional<QString> who) {
    if (!c) co_return;
    try {
        const std::optional<QString> words = co_await c->assign(card, who);
        if (self && words) emit self->toast(*words);
    } catch (const CardStateError &e) {
        if (self) emit self->cardError(card->id, e.message());
    } catch (...) {
        if (self) emit self->cardError(card->id, QStringLiteral("Could not save this change. Please try again."));
    }
}

// Opens the card's detail, and the editor if the detail did not handle it. The opener passed along
// answers false once the page has gone, so the detail learns that no run sheet was shown.
QCoro::Task<> openCardDetail(QPointer<TodayScreenState> self, LoopPtr card) {
    const QString id = card->id;
    LoopCardDetail::RunSheetOpener runSheet = [self](LoopPtr c) {
        if (!self) return false;
        emit self->runSheetRequested(c->id);
        return true;
    };
    const bool handled = co_await LoopCardDetail::open(card, std::move(runSheet));
    // A card made from a request is its request: the editor cannot save it.
    if (!handled && self && !card->isVirtual()) emit self->editRequested(id);
}

} // namespace

void TodayScreenState::openCard(const QString &cardId) {
    // A computer's ask has no card to open: its request shows in a dialog. So does the ask a
    // card's own run raised, which only an answer to it lets go on.
    const LoopPtr card = find(cardId);
    // Both cases lead to the dialog and return, so the detail is not opened as well. An unknown id
    // does nothing.
    if (card && (cardId.startsWith(QLatin1String("ar_device_")) || card->runHasComputerAsk())) {
        emit requestDialogRequested(cardId);
        return;
    }
    if (card)
        platform::fireAndForget(openCardDetail(QPointer(this), card), QStringLiteral("[activity] open card"));
}

QVariantList TodayScreenState::assignRows(const QList<Assignee> &everyone, const Loop &card) {
    // A missing or blank assignee means the person, so their own row is marked as current.
    const QString current = card.assignee.value_or(QString()).trimmed().isEmpty() ? Assignee::me().id : *card.assignee;
    QVariantList rows;
    for (const Assignee &a : everyone)
        rows << QVariantMap{{QStringLiteral("id"), a.id},
                            {QStringLiteral("name"), a.name},
                            {QStringLiteral("icon"), a.fallbackIcon()},
                            {QStringLiteral("current"), a.id == current}};
    return rows;
}

QVariantMap TodayScreenState::cardFace(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    if (!card) return FaceLook{}.toMap(); // every key present: the face binds each one as text
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    return FaceLook::of(*card, directory.get()).toMap();
}

// The tile as a map with the same keys the list model gives, for drawing it outside the list.
// First, last, divider, slotted and flat keep their defaults, so it stands alone. An unknown card
// gives an empty map.
QVariantMap TodayScreenState::carriedTile(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    if (!card) return {};
    const TodayRow row = cardRow(*card, ActivityClock::now(), TileTimeBlock::full);
    const QList<QByteArray> names = TodayRow::roleNames();
    QVariantMap out;
    for (int i = 0; i < names.size(); ++i) out.insert(QString::fromLatin1(names[i]), row.value(i));
    return out;
}

QVariantList TodayScreenState::assignees(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    if (!card) return {};
    return assignRows(AssigneeDirectory::to()->everyone(), *card);
}

void TodayScreenState::assign(const QString &cardId, const QString &pick) {
    const LoopPtr card = find(cardId);
    if (!card || pick.isEmpty()) return;
    std::optional<QString> who;
    // Picking oneself is sent as no assignee, which is how assignCard() expects it.
    if (pick != Assignee::me().id) who = pick;
    // The old failure goes before the new attempt, so words seen afterwards belong to this one.
    clearError(cardId);
    platform::fireAndForget(assignCard(QPointer(this), _c, card, who), QStringLiteral("[activity] assign"));
}

// Works beside perform(): it clears the last error but sets no acting mark, and its failures reach
// _errors through cardError.
void TodayScreenState::startTask(const QString &cardId) {
    if (const LoopPtr card = find(cardId)) {
        clearError(cardId);
        platform::fireAndForget(startCard(QPointer(this), _c, card), QStringLiteral("[activity] start task"));
    }
}

// Sets a card done or open again, whichever applies; the controller decides from the card it is
// given.
void TodayScreenState::toggleDone(const QString &cardId) {
    if (const LoopPtr card = find(cardId)) {
        clearError(cardId);
        platform::fireAndForget(toggleCard(QPointer(this), _c, card), QStringLiteral("[activity] done"));
    }
}

} // namespace qh
