/*
 * Holds the choice of a due time, either one of the presets or a date and time set by hand. The
 * selected chip's label tells the two apart: an empty label means set by hand, and the date and
 * time labels then show the pick. Presets are made once per open(), while the summary and the
 * passed-time test read the clock at each call.
 */
#include "shell/workspace/journal/move_when_sheet_state.h"

#include "platform/time/clock.h"

namespace qh {

// Opened once with no move, so the getters have presets to work with before the dialog is first
// shown.
MoveWhenSheetState::MoveWhenSheetState(QObject *parent) : QObject(parent) { open({}, {}); }

QDateTime MoveWhenSheetState::now() const {
    return QDateTime::fromMSecsSinceEpoch(platform::now().millis()).toLocalTime();
}

void MoveWhenSheetState::open(const QString &moveText, const QString &hint) {
    _moveText = moveText;
    _choices = MoveWhenSheet::choices(now());
    _chip = MoveWhenSheet::firstChoice(hint.isEmpty() ? std::nullopt : std::optional<QString>(hint), _choices);
    for (const MoveWhenChoice &c : _choices)
        if (c.label == _chip) _pick = {c.dueAt, true};
    emit changed();
}

// A label that matches no preset changes nothing and sends no signal.
void MoveWhenSheetState::selectChip(const QString &label) {
    for (const MoveWhenChoice &c : _choices) {
        if (c.label != label) continue;
        _chip = label;
        _pick = {c.dueAt, true};
        emit changed();
    }
}

void MoveWhenSheetState::chooseDate(const QDate &date) {
    if (!date.isValid()) return;
    _chip.clear();
    _pick = MoveWhenSheet::withDate(_pick, date, now());
    emit changed();
}

// Hours run from 0 to 23 and minutes from 0 to 59; 24:00 is refused and the selected chip stays.
void MoveWhenSheetState::chooseTime(int hour, int minute) {
    if (!QTime::isValid(hour, minute, 0)) return;
    _chip.clear();
    _pick = MoveWhenSheet::withTime(_pick, hour, minute);
    emit changed();
}

QVariantList MoveWhenSheetState::chips() const {
    QVariantList out;
    for (const MoveWhenChoice &c : _choices)
        out << QVariantMap{{QStringLiteral("label"), c.label}, {QStringLiteral("selected"), c.label == _chip}};
    return out;
}

QString MoveWhenSheetState::dateLabel() const {
    return _chip.isEmpty() ? MoveWhenSheet::dateText(_pick.dueAt.date()) : QStringLiteral("Pick a date");
}

QString MoveWhenSheetState::timeLabel() const {
    return _chip.isEmpty() ? MoveWhenSheet::timeText(_pick.dueAt) : QStringLiteral("Pick a time");
}

bool MoveWhenSheetState::gone() const { return MoveWhenSheet::gone(_pick, now()); }

QString MoveWhenSheetState::summary() const {
    if (gone()) return QStringLiteral("That time has passed. Pick a later one.");
    return QStringLiteral("Reminder: ") + MoveWhenSheet::describe(_pick, now());
}

// A pick in the past opens the calendar on today: with a pick of yesterday 18:00 and 09:00 now, it
// gives today's date.
QDate MoveWhenSheetState::pickerDate() const {
    const QDateTime n = now();
    return _pick.dueAt < n ? n.date() : _pick.dueAt.date();
}

} // namespace qh
