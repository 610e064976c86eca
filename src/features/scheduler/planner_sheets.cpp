/*
 * Opens the planner's post and plan sheets through one QML host page, which is told by "kind"
 * which of the two to draw. Both show methods pack their data into a property map and finish only
 * once the sheet has closed.
 */
#include "features/scheduler/planner_sheets.h"

#include <QUrl>
#include "features/scheduler/post_detail_sheet.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/posts/scheduled_post.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

constexpr auto kHostUrl = "qrc:/Quarnhold/features/scheduler/PlannerSheetHost.qml";

bool darkNow() { return !AppThemeService::fromRegistry().isLightMode(); }

// The host draws its own sheet with its own barrier, so the frame's barrier stays clear.
QCoro::Task<> showHost(QVariantMap properties) {
    platform::Modal options;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("transparent"));
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(kHostUrl)), std::move(properties), options);
    // Resumes when the sheet closes; its result is dropped, so callers learn only that it is gone.
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
}

} // namespace

QVariantMap PlannerSheets::postDetail(const Json &post, bool dark) {
    const QDateTime now = platform::now().toDateTime().toLocalTime();
    return PostDetailSheet::detail(ScheduledPost::fromJson(post), PostDetailSheet::Actions{}, now, dark);
}

QCoro::Task<> PlannerSheets::showPost(Json post) {
    QVariantMap properties{{QStringLiteral("kind"), QStringLiteral("post")},
                           {QStringLiteral("detail"), postDetail(post, darkNow())}};
    auto showing = showHost(std::move(properties));
    co_await std::move(showing);
}

QCoro::Task<> PlannerSheets::showPlan(Json plan) {
    // The plan travels as JSON text, not as a map, so the host has to parse it.
    QVariantMap properties{{QStringLiteral("kind"), QStringLiteral("plan")},
                           {QStringLiteral("planJson"), QString::fromStdString(plan.dump())}};
    auto showing = showHost(std::move(properties));
    co_await std::move(showing);
}

} // namespace qh
