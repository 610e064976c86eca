#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qh {

// One preset of the "By when?" dialog.
struct MoveWhenChoice {
    QString label;
    QDateTime dueAt;  // local time
};

// When a next move is meant to be done. Every pick the dialog makes carries a time of day.
struct MoveWhenPick {
    QDateTime dueAt;  // local time, whole minutes
    bool hasTime = true;

    QDateTime rings() const { return dueAt; }
    // The due-time fields of the add-to-list request.
    QVariantMap toBody() const;
};

// The rules of the "By when?" dialog, apart from its drawing.
namespace MoveWhenSheet {

// The presets offered at now (local time), in the dialog's order.
QList<MoveWhenChoice> choices(const QDateTime &now);
// The label selected when the dialog opens, given the move's hint.
QString firstChoice(const std::optional<QString> &hint, const QList<MoveWhenChoice> &choices);
// The text after "Reminder: ", e.g. "Tomorrow, 9:00 am".
QString describe(const MoveWhenPick &pick, const QDateTime &now);
// A pick no more than a minute ahead cannot be returned.
bool gone(const MoveWhenPick &pick, const QDateTime &now);
// A date chosen by hand: today means the next whole hour, another day keeps the pick's time.
MoveWhenPick withDate(const MoveWhenPick &pick, const QDate &date, const QDateTime &now);
// A time chosen by hand, on the pick's date.
MoveWhenPick withTime(const MoveWhenPick &pick, int hour, int minute);
// "h:mm am" in lower case, and "Tue 16 Dec".
QString timeText(const QDateTime &at);
QString dateText(const QDate &date);

} // namespace MoveWhenSheet

} // namespace qh
