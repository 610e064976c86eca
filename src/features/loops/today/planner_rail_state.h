#pragma once
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <utility>
#include "features/loops/board/planner_controller.h"

namespace qh {

class TodayScreenState;

// The Activity page's Schedule panel, its Day view: the focused day's entries without a time
// under "ALL DAY", then one row per hour; cards are ticked, opened, dragged to the board, or
// dropped on an hour to be scheduled there.
class PlannerRailState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TodayScreenState *pageState READ pageState WRITE setPageState NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isToday READ isToday NOTIFY changed)
    Q_PROPERTY(QVariantList allDay READ allDay NOTIFY changed)
    Q_PROPERTY(QVariantList hours READ hours NOTIFY changed)
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // Week: {date, weekday, day, today, past, entries} for Monday to Sunday.
    Q_PROPERTY(QVariantList weekDays READ weekDays NOTIFY changed)
    // Month: {day (0 for an empty cell), date, today, focused, kinds} row by row, seven a row.
    Q_PROPERTY(QVariantList monthCells READ monthCells NOTIFY changed)
    // The focused day's tiles under the month grid, and the line shown when it has none.
    Q_PROPERTY(QVariantList dayEntries READ dayEntries NOTIFY changed)
    Q_PROPERTY(QString dayEmpty READ dayEmpty NOTIFY changed)
    Q_PROPERTY(QDate focusedDay READ focusedDay NOTIFY changed)
public:
    explicit PlannerRailState(QObject *parent = nullptr);
    ~PlannerRailState() override;

    // "Today", else the day as "EEE d MMM".
    static QString headerLabel(QDate day, QDate today);
    // The title of a view ("day", "week", "month"): the day's, "3–9 Mar" or "28 Feb – 6 Mar", or
    // "March 2026".
    static QString headerLabel(QDate day, QDate today, const QString &view);
    // The Monday on or before the day.
    static QDate weekStart(QDate day);
    // The day n views away: n days, n weeks, or the first of the month n months away.
    static QDate shifted(QDate day, const QString &view, int n);
    // The month grid's day numbers row by row, 0 for the empty cells before and after.
    static QList<int> monthGrid(QDate dayInMonth);
    // The first and last hour rows for the day's timed entries: from 6 or earlier, to 23.
    static std::pair<int, int> hourRange(const QList<PlannerEntry> &entries);
    // Where a card dropped on an hour row of the day goes: that hour, at the minute of its own
    // due time when that falls in the same hour, else on the hour.
    static QDateTime dropTime(QDate day, int hour, const Loop &card);
    // A card's tile may be carried off the calendar; repeat records and other kinds may not.
    static bool entryDraggable(const PlannerEntry &entry);
    // {id, kind, title, time, range, done, late, cardId, tick, draggable} of one tile.
    static QVariantMap tileOf(const PlannerEntry &entry);

    // Where posts and plans open: the scheduler's read-only sheets. The app fills this at start;
    // the rail cannot reach that area itself.
    struct Sheets {
        std::function<void(Json post)> openPost;
        std::function<void(Json plan)> openPlan;
    };
    // Hands a post or plan entry to its sheet; false for other kinds, an entry without its
    // object, or no sheet to hand it to.
    static bool openInSheet(const PlannerEntry &entry, const Sheets *sheets);

    TodayScreenState *pageState() const { return _page; }
    void setPageState(TodayScreenState *page);
    QString title() const;
    bool isToday() const;
    QVariantList allDay() const { return _allDay; }
    QVariantList hours() const { return _hours; }

    QString view() const { return _view; }
    QVariantList weekDays() const { return _weekDays; }
    QVariantList monthCells() const { return _monthCells; }
    QVariantList dayEntries() const { return _allDay + _timedTiles; }
    QString dayEmpty() const;
    QDate focusedDay() const;
    // The focused day under the month grid: "Saturday 19 December" wide, "Sat 19 Dec" narrow.
    Q_INVOKABLE QString dayHeading(bool wide) const;
    // The view switch: the focused day stays.
    Q_INVOKABLE void setView(const QString &view);
    // The hour the Day view first scrolls to: now's local hour, kept to 6..23.
    Q_INVOKABLE int scrollHour() const;
    // Previous / Next of the current view.
    Q_INVOKABLE void step(int n);
    // A month cell focuses its day; a week day head focuses it and opens the Day view.
    Q_INVOKABLE void pickDay(const QDate &day, bool openDay);
    Q_INVOKABLE void shift(int days);
    Q_INVOKABLE void goToday();
    // A tap on a tile: opens the card, or the map for a visit.
    Q_INVOKABLE void open(const QString &entryId);
    Q_INVOKABLE void toggleDone(const QString &entryId);
    Q_INVOKABLE bool acceptsOnHour(const QString &cardId) const;
    Q_INVOKABLE void dropOnHour(int hour, const QString &cardId);

signals:
    void changed();
    void openCard(const QString &cardId);
    void openVisit();

private:
    void rebuild();
    void goTo(QDate day);
    std::optional<PlannerEntry> entry(const QString &id) const;
    LoopPtr card(const QString &cardId) const;

    QPointer<TodayScreenState> _page;
    std::shared_ptr<PlannerController> _planner;
    QList<PlannerEntry> _entries;
    QVariantList _allDay;
    QVariantList _hours;
    QVariantList _timedTiles;
    QVariantList _weekDays;
    QVariantList _monthCells;
    QString _view = QStringLiteral("day");
};

} // namespace qh
