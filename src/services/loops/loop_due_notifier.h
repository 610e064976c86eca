#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Shows a due reminder on this desktop. The desktop's notification service registers one in
// platform::Registry at start-up; without one, reminders are left to the person's phone.
class LoopDueNotifier {
public:
    virtual ~LoopDueNotifier() = default;
    // Whether a notification shown now would reach the person (a notification server answers).
    virtual bool canShow() const = 0;
    virtual QCoro::Task<> showLoopDue(QString body, QString loopId, QString title) = 0;
};

} // namespace qh
