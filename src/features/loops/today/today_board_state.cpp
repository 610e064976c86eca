/*
 * Builds the rows of the Activity board from the controller's snapshot: on the main board four
 * lists (waiting, working, up next, done) and the custom columns, on other boards columns alone.
 * Changes of page, size, flags or scroll position lead to rebuild(), where static builders make as
 * many rows as a list's page allows and reuse tiles from caches. A drag passes through
 * setDragging() and the hover marks to one of the drop methods, which test the target, end the
 * drag and start a coroutine on the controller.
 */
#include "features/loops/today/today_board_state.h"

#include <QQmlEngine>
#include <algorithm>
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/board.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"
#include "platform/async/fire_and_forget.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

namespace {

// Makes rows that stand for no card, such as labels, notes and "more" lines. cardId is left unset,
// which is how rebuild() knows to skip them when it gathers the cards whose tiles are kept.
TodayRow line(const QString &id, const QString &kind, const QString &title, const QString &group = {}) {
    TodayRow r;
    r.id = id;
    r.kind = kind;
    r.title = title;
    r.group = group;
    return r;
}

// The budget of one list's page; cut, when asked, is told whether rows were left unmade.
struct Budget : TileBudget {
    // Borrowed from the caller and may be null.
    bool *told = nullptr;
    explicit Budget(TodayBoardState::Page page) : TileBudget(page.cards), told(page.cut) {}
    // Rows must leave a builder through here for the caller to learn of a cut. Builders that
    // return early for an empty list leave the flag untouched, so pagedRows() and cardsOf() start
    // it at false.
    std::vector<TodayRow> close(std::vector<TodayRow> rows) const {
        if (told) *told = cut();
        return TileBudget::close(std::move(rows));
    }
};

void addCards(std::vector<TodayRow> &rows, const QList<LoopPtr> &cards, platform::Timestamp now, const QString &group,
              TileSlots joined, CardWidgetCache *cache, qsizetype made = -1) {
    // Today and Anytime read the clock first (the day is known), Later the day.
    const TileTimeBlock block = group == QLatin1String("today") || group == QLatin1String("anytime") ? TileTimeBlock::timeOnly
                                : group == QLatin1String("later")                                   ? TileTimeBlock::dayFirst
                                                                                                    : TileTimeBlock::full;
    // The callback stamps the group on each card's row. It holds group by reference, so it must
    // not be kept beyond this call.
    TodayScreenState::appendCardRows(rows, cards, now, joined, [&group](TodayRow &r) { r.group = group; }, block, cache,
                                     group, made);
}

QString contractWord(const char *key) { return ActivityContract::word(QString::fromLatin1(key)); }
QString groupText(const char *key, const char *field) {
    return ActivityContract::group(QString::fromLatin1(key), QString::fromLatin1(field));
}

// cards points into the snapshot, which must outlive the table. "always" keeps the label of an
// empty section; "drops" lets it take cards and show a composer.
struct UpSection {
    QString key;
    QString label;
    const QList<LoopPtr> *cards;
    bool always;
    bool drops;
};

// The zones of the desk and the column rule each applies.
QString ruleOfZone(const QString &zone) {
    // A zone carries the same name as its rule, so the lookup returns its own argument. Paused and
    // suggested are absent, and the empty result makes accepts() refuse them.
    static const QStringList zones{QStringLiteral("now"), QStringLiteral("today"), QStringLiteral("later"),
                                   QStringLiteral("anytime"), QStringLiteral("done")};
    return zones.contains(zone) ? zone : QString();
}

// The card and column are held by value, as the coroutine may outlast the drop that started it;
// the controller is only watched.
QCoro::Task<> dropCard(QPointer<LoopsController> c, LoopPtr card, BoardColumn column) {
    if (!c) co_return;
    co_await c->dropOn(card, std::move(column), ActivityClock::now());
}

QCoro::Task<> placeCard(QPointer<LoopsController> c, LoopPtr card, LoopPtr above, LoopPtr below, BoardColumn column) {
    if (!c) co_return;
    // The hand order is settled before the column's rule is applied. The controller may vanish
    // during the first wait, so it is tested again before the second call.
    co_await c->reorder(card, above, below);
    if (!c) co_return;
    co_await c->dropOn(card, std::move(column), ActivityClock::now());
}

QCoro::Task<> createComposed(QPointer<TodayBoardState> self, QPointer<LoopsController> c, LoopsController::NewCardArgs args,
                             QString zone) {
    if (!c) co_return;
    const LoopPtr made = co_await c->create(std::move(args));
    // composed is emitted only when a card was really made and the board still exists; a create
    // that returns null stays silent.
    if (self && made) emit self->composed(zone);
}

} // namespace

std::optional<LoopsController::NewCardArgs> TodayBoardState::composedCard(const BoardColumn &column, const QString &text,
                                                                          const QString &assignee, platform::Timestamp now) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Due time and column come from the same dropAction() a dragged card goes through, so a card
    // typed into a column lands as one dropped there would.
    const BoardDrop drop = BoardLayout::dropAction(now, column);
    LoopsController::NewCardArgs args;
    if (!assignee.isEmpty()) args.assignee = assignee;
    args.due = drop.dueAt;
    args.hasTime = drop.timed;
    args.text = trimmed;
    args.columnId = drop.columnId;
    // Only a column with the rule "now" asks for an immediate start.
    args.startNowIfAgent = column.rule == QLatin1String("now");
    return args;
}

// One composer is open at a time, because a single zone name is stored; an empty name closes it.
void TodayBoardState::setComposing(const QString &zone) {
    if (zone == _flags.composing) return;
    _flags.composing = zone;
    rebuild();
}

void TodayBoardState::submitComposed(const QString &zone, const QString &text, const QString &assignee) {
    LoopsController *c = controller();
    // A column's composer names the column; an Up next section its rule.
    std::optional<BoardColumn> column = this->column(zone);
    if (!column && c) column = columnFor(c->snapshot()->columns(), zone);
    std::optional<LoopsController::NewCardArgs> args =
        column ? composedCard(*column, text, assignee, ActivityClock::now()) : std::nullopt;
    // Blank text or a zone that matches no column closes the composer without making a card. After
    // a valid submit the composer stays as it is, and composed tells when the card exists.
    if (!args) {
        setComposing(QString());
        return;
    }
    platform::fireAndForget(createComposed(QPointer(this), QPointer(c), std::move(*args), zone),
                            QStringLiteral("[activity] compose"));
}

// The planner rail applies this test too, through entryDraggable(), so a condition added here also
// decides what can be carried off the calendar.
bool TodayBoardState::draggable(const Loop &card) {
    return !card.isVirtual() && !card.runActive() && !card.runNeedsInput() && !CardPresentation::isArchived(card);
}

// slot counts the gaps of the list with the dragged card still in it. Taking the card out moves
// later gaps up by one: in A B C D, dragging B to slot 3 gives position 2 in A C D, so C is above
// and D below. Slots 1 and 2 both leave B where it was.
std::pair<LoopPtr, LoopPtr> TodayBoardState::neighbours(const QList<LoopPtr> &shown, const QString &cardId, int slot) {
    QList<LoopPtr> others;
    int from = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i]->id == cardId) from = i;
        else others << shown[i];
    }
    int position = slot;
    if (from >= 0 && from < slot) --position;
    // A slot past either end is brought back in; at the ends the missing neighbour is null.
    position = std::clamp(position, 0, int(others.size()));
    LoopPtr above = position >= 1 ? others[position - 1] : nullptr;
    LoopPtr below = position < others.size() ? others[position] : nullptr;
    return {above, below};
}

// The board's own column wins over the default with the same rule. The defaults let a zone of the
// desk work on a board that has no such column.
std::optional<BoardColumn> TodayBoardState::columnFor(const QList<BoardColumn> &columns, const QString &rule) {
    for (const BoardColumn &column : columns)
        if (column.rule == rule) return column;
    for (const BoardColumn &column : BoardColumn::defaults())
        if (column.rule == rule) return column;
    return std::nullopt;
}

int TodayBoardState::waitingLimit(int height) {
    // The contract's limit is the lower bound, and a taller area shows more: at a height of 838
    // the division gives 750 / 150 = 5. It rounds down, so a part of a row does not count.
    return std::max(ActivityContract::limit(QStringLiteral("phonePinned")), (height - 88) / 150);
}

int TodayBoardState::workingLimit(int height, bool compact) {
    // In the compact layout the height plays no part. Otherwise at least 3 rows are allowed, and a
    // height of 508 gives 420 / 70 = 6.
    if (compact) return ActivityContract::limit(QStringLiteral("workingPinned"));
    return std::max(3, (height - 88) / 70);
}

std::vector<TodayRow> TodayBoardState::waitingRows(const ActivitySnapshot &snap, const Flags &flags, int height,
                                                   platform::Timestamp now, CardWidgetCache *cache, Page page) {
    Budget budget(page);
    const QList<LoopPtr> &cards = snap.waitingOnYou();
    std::vector<TodayRow> rows;
    if (cards.isEmpty()) {
        rows.push_back(line(QStringLiteral("note:waiting"), QStringLiteral("note"), groupText("waiting", "empty")));
        return rows;
    }
    const int limit = waitingLimit(height);
    // Folding comes first and paging second: the budget then limits even an expanded group, whose
    // remaining tiles wait for scrolling.
    const QList<LoopPtr> shown = flags.waitingExpanded ? cards : cards.mid(0, limit);
    addCards(rows, shown, now, QStringLiteral("waiting"), TileSlots::none, cache, budget.take(shown.size()));
    budget.mark(rows, shown.size());
    // The line stays while the group is expanded, as the way to fold it again. With 10 cards and a
    // limit of 4 the folded label counts 6.
    if (cards.size() > limit)
        rows.push_back(line(QStringLiteral("more:waiting"), QStringLiteral("more"),
                            flags.waitingExpanded ? contractWord("showLess")
                                                  : TodayScreenState::showMoreLabel(int(cards.size() - shown.size())),
                            QStringLiteral("waiting")));
    return budget.close(std::move(rows));
}

std::vector<TodayRow> TodayBoardState::workingRows(const LoopsController &c, const Flags &flags, int height, bool compact,
                                                   platform::Timestamp now, CardWidgetCache *cache, Page page) {
    Budget budget(page);
    const QList<AgentRunInfo> live = c.liveSessions();
    const QList<LoopPtr> &cards = c.snapshot()->workingNow();
    const int total = int(live.size() + cards.size());
    std::vector<TodayRow> rows;
    if (total == 0) {
        rows.push_back(line(QStringLiteral("note:working"), QStringLiteral("note"), groupText("working", "empty")));
        return rows;
    }
    const int limit = workingLimit(height, compact);
    // Live sessions and cards share one limit, and sessions take their places first. With a limit
    // of 5, 2 sessions and 6 cards, 2 sessions and 3 cards are shown and the label counts the
    // other 3.
    const int shownCount = flags.workingExpanded ? total : std::min(limit, total);
    const int liveShown = std::min<int>(int(live.size()), shownCount);
    for (int i = 0; i < liveShown; ++i) {
        TodayRow r = TodayScreenState::liveRow(c, live[i]);
        r.group = QStringLiteral("working");
        rows.push_back(std::move(r));
    }
    const QList<LoopPtr> shown = cards.mid(0, std::max(0, shownCount - liveShown));
    // The budget is charged for cards alone; the live rows above do not use it up.
    addCards(rows, shown, now, QStringLiteral("working"), TileSlots::stacked, cache, budget.take(shown.size()));
    budget.mark(rows, shown.size());
    if (limit < total)
        rows.push_back(line(QStringLiteral("more:working"), QStringLiteral("more"),
                            flags.workingExpanded ? contractWord("showLess") : TodayScreenState::showMoreLabel(total - limit),
                            QStringLiteral("working")));
    return budget.close(std::move(rows));
}

std::vector<TodayRow> TodayBoardState::upNextRows(const ActivitySnapshot &snap, const Flags &flags, platform::Timestamp now,
                                                  CardWidgetCache *cache, Page page) {
    // One budget serves all five sections, asked in the order of the table, so a long early
    // section can leave less for the later ones.
    Budget budget(page);
    const UpSection sections[] = {
        {QStringLiteral("paused"), QStringLiteral("Paused"), &snap.deskPaused(), false, false},
        {QStringLiteral("suggested"), QStringLiteral("Suggested"), &snap.deskSuggested(), false, false},
        {QStringLiteral("today"), QStringLiteral("Today"), &snap.deskToday(), true, true},
        {QStringLiteral("later"), QStringLiteral("Later"), &snap.deskLater(), true, true},
        {QStringLiteral("anytime"), QStringLiteral("Anytime"), &snap.deskAnytime(), true, true},
    };
    std::vector<TodayRow> rows;
    bool first = true;
    for (const UpSection &s : sections) {
        const QList<LoopPtr> &cards = *s.cards;
        if (!s.always && cards.isEmpty()) continue;
        TodayRow label = line(QStringLiteral("label_") + s.key, QStringLiteral("label"), s.label, s.key);
        // The label shows the section's full size, even when the budget makes fewer tiles.
        label.count = int(cards.size());
        // Marks the topmost label drawn, which is Today when both Paused and Suggested are empty.
        label.first = first;
        label.dot = s.drops;  // takes drops: the label offers "+" and lights up
        rows.push_back(std::move(label));
        first = false;
        if (s.drops && flags.composing == s.key)
            rows.push_back(line(QStringLiteral("composer_") + s.key, QStringLiteral("composer"), QString(), s.key));
        // "Now" is no section of its own; it exists as a target only during a drag, above today's
        // cards, and drop() finds its column by the zone name.
        if (flags.dragging && s.key == QLatin1String("today"))
            rows.push_back(line(QStringLiteral("zone_now"), QStringLiteral("zone"), QStringLiteral("Now · in 30 minutes"),
                                QStringLiteral("now")));
        // Tiles are made apart from rows so that just these can be given a new id and index. On a
        // card row count is the position within its section, whereas on a label it is the number
        // of cards.
        std::vector<TodayRow> tiles;
        addCards(tiles, cards, now, s.key, TileSlots::rows, cache, budget.take(cards.size()));
        for (int i = 0; i < int(tiles.size()); ++i) {
            TodayRow &r = tiles[size_t(i)];
            r.id = QStringLiteral("row_") + r.cardId;
            r.count = i;
            rows.push_back(std::move(r));
        }
        budget.mark(rows, cards.size());
        // An empty section has no card rows to aim at, so a zone row stands in as the target
        // during a drag.
        if (flags.dragging && s.drops && cards.isEmpty())
            rows.push_back(line(QStringLiteral("zone_") + s.key, QStringLiteral("zone"), QString(), s.key));
    }
    return budget.close(std::move(rows));
}

std::vector<TodayRow> TodayBoardState::doneRows(const ActivitySnapshot &snap, platform::Timestamp now, CardWidgetCache *cache,
                                                Page page) {
    Budget budget(page);
    std::vector<TodayRow> rows;
    const QList<LoopPtr> &cards = snap.doneToday();
    if (cards.isEmpty()) {
        QString empty = groupText("done", "empty");
        // Keeps the note from being blank when the contract has no text for an empty list.
        if (empty.isEmpty()) empty = QStringLiteral("Nothing done yet today.");
        rows.push_back(line(QStringLiteral("note:done"), QStringLiteral("note"), empty));
        return rows;
    }
    addCards(rows, cards, now, QStringLiteral("done"), TileSlots::stacked, cache, budget.take(cards.size()));
    budget.mark(rows, cards.size());
    return budget.close(std::move(rows));
}

std::vector<TodayRow> TodayBoardState::columnCardRows(const BoardColumn &column, const QList<LoopPtr> &cards,
                                                      platform::Timestamp now, CardWidgetCache *cache, Page page) {
    Budget budget(page);
    std::vector<TodayRow> rows;
    // The prefix keeps column ids apart from the desk's group names. addCards() therefore never
    // takes a column for "today" or "later" and uses the full time block.
    addCards(rows, cards, now, QStringLiteral("col:") + column.id, TileSlots::column, cache, budget.take(cards.size()));
    budget.mark(rows, cards.size());
    return budget.close(std::move(rows));
}

QList<BoardColumn> TodayBoardState::rowColumns(const ActivitySnapshot &snap, bool mainBoard) {
    // The main board draws its fixed groups as lists already, so only custom columns go in the
    // row; other boards show all but the archived one.
    if (mainBoard) return snap.customColumns();
    QList<BoardColumn> out;
    for (const BoardColumn &c : snap.columns())
        if (c.rule != QLatin1String("archived")) out << c;
    return out;
}

bool TodayBoardState::canAddTo(const QString &rule) {
    // The list names the exceptions, so a rule that is not in it, a new one included, can be added
    // to.
    static const QStringList fills{"suggested", "done", "archived", "attention", "working", "waiting"};
    return !fills.contains(rule);
}

// Works the other way round from canAddTo(): a rule has to be named here to allow a hand order.
bool TodayBoardState::reorderable(const QString &rule) {
    return rule == QLatin1String("anytime") || rule == QLatin1String("custom");
}

bool TodayBoardState::takesHeader(const BoardColumn &target, const BoardColumn &dragged) {
    // Only the dragged column has to be custom; it may be dropped on a column of any rule except
    // itself.
    return dragged.id != target.id && dragged.rule == QLatin1String("custom");
}

BoardColumnRow TodayBoardState::columnRow(const BoardColumn &column, int count) {
    BoardColumnRow r;
    r.id = column.id;
    r.title = column.title;
    r.rule = column.rule;
    const QColor color = column.color();
    // A column without a valid color leaves the field at its default, and HexRgb writes "#rrggbb"
    // without alpha.
    if (color.isValid()) r.color = color.name(QColor::HexRgb);
    r.count = count;
    r.emptyText = column.emptyText();
    r.canAdd = canAddTo(column.rule);
    r.reorderable = reorderable(column.rule);
    r.custom = column.rule == QLatin1String("custom");
    r.muted = column.rule == QLatin1String("done");
    return r;
}

// The order is shared with value(): the name at index 4, "count", is answered by case 4 there. A
// role added or moved here must be changed there too.
QList<QByteArray> BoardColumnRow::roleNames() {
    return {"columnId", "title", "rule", "color", "count", "emptyText", "canAdd", "reorderable", "custom", "muted"};
}

// A position beyond the listed roles gives an invalid QVariant.
QVariant BoardColumnRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return title;
    case 2: return rule;
    case 3: return color;
    case 4: return count;
    case 5: return emptyText;
    case 6: return canAdd;
    case 7: return reorderable;
    case 8: return custom;
    case 9: return muted;
    }
    return {};
}

TodayBoardState::TodayBoardState(QObject *parent)
    : QObject(parent), _waiting(this), _working(this), _upNext(this), _done(this), _columns(this) {
    // Caches 0 to 3 belong to waiting, working, up next and done in that order; number 4 is shared
    // by all columns.
    for (auto &cache : _caches) cache = std::make_unique<CardWidgetCache>();
}

TodayBoardState::~TodayBoardState() = default;

void TodayBoardState::setPageState(TodayScreenState *page) {
    if (_page == page) return;
    // The old page's connections are cut first, so that a page no longer shown cannot set off a
    // rebuild here.
    if (_pageChanged) disconnect(_pageChanged);
    if (_pageFocus) disconnect(_pageFocus);
    _page = page;
    if (_page) {
        _pageChanged = connect(_page, &TodayScreenState::changed, this, &TodayBoardState::rebuild);
        _pageFocus = connect(_page, &TodayScreenState::focusChanged, this, &TodayBoardState::rebuild);
    }
    emit pageStateChanged();
    rebuild();
}

void TodayBoardState::setAvailableHeight(int height) {
    if (_height == height) return;
    _height = height;
    emit pageStateChanged();
    rebuild();
}

void TodayBoardState::setAvailableWidth(int width) {
    if (_width == width) return;
    // wide() must be read before the new width is stored, or the comparison below would see no
    // change. Rows are remade only when the layout flips between wide and compact, not on each
    // step of a resize.
    const bool was = wide();
    _width = width;
    emit pageStateChanged();
    emit layoutChanged();
    if (was != wide()) rebuild();
}

int TodayBoardState::doneRailWidth() const {
    if (!_donePanelOpen) return DoneFoldedWidth;
    // Two narrow groups side by side, with the gap between them.
    const int roomForPanel = _width - DeskChrome - (2 * MinGroupWidth + 18);
    // The lower bound wins over the groups: when less room than DonePanelNarrowest is left, the
    // panel still takes that much.
    return std::clamp(roomForPanel, DonePanelNarrowest, DonePanelWidth);
}

// Returns a changed copy, so a group opened for the focused card folds again once the focus moves
// on. An empty id changes nothing.
TodayBoardState::Flags TodayBoardState::openFor(Flags flags, const LoopsController &c, const QString &cardId, int height,
                                                bool compact) {
    if (cardId.isEmpty()) return flags;
    const std::shared_ptr<const ActivitySnapshot> snap = c.snapshot();
    const auto at = [&](const QList<LoopPtr> &cards) -> qsizetype {
        for (qsizetype i = 0; i < cards.size(); ++i)
            if (cards[i]->id == cardId) return i;
        return -1;
    };
    // Positions count from 0, so with a limit of 4 the fifth card, at position 4, is the first
    // that needs the group open.
    if (const qsizetype p = at(snap->waitingOnYou()); p >= 0 && p >= waitingLimit(height)) flags.waitingExpanded = true;
    // Live sessions stand before the cards and push them down: with 2 sessions and a limit of 5, a
    // card at position 3 is already out of sight, as 3 + 2 reaches 5.
    if (const qsizetype p = at(snap->workingNow()); p >= 0 && p + c.liveSessions().size() >= workingLimit(height, compact))
        flags.workingExpanded = true;
    return flags;
}

// May be null, and the controller is not owned here; methods that start a coroutine wrap it in a
// QPointer.
LoopsController *TodayBoardState::controller() const { return _page ? _page->controller() : nullptr; }

// Searches all of the controller's cards, not just the rows made, so a card beyond a list's page
// is found as well.
LoopPtr TodayBoardState::find(const QString &cardId) const {
    const LoopsController *c = controller();
    if (!c) return nullptr;
    for (const LoopPtr &card : c->cards())
        if (card->id == cardId) return card;
    return nullptr;
}

QString TodayBoardState::waitingTitle() { return groupText("waiting", "title"); }
QString TodayBoardState::workingTitle() { return groupText("working", "title"); }
QString TodayBoardState::upNextTitle() { return groupText("upnext", "title"); }

void TodayBoardState::rebuild() {
    LoopsController *c = controller();
    // With no controller, or while the page shows another body, models and tile caches are emptied
    // so that nothing is kept for a board that is not drawn.
    if (!c || _page->body() != QLatin1String("list")) {
        for (TodayRowsModel *m : {&_waiting, &_working, &_upNext, &_done}) m->replaceAll({});
        for (auto &[id, model] : _columnCards) model->replaceAll({});
        _columns.replaceAll({});
        for (auto &cache : _caches) cache->clear();
        std::fill(std::begin(_counts), std::end(_counts), 0);
        emit changed();
        return;
    }
    const platform::Timestamp now = ActivityClock::now();
    // Holding the shared pointer keeps one snapshot alive for the whole pass, so lists, columns
    // and counts agree with each other.
    const std::shared_ptr<const ActivitySnapshot> snap = c->snapshot();
    // Has to be set before rebuildColumns(), which picks its columns by it.
    _main = c->activeBoardId() == Board::mainId;
    // Each list keeps the tiles of the cards it made this time.
    const auto set = [](TodayRowsModel &model, CardWidgetCache &cache, std::vector<TodayRow> rows) {
        QSet<QString> ids;
        for (const TodayRow &r : rows)
            if (!r.cardId.isEmpty()) ids.insert(r.cardId);
        cache.retainOnly(ids);
        model.replaceAll(std::move(rows));
    };
    // Cleared here and filled again by pagedRows(), so scrolled() reacts only to lists that this
    // pass cut short.
    _cut.clear();
    if (_main) {
        // The builders get this copy and not _flags, so opening a group for the focused card is
        // not remembered as the user's choice.
        const Flags shown = openFor(_flags, *c, _page->focusId(), groupsHeight(), !wide());
        set(_waiting, *_caches[0], pagedRows(QStringLiteral("waiting"), snap->waitingOnYou(), [&](Page p) {
                return waitingRows(*snap, shown, groupsHeight(), now, _caches[0].get(), p);
            }));
        set(_working, *_caches[1], pagedRows(QStringLiteral("working"), snap->workingNow(), [&](Page p) {
                return workingRows(*c, shown, groupsHeight(), !wide(), now, _caches[1].get(), p);
            }));
        set(_upNext, *_caches[2], pagedRows(QStringLiteral("upnext"), snap->upNextAll() + snap->proposals(), [&](Page p) {
                return upNextRows(*snap, shown, now, _caches[2].get(), p);
            }));
        set(_done, *_caches[3], pagedRows(QStringLiteral("done"), snap->doneToday(), [&](Page p) {
                return doneRows(*snap, now, _caches[3].get(), p);
            }));
    } else {
        for (TodayRowsModel *m : {&_waiting, &_working, &_upNext, &_done}) m->replaceAll({});
        for (int i = 0; i < 4; ++i) _caches[i]->clear();
    }
    rebuildColumns(*snap, now);
    // Counts are taken from the snapshot and not from the rows, so folding and paging do not lower
    // them. The working count includes live sessions.
    _counts[0] = int(snap->waitingOnYou().size());
    _counts[1] = int(c->liveSessions().size() + snap->workingNow().size());
    _counts[2] = int(snap->deskPaused().size() + snap->deskSuggested().size() + snap->deskToday().size() +
                     snap->deskLater().size() + snap->deskAnytime().size());
    _counts[3] = int(snap->doneToday().size());
    emit changed();
}

bool TodayBoardState::canDrag(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    return card && draggable(*card);
}

void TodayBoardState::setDragging(bool on) {
    // Hover marks are cleared even when the dragging flag is already off, so an early end of a
    // drag leaves no highlight behind.
    if (!on && (!_hoverZone.isEmpty() || !_handMark.isEmpty())) {
        _hoverZone.clear();
        _handMark.clear();
        emit hoverChanged();
    }
    if (_flags.dragging == on) return;
    _flags.dragging = on;
    // The rebuild adds or removes the zone rows that exist only during a drag.
    rebuild();
}

bool TodayBoardState::accepts(const QString &zone, const QString &cardId) const {
    const QString rule = ruleOfZone(zone);
    const LoopsController *c = controller();
    const LoopPtr card = find(cardId);
    if (rule.isEmpty() || !c || !card) return false;
    const std::optional<BoardColumn> column = columnFor(c->snapshot()->columns(), rule);
    // dropAction() is asked here only for what would happen, with nothing applied to the card; a
    // refused result makes the zone decline.
    return column && !BoardLayout::dropAction(ActivityClock::now(), *column).refused;
}

void TodayBoardState::enter(const QString &zone) {
    if (_hoverZone == zone) return;
    _hoverZone = zone;
    emit hoverChanged();
}

void TodayBoardState::leave(const QString &zone) {
    bool moved = false;
    // Clears the mark only if it is still this zone's own, since the next zone may be entered
    // before this one reports the leave.
    if (_hoverZone == zone) {
        _hoverZone.clear();
        moved = true;
    }
    if (zone == QLatin1String("anytime") && !_handMark.isEmpty()) {
        _handMark.clear();
        moved = true;
    }
    if (moved) emit hoverChanged();
}

void TodayBoardState::markBeside(const QString &rowCardId, bool after) {
    const QString mark = rowCardId + (after ? QStringLiteral(":after") : QStringLiteral(":before"));
    // The method can be called for each pointer move, so an unchanged mark emits nothing. The zone
    // is compared too, because the mark counts only while "anytime" is hovered.
    if (_handMark == mark && _hoverZone == QLatin1String("anytime")) return;
    _handMark = mark;
    _hoverZone = QStringLiteral("anytime");
    emit hoverChanged();
}

void TodayBoardState::drop(const QString &zone, const QString &cardId) {
    const bool take = accepts(zone, cardId);
    // The drag ends whether or not the zone takes the card.
    setDragging(false);
    if (!take) return;
    LoopsController *c = controller();
    // Filled whenever this point is reached: accepts() has already found a column for the same
    // rule.
    const std::optional<BoardColumn> column = columnFor(c->snapshot()->columns(), zone);
    platform::fireAndForget(dropCard(QPointer(c), find(cardId), *column), QStringLiteral("[activity] drop"));
}

void TodayBoardState::dropBeside(const QString &rowCardId, bool after, const QString &cardId) {
    setDragging(false);
    LoopsController *c = controller();
    const LoopPtr card = find(cardId);
    if (!c || !card || card->isDone()) return;
    const QList<LoopPtr> &shown = c->snapshot()->deskAnytime();
    int slot = -1;
    // With the target row at index 2, "after" gives slot 3 and "before" slot 2. If that row has
    // left the list meanwhile, slot stays -1 and the drop is ignored. neighbours() allows for the
    // dragged card being in the list too.
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i]->id == rowCardId) slot = i + (after ? 1 : 0);
    if (slot < 0) return;
    auto [above, below] = neighbours(shown, cardId, slot);
    const std::optional<BoardColumn> column = columnFor(c->snapshot()->columns(), QStringLiteral("anytime"));
    if (!column) return;
    platform::fireAndForget(placeCard(QPointer(c), card, above, below, *column), QStringLiteral("[activity] hand order"));
}

void TodayBoardState::toggleGroup(const QString &group) {
    // The flag takes the opposite of what is drawn: "Show less" on a group held open by the
    // focused card leaves the flag unset, and the group open while that card stays focused.
    LoopsController *c = controller();
    const Flags shown = c && _page ? openFor(_flags, *c, _page->focusId(), groupsHeight(), !wide()) : _flags;
    if (group == QLatin1String("waiting")) _flags.waitingExpanded = !shown.waitingExpanded;
    else if (group == QLatin1String("working")) _flags.workingExpanded = !shown.workingExpanded;
    else return;
    rebuild();
}

void TodayBoardState::setDonePanelOpen(bool open) {
    if (_donePanelOpen == open) return;
    // Read before the panel changes for the same reason as in setAvailableWidth(): only a flip of
    // wide() needs new rows.
    const bool was = wide();
    _donePanelOpen = open;
    emit changed();
    emit layoutChanged();
    if (was != wide()) rebuild();
}

std::vector<TodayRow> TodayBoardState::pagedRows(const QString &list, const QList<LoopPtr> &cards,
                                                 const std::function<std::vector<TodayRow>(Page)> &build) {
    // A list makes its page; one holding the focused card makes rows down to it.
    const QString focused = _page ? _page->focusId() : QString();
    bool cut = false;
    std::vector<TodayRow> rows = build(pageOf(list, &cut));
    const auto has = [&] {
        return std::any_of(rows.cbegin(), rows.cend(), [&](const TodayRow &r) { return r.cardId == focused; });
    };
    // Pages are added only for a card that really is in this list; otherwise the loop would make
    // every row in search of it.
    if (cut && !focused.isEmpty() &&
        std::any_of(cards.cbegin(), cards.cend(), [&](const LoopPtr &card) { return card->id == focused; }))
        while (cut && !has()) {
            // Grows by one page per round until the card has a row or nothing is left out. The
            // larger number stays in _shown, so the list does not shrink at the next rebuild.
            _shown.insert(list, pageOf(list, nullptr).cards + TodayScreenState::PageCards);
            rows = build(pageOf(list, &cut));
        }
    if (cut) _cut.insert(list);
    return rows;
}

TodayBoardState::Page TodayBoardState::pageOf(const QString &list, bool *cut) const {
    // A list that has never been extended gets a single page.
    return Page{_shown.value(list, TodayScreenState::PageCards), cut};
}

void TodayBoardState::scrolled(const QString &list, qreal offset, qreal maximum) {
    // Once a list is fully made, or while the end is still far off, scrolling costs no rebuild.
    if (!_cut.contains(list) || !TileBudget::nearEnd(offset, maximum)) return;
    _shown.insert(list, _shown.value(list, TodayScreenState::PageCards) + TodayScreenState::PageCards);
    rebuild();
}

void TodayBoardState::rebuildColumns(const ActivitySnapshot &snap, platform::Timestamp now) {
    const QList<BoardColumn> shown = rowColumns(snap, _main);
    std::vector<BoardColumnRow> rows;
    QSet<QString> ids;
    QSet<QString> made;
    for (const BoardColumn &column : shown) {
        const QList<LoopPtr> cards = snap.board().value(column.id);
        rows.push_back(columnRow(column, int(cards.size())));
        ids.insert(column.id);
        // The model is kept per column id and refilled, so a view that holds it from cardsOf()
        // sees new rows without asking again.
        auto &model = _columnCards[column.id];
        if (!model) model = std::make_unique<TodayRowsModel>(this);
        std::vector<TodayRow> tiles = pagedRows(column.id, cards, [&](Page p) {
            return columnCardRows(column, cards, now, _caches[4].get(), p);
        });
        for (const TodayRow &r : tiles) made.insert(r.cardId);
        model->replaceAll(std::move(tiles));
    }
    // Runs after the loop because the columns share this cache: trimming it per column would throw
    // away the tiles of the others.
    _caches[4]->retainOnly(made);
    // Models of columns that went stay empty until the view lets go of them.
    for (auto &[id, model] : _columnCards)
        if (!ids.contains(id)) model->replaceAll({});
    // The column rows go in last, so a view that reacts by calling cardsOf() finds models already
    // filled.
    _columns.replaceAll(std::move(rows));
}

// A view may ask for a column before rebuildColumns() has met it. The model is then made and
// filled at once, and an unknown column gets an empty one.
QAbstractListModel *TodayBoardState::cardsOf(const QString &columnId) {
    auto &model = _columnCards[columnId];
    if (!model) {
        model = std::make_unique<TodayRowsModel>(this);
        // The unique_ptr owns the model, so QML's garbage collector must not delete it.
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        if (LoopsController *c = controller())
            if (const std::optional<BoardColumn> col = column(columnId)) {
                bool cut = false;
                model->replaceAll(columnCardRows(*col, c->snapshot()->board().value(columnId), ActivityClock::now(),
                                                 _caches[4].get(), pageOf(columnId, &cut)));
                // Noted here as well as in pagedRows(), or scrolled() would not extend this
                // column.
                if (cut) _cut.insert(columnId);
            }
    }
    return model.get();
}

// Matches the id on the current board only, without the fallback to defaults that columnFor() has
// for rules.
std::optional<BoardColumn> TodayBoardState::column(const QString &columnId) const {
    const LoopsController *c = controller();
    if (!c) return std::nullopt;
    for (const BoardColumn &col : c->snapshot()->columns())
        if (col.id == columnId) return col;
    return std::nullopt;
}

bool TodayBoardState::acceptsOnColumn(const QString &columnId, const QString &cardId) const {
    const std::optional<BoardColumn> col = column(columnId);
    return col && find(cardId) && !BoardLayout::dropAction(ActivityClock::now(), *col).refused;
}

void TodayBoardState::dropOnColumn(const QString &columnId, const QString &cardId) {
    const bool take = acceptsOnColumn(columnId, cardId);
    setDragging(false);
    if (!take) return;
    // dropCard() takes the column by value, so the temporary copy made here need not outlive this
    // call.
    platform::fireAndForget(dropCard(QPointer(controller()), find(cardId), *column(columnId)),
                            QStringLiteral("[activity] column drop"));
}

// Unlike acceptsOnColumn() this does not ask dropAction(); a finished card is what it turns away.
bool TodayBoardState::acceptsInGap(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    return card && !card->isDone();
}

void TodayBoardState::dropInGap(const QString &columnId, int slot, const QString &cardId) {
    setDragging(false);
    LoopsController *c = controller();
    const LoopPtr card = find(cardId);
    const std::optional<BoardColumn> col = column(columnId);
    if (!c || !card || card->isDone() || !col) return;
    // Neighbours come from the column's whole list, so a drop below the last tile made so far
    // still finds the card that follows.
    auto [above, below] = neighbours(c->snapshot()->board().value(columnId), cardId, slot);
    platform::fireAndForget(placeCard(QPointer(c), card, above, below, *col), QStringLiteral("[activity] column order"));
}

bool TodayBoardState::acceptsHeader(const QString &targetId, const QString &draggedId) const {
    const std::optional<BoardColumn> target = column(targetId);
    const std::optional<BoardColumn> dragged = column(draggedId);
    // An id that is not on the current board gives an empty optional and so a refusal.
    return target && dragged && takesHeader(*target, *dragged);
}

void TodayBoardState::enterHeader(const QString &targetId) {
    if (_columnOver == targetId) return;
    _columnOver = targetId;
    emit hoverChanged();
}

void TodayBoardState::leaveHeader(const QString &targetId) {
    // A late leave from one header must not wipe the highlight of the header entered after it.
    if (_columnOver != targetId) return;
    _columnOver.clear();
    emit hoverChanged();
}

void TodayBoardState::dropHeader(const QString &targetId, const QString &draggedId) {
    // The highlight goes first, so it is gone even when the move is refused.
    leaveHeader(targetId);
    LoopsController *c = controller();
    if (!c || !acceptsHeader(targetId, draggedId)) return;
    platform::fireAndForget(c->moveColumnTo(draggedId, targetId), QStringLiteral("[activity] column move"));
}

} // namespace qh
