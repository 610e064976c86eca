#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace qh {

// The day pieces the recordings library's tabs share: the day key (also the id of the
// journal's per-day documents), the day label and the grouping of neighbouring items.
class RecordingDays {
public:
    RecordingDays() = delete;

    // yyyy-MM-dd of the time's own calendar fields.
    static QString dayKey(const QDateTime &t);
    // "Today", "Yesterday", "Tuesday, Mar 5" in this year, else "Dec 30, 2023" (US English).
    static QString dayLabel(const QDateTime &t, const QDate &today);

    template <class T>
    struct DayGroup {
        QString key;
        QString label;
        QList<T> items;
    };
    // Runs of neighbouring items of one day, in order.
    template <class T>
    static QList<DayGroup<T>> groupByDay(const QList<T> &items, const std::function<QDateTime(const T &)> &at, const QDate &today) {
        QList<DayGroup<T>> out;
        for (const T &item : items) {
            const QDateTime t = at(item);
            const QString key = dayKey(t);
            if (out.isEmpty() || out.last().key != key) out.append(DayGroup<T>{key, dayLabel(t, today), {}});
            out.last().items.append(item);
        }
        return out;
    }
};

} // namespace qh
