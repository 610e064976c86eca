/*
 * Turns the focused day and the entries of a PlannerController into lists of variant maps that QML
 * draws as a day, week or month view. The focused day lives in WorkspaceDay, so navigation runs
 * through goTo() and comes back by signal to rebuild(), which remakes the lists from scratch and
 * emits changed. Taps and drops arrive as ids; entry() and card() turn them back into objects, and
 * changes to a card are handed to the page's controller as coroutines nobody waits for.
 */
#include "features/loops/today/planner_rail_state.h"

#include <QLocale>
#include <algorithm>
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/workspace_day.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/today_board_state.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {
// Today and the hour on this computer's clock, read through the activity clock so a test's
// manual clock moves the rail too.
QDateTime localNow() { return ActivityClock::now().toDateTime().toLocalTime(); }
} // namespace


namespace {

// These strings are what QML sees, both as a tile's "kind" and as the dots of a month cell, so
// renaming one changes what the views must match.
QString kindName(PlannerEntryKind kind) {
    switch (kind) {
    case PlannerEntryKind::commitment: return QStringLiteral("commitment");
    case PlannerEntryKind::scheduledPost: return QStringLiteral("scheduledPost");
    case PlannerEntryKind::plannedContent: return QStringLiteral("plannedContent");
    case PlannerEntryKind::visit: return QStringLiteral("visit");
    }
    return {};
}

// The locale is fixed to English so that the AM/PM marker does not follow the system language:
// 14:05 reads "2:05 PM".
QString clockText(const QDateTime &at) { return QLocale(QLocale::English).toString(at.time(), QStringLiteral("h:mm AP")); }


// The controller is held weakly because it may go away while reschedule() is awaited, hence the
// second test of c. The time is set first; a card that sits in a column is then taken out of it.
QCoro::Task<> moveToHour(QPointer<LoopsController> c, LoopPtr card, QDateTime at) {
    if (!c) co_return;
    co_await c->reschedule(card, platform::Timestamp::fromDateTime(at), true);
    if (c && card->columnId) co_await c->setColumn(card, std::nullopt);
}

} // namespace

QString PlannerRailState::headerLabel(QDate day, QDate today) {
    if (day == today) return QStringLiteral("Today");
    return QLocale().toString(day, QStringLiteral("ddd d MMM"));
}

QString PlannerRailState::headerLabel(QDate day, QDate today, const QString &view) {
    const QLocale locale;
    if (view == QLatin1String("month")) return locale.toString(day, QStringLiteral("MMMM yyyy"));
    // Whatever is neither month nor week falls back to the single day's label, including the word
    // "Today".
    if (view != QLatin1String("week")) return headerLabel(day, today);
    const QDate first = weekStart(day);
    const QDate last = first.addDays(6);
    // The two ends are six days apart, so comparing month numbers is enough; the year need not be
    // looked at.
    if (first.month() == last.month())
        return locale.toString(first, QStringLiteral("d")) + QStringLiteral("–") + locale.toString(last, QStringLiteral("d MMM"));
    return locale.toString(first, QStringLiteral("d MMM")) + QStringLiteral(" – ") + locale.toString(last, QStringLiteral("d MMM"));
}

// Qt counts Monday as 1 and Sunday as 7. A Thursday moves by 1 - 4 = -3 days, a Sunday by -6, and
// a Monday stays.
QDate PlannerRailState::weekStart(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

QDate PlannerRailState::shifted(QDate day, const QString &view, int n) {
    if (view == QLatin1String("month")) {
        // Counting from the first keeps addMonths() from clamping the day: 31 January plus one
        // month would otherwise become the last day of February, and stepping back would not
        // return to the 31st.
        const QDate first(day.year(), day.month(), 1);
        return first.addMonths(n);
    }
    if (view == QLatin1String("week")) return day.addDays(7 * n);
    return day.addDays(n);
}

QList<int> PlannerRailState::monthGrid(QDate dayInMonth) {
    const QDate first(dayInMonth.year(), dayInMonth.month(), 1);
    const int w = first.dayOfWeek();
    const int d = first.daysInMonth();
    // There are w - 1 blanks before the first, and adding 6 rounds the division up. A month of 31
    // days starting on a Saturday (w = 6) needs (31 + 5 + 6) / 7 = 6 rows; with 30 days it needs
    // 5.
    const int rows = (d + w - 1 + 6) / 7;
    QList<int> cells;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 7; ++j) {
            // Shifts the cell index so that the first lands under its weekday: with w = 6, the
            // cell at i = 0, j = 5 gives 0 + 5 - 6 + 2 = 1. Results outside 1..d become the 0 of
            // an empty cell.
            const int n = i * 7 + j - w + 2;
            cells << (n >= 1 && n <= d ? n : 0);
        }
    return cells;
}

// Entries without a time have no row and are skipped. An empty list gives 6 to 23, and one entry
// at 4:30 makes the rows start at 4.
std::pair<int, int> PlannerRailState::hourRange(const QList<PlannerEntry> &entries) {
    int first = 6;
    int last = 23;
    for (const PlannerEntry &e : entries) {
        if (!e.timed) continue;
        first = std::min(first, e.at.time().hour());
        last = std::max(last, e.at.time().hour());
    }
    return {first, last};
}

// The hour must be 0 to 23 for QTime to be valid. Only the clock time of the old due date counts,
// not its day: a card due at 14:45 keeps the 45 when dropped on 14 of another day, but becomes
// 16:00 when dropped on 16.
QDateTime PlannerRailState::dropTime(QDate day, int hour, const Loop &card) {
    int minute = 0;
    if (const Loop::Time due = card.dueAt) {
        const QTime t = QDateTime::fromMSecsSinceEpoch(due->millis(), Qt::LocalTime).time();
        if (t.hour() == hour) minute = t.minute();
    }
    return QDateTime(day, QTime(hour, minute), Qt::LocalTime);
}

// The null test has to come first, since posts, plans and visits may carry no loop to dereference.
bool PlannerRailState::entryDraggable(const PlannerEntry &entry) {
    return entry.loop && !entry.isRepeatDone() && TodayBoardState::draggable(*entry.loop);
}

QVariantMap PlannerRailState::tileOf(const PlannerEntry &e) {
    // "id" is what open() and toggleDone() look up through entry(), while "cardId" is what card()
    // matches for drops; the two are not interchangeable.
    QVariantMap m;
    m[QStringLiteral("id")] = e.id;
    m[QStringLiteral("kind")] = kindName(e.kind);
    m[QStringLiteral("title")] = e.title;
    m[QStringLiteral("time")] = e.timed ? clockText(e.at) : QString();
    m[QStringLiteral("range")] = e.until ? clockText(e.at) + QStringLiteral(" to ") + clockText(*e.until) : QString();
    m[QStringLiteral("done")] = e.done;
    m[QStringLiteral("late")] = e.late;
    m[QStringLiteral("cardId")] = e.loop ? e.loop->id : QString();
    // "button" for a card, "mark" for a past day a repeating card was done, "" for the rest.
    m[QStringLiteral("tick")] = !e.loop ? QString() : e.isRepeatDone() ? QStringLiteral("mark") : QStringLiteral("button");
    m[QStringLiteral("draggable")] = entryDraggable(e);
    return m;
}

PlannerRailState::PlannerRailState(QObject *parent) : QObject(parent) {
    // The rail keeps no copy of the focused day, so this signal is what makes it follow a change
    // of day, wherever the change was made.
    connect(WorkspaceDay::to().get(), &WorkspaceDay::focusedDayChanged, this, &PlannerRailState::rebuild);
}

PlannerRailState::~PlannerRailState() = default;

void PlannerRailState::setPageState(TodayScreenState *page) {
    if (_page == page) return;
    _page = page;
    if (_page && _page->controller()) {
        auto &registry = platform::Registry::instance();
        // A planner already in the registry is reused, so its loaded entries are shared; one is
        // made only when none is found.
        _planner = registry.tryFind<PlannerController>();
        // The person's visits and posts go with them when they sign out.
        if (!_planner)
            _planner = registry.put(std::make_shared<PlannerController>(_page->controller()),
                                    platform::PutOptions{.scope = platform::Registry::PersonScope});
        connect(_planner.get(), &PlannerController::entriesChanged, this, &PlannerRailState::rebuild);
        // A past month's closed cards come after its other entries.
        connect(_planner.get(), &PlannerController::extraCardsChanged, this, &PlannerRailState::rebuild);
        connect(_page, &TodayScreenState::changed, this, &PlannerRailState::rebuild);
        // Loading is started without waiting. The rebuild() below shows what is at hand now, and
        // entriesChanged brings the rail up to date later.
        platform::fireAndForget(_planner->ensureMonth(WorkspaceDay::to()->focusedDay()), QStringLiteral("[planner] month"));
    }
    rebuild();
}

QString PlannerRailState::title() const { return headerLabel(WorkspaceDay::to()->focusedDay(), localNow().date(), _view); }
QDate PlannerRailState::focusedDay() const { return WorkspaceDay::to()->focusedDay(); }

QString PlannerRailState::dayEmpty() const {
    // Reads the tile lists of the last rebuild(), so the answer matches what is on screen.
    if (!_allDay.isEmpty() || !_timedTiles.isEmpty()) return {};
    return focusedDay() < localNow().date() ? QStringLiteral("Nothing on this day.") : QStringLiteral("Nothing scheduled.");
}

QString PlannerRailState::dayHeading(bool wide) const {
    return QLocale().toString(focusedDay(), wide ? QStringLiteral("dddd d MMMM") : QStringLiteral("ddd d MMM"));
}

void PlannerRailState::setView(const QString &view) {
    // Unknown names are dropped here, which keeps _view at one of the three values that rebuild(),
    // shifted() and headerLabel() compare against.
    if (view == _view || (view != QLatin1String("day") && view != QLatin1String("week") && view != QLatin1String("month"))) return;
    _view = view;
    rebuild();
}

void PlannerRailState::step(int n) { goTo(shifted(focusedDay(), _view, n)); }

void PlannerRailState::pickDay(const QDate &day, bool openDay) {
    if (!day.isValid()) return;
    // The view is switched before the day moves, so a rebuild set off by the new day already draws
    // the Day view. The rebuild() after goTo() covers a pick of the day that is focused already.
    if (openDay) _view = QStringLiteral("day");
    goTo(day);
    if (openDay) rebuild();
}
bool PlannerRailState::isToday() const { return WorkspaceDay::to()->focusedDay() == localNow().date(); }

void PlannerRailState::rebuild() {
    _allDay.clear();
    _hours.clear();
    _timedTiles.clear();
    _weekDays.clear();
    _monthCells.clear();
    const QDate focused = WorkspaceDay::to()->focusedDay();
    const QDate today = localNow().date();
    // Without a planner the tile lists are empty, yet the hour rows below are still made.
    _entries = _planner ? _planner->entriesFor(focused) : QList<PlannerEntry>{};
    for (const PlannerEntry &e : _entries) {
        if (!e.timed) _allDay << tileOf(e);
        else _timedTiles << tileOf(e);
    }
    // Held back until the hour rows are done: hourRange() and the hour loop read _entries as the
    // focused day alone, and would otherwise put the week's other entries into its rows.
    QList<PlannerEntry> others;
    if (_view == QLatin1String("week")) {
        const QDate first = weekStart(focused);
        for (int i = 0; i < 7; ++i) {
            const QDate day = first.addDays(i);
            QVariantList tiles;
            const QList<PlannerEntry> entries = _planner ? _planner->entriesFor(day) : QList<PlannerEntry>{};
            for (const PlannerEntry &e : entries) tiles << tileOf(e);
            // Tiles of the other days are found by id too (a tick or a tap on them).
            for (const PlannerEntry &e : entries)
                if (day != focused) others << e;
            _weekDays << QVariantMap{{QStringLiteral("date"), day},
                                     {QStringLiteral("weekday"), QLocale().toString(day, QStringLiteral("ddd")).toUpper()},
                                     {QStringLiteral("day"), day.day()},
                                     {QStringLiteral("today"), day == today},
                                     {QStringLiteral("past"), day < today},
                                     {QStringLiteral("entries"), tiles}};
        }
    } else if (_view == QLatin1String("month")) {
        // A QSet has no fixed order, so the dots follow this array and keep their places from one
        // cell to the next.
        static const PlannerEntryKind order[] = {PlannerEntryKind::commitment, PlannerEntryKind::scheduledPost,
                                                 PlannerEntryKind::plannedContent, PlannerEntryKind::visit};
        for (const int n : monthGrid(focused)) {
            // An empty cell carries only "day" = 0; the other keys are absent, so a view must test
            // the day before it reads them.
            QVariantMap cell{{QStringLiteral("day"), n}};
            if (n > 0) {
                const QDate day(focused.year(), focused.month(), n);
                const QSet<PlannerEntryKind> kinds = _planner ? _planner->kindsOn(day) : QSet<PlannerEntryKind>{};
                QStringList dots;
                for (const PlannerEntryKind k : order)
                    if (kinds.contains(k)) dots << kindName(k);
                cell[QStringLiteral("date")] = day;
                cell[QStringLiteral("today")] = day == today;
                cell[QStringLiteral("focused")] = day == focused;
                cell[QStringLiteral("kinds")] = dots;
            }
            _monthCells << cell;
        }
    }
    const auto [first, last] = hourRange(_entries);
    // -1 matches no row, so no hour is marked as current unless the focused day is today.
    const int nowHour = isToday() ? localNow().time().hour() : -1;
    for (int h = first; h <= last; ++h) {
        QVariantList tiles;
        for (const PlannerEntry &e : _entries)
            if (e.timed && e.at.time().hour() == h) tiles << tileOf(e);
        _hours << QVariantMap{{QStringLiteral("hour"), h},
                              {QStringLiteral("label"), QLocale(QLocale::English).toString(QTime(h, 0), QStringLiteral("h AP")).toLower()},
                              {QStringLiteral("current"), h == nowHour},
                              {QStringLiteral("entries"), tiles}};
    }
    _entries << others;
    emit changed();
}

// The day can be changed even before there is a planner. Neither branch rebuilds; that is left to
// the signal connected in the constructor.
void PlannerRailState::goTo(QDate day) {
    if (_planner) platform::fireAndForget(_planner->focus(day), QStringLiteral("[planner] focus"));
    else WorkspaceDay::to()->focus(day);
}

// Moves by days whatever the view, unlike step(), which moves by the view's own unit.
void PlannerRailState::shift(int days) { goTo(WorkspaceDay::to()->focusedDay().addDays(days)); }
int PlannerRailState::scrollHour() const { return std::clamp(localNow().time().hour(), 6, 23); }

void PlannerRailState::goToday() { goTo(localNow().date()); }

// Covers the focused day and, in the week view, the other six days after it. The result is a copy,
// so it outlives a rebuild() that clears _entries.
std::optional<PlannerEntry> PlannerRailState::entry(const QString &id) const {
    for (const PlannerEntry &e : _entries)
        if (e.id == id) return e;
    return std::nullopt;
}

LoopPtr PlannerRailState::card(const QString &cardId) const {
    if (!_page || !_page->controller()) return nullptr;
    // The page's own cards come first; the planner's extra cards are asked only for an id that is
    // not among them.
    for (const LoopPtr &c : _page->controller()->cards())
        if (c->id == cardId) return c;
    if (_planner) return _planner->extraCards().value(cardId);
    return nullptr;
}

bool PlannerRailState::openInSheet(const PlannerEntry &entry, const Sheets *sheets) {
    if (!sheets) return false;
    // The function is tested as well as the entry's object, because calling an empty std::function
    // throws.
    if (entry.kind == PlannerEntryKind::scheduledPost && entry.post && sheets->openPost) {
        sheets->openPost(*entry.post);
        return true;
    }
    if (entry.kind == PlannerEntryKind::plannedContent && entry.plan && sheets->openPlan) {
        sheets->openPlan(*entry.plan);
        return true;
    }
    return false;
}

void PlannerRailState::open(const QString &entryId) {
    const std::optional<PlannerEntry> e = entry(entryId);
    if (!e) return;
    switch (e->kind) {
    case PlannerEntryKind::commitment:
        if (e->loop) emit openCard(e->loop->id);
        break;
    case PlannerEntryKind::scheduledPost:
    case PlannerEntryKind::plannedContent: {
        // With no sheets registered this is null, openInSheet() returns false and the tap does
        // nothing.
        const std::shared_ptr<Sheets> sheets = platform::Registry::instance().tryFind<Sheets>();
        openInSheet(*e, sheets.get());
        break;
    }
    case PlannerEntryKind::visit: emit openVisit(); break;
    }
}

void PlannerRailState::toggleDone(const QString &entryId) {
    const std::optional<PlannerEntry> e = entry(entryId);
    // A repeat record stands for a past day, so it cannot be ticked or unticked from here.
    if (!e || !e->loop || e->isRepeatDone() || !_page || !_page->controller()) return;
    platform::fireAndForget(_page->controller()->toggleDone(e->loop), QStringLiteral("[planner] done"));
}

bool PlannerRailState::acceptsOnHour(const QString &cardId) const {
    const LoopPtr c = card(cardId);
    return c && !c->isDone();
}

void PlannerRailState::dropOnHour(int hour, const QString &cardId) {
    const LoopPtr c = card(cardId);
    // Repeats the tests of acceptsOnHour(), since the card may have been finished or removed
    // between hover and drop. The target day is the focused one.
    if (!c || c->isDone() || !_page || !_page->controller()) return;
    const QDateTime at = dropTime(WorkspaceDay::to()->focusedDay(), hour, *c);
    platform::fireAndForget(moveToHour(QPointer(_page->controller()), c, at), QStringLiteral("[planner] hour"));
}

} // namespace qh
