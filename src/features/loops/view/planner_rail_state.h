#pragma once
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <utility>
#include "features/loops/controller/planner_controller.h"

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
public:
    explicit PlannerRailState(QObject *parent = nullptr);
    ~PlannerRailState() override;

    // "Today", else the day as "EEE d MMM".
    static QString headerLabel(QDate day, QDate today);
    // The first and last hour rows for the day's timed entries: from 6 or earlier, to 23.
    static std::pair<int, int> hourRange(const QList<PlannerEntry> &entries);
    // Where a card dropped on an hour row of the day goes: that hour, at the minute of its own
    // due time when that falls in the same hour, else on the hour.
    static QDateTime dropTime(QDate day, int hour, const Loop &card);
    // A card's tile may be carried off the calendar; repeat records and other kinds may not.
    static bool entryDraggable(const PlannerEntry &entry);
    // {id, kind, title, time, range, done, late, cardId, tick, draggable} of one tile.
    static QVariantMap tileOf(const PlannerEntry &entry);

    TodayScreenState *pageState() const { return _page; }
    void setPageState(TodayScreenState *page);
    QString title() const;
    bool isToday() const;
    QVariantList allDay() const { return _allDay; }
    QVariantList hours() const { return _hours; }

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
};

} // namespace qh
