#pragma once
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/posts/content_plan.h"
#include "services/posts/optimal_slot.h"
#include "services/posts/scheduled_post.h"
#include "services/posts/scheduler_analytics.h"

namespace qh {

// The client of the posting pipeline: two calendar reads, the post and plan changes, and the
// analytics reads. Holds nothing; no operation throws: a failure gives the neutral value after
// one log line under "ScheduledPostsService". Only the status 200 is success.
class ScheduledPostsService {
public:
    ScheduledPostsService() = delete;

    using PostsByDay = QMap<QDateTime, QList<ScheduledPostPtr>>;  // day at 00:00 UTC
    using PlansByDay = QMap<QString, QList<ContentPlanPtr>>;      // day text as the server sent it

    // What a post action came to: ok on 200; otherwise the server's readable refusal when it
    // gave one (a network this computer cannot post to), else empty.
    struct Outcome {
        bool ok = false;
        QString refusal;
    };

    // The fields of a plan to change; none leaves one as it is.
    struct PlanChanges {
        std::optional<bool> autoApprove;
        std::optional<QString> brief;
        std::optional<QString> contentType;
        std::optional<QStringList> platforms;
        std::optional<QString> scheduledDate;
        std::optional<QStringList> tags;
    };

    static QCoro::Task<PostsByDay> calendarPosts(QDateTime start, QDateTime end);
    static QCoro::Task<PlansByDay> calendarContentPlans(QString monthKey);
    static QCoro::Task<Outcome> publishNow(QString draftId);
    static QCoro::Task<Outcome> cancelPost(QString draftId);
    static QCoro::Task<std::optional<Json>> reschedulePost(QString draftId, QDateTime newPublishAt);
    static QCoro::Task<bool> updateContentPlan(QString planId, PlanChanges changes);

    static QCoro::Task<std::optional<SchedulerAnalytics>> getAnalytics(std::optional<QString> avatarId, int days);
    static QCoro::Task<QList<OptimalSlot>> getOptimalTimes(std::optional<QString> avatarId);
    // Both over the last days, the period the analytics are read for.
    static QCoro::Task<std::optional<Json>> getEngagementSummary(QString avatarId, int days);
    static QCoro::Task<std::optional<Json>> syncAnalytics(QString avatarId, int days);

    // Pure steps of the reads, tested where they sit.
    static PostsByDay _readPostsCalendar(const Json &body);  // throws ScheduledRecordError
    static PlansByDay _readPlansCalendar(const Json &body);  // throws ScheduledRecordError
    // The day a posts calendar key names: its UTC date when it carries a zone, else its date.
    static std::optional<QDateTime> _dayOfKey(const QString &key);
    // "2025-03-14T15:30:00.000Z"
    static QString _utcText(const QDateTime &at);
    static Json _planBody(const QString &userId, const PlanChanges &changes);
};

} // namespace qh
