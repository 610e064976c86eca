#pragma once
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <memory>

namespace qh {

// The application's focused day, shared by the planner and the places map: picking a day in
// one picks it in the other. Holds a calendar date (local midnight).
class WorkspaceDay : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceDay(QDate day = {}, QObject *parent = nullptr);

    // The registered one, made with today and kept for the life of the application.
    static std::shared_ptr<WorkspaceDay> to();
    static bool sameDay(const QDateTime &a, const QDateTime &b) { return a.date() == b.date(); }

    QDate focusedDay() const { return _day; }
    // Local midnight of the focused day.
    QDateTime focusedDateTime() const { return _day.startOfDay(); }
    // Keeps the date only; false (and no signal) when that day is already focused.
    bool focus(const QDateTime &when);
    bool focus(QDate day);

signals:
    void focusedDayChanged(QDate day);

private:
    QDate _day;
};

} // namespace qh
