#pragma once
#include <QString>
#include <QVariantMap>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The calendar's post and plan sheets as the Activity page's Schedule panel opens them: read
// only, with no publish, reschedule, cancel or edit.
class PlannerSheets {
public:
    PlannerSheets() = delete;

    // The post sheet's map for a post as the planner holds it, with no actions.
    static QVariantMap postDetail(const Json &post, bool dark);

    // Shown over the window until the person closes them.
    static QCoro::Task<> showPost(Json post);
    static QCoro::Task<> showPlan(Json plan);
};

} // namespace qh
