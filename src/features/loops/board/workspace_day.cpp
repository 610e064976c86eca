/*
 * Keeps one calendar date and emits focusedDayChanged only on a real change, so views that set the
 * day from each other's signals settle instead of looping.
 */
#include "features/loops/board/workspace_day.h"

#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

// An invalid date, the default included, becomes today in local time.
WorkspaceDay::WorkspaceDay(QDate day, QObject *parent)
    : QObject(parent), _day(day.isValid() ? day : platform::now().toDateTime().toLocalTime().date()) {}

std::shared_ptr<WorkspaceDay> WorkspaceDay::to() {
    return platform::Registry::instance().obtain<WorkspaceDay>(platform::PutOptions{.permanent = true});
}

bool WorkspaceDay::focus(const QDateTime &when) { return focus(when.toLocalTime().date()); }

bool WorkspaceDay::focus(QDate day) {
    if (!day.isValid() || day == _day) return false;
    _day = day;
    emit focusedDayChanged(_day);
    return true;
}

} // namespace qh
