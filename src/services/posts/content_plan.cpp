/*
 * Builds a ContentPlan from one JSON object, reading nearly every field through ScheduledPost's
 * helpers so plans and posts follow the same reading rules. Anything but an object throws
 * ScheduledRecordError before a field is read.
 */
#include "services/posts/content_plan.h"

#include "platform/json_fields.h"
#include "services/posts/scheduled_post.h"

namespace qh {

ContentPlan ContentPlan::fromJson(const Json &j) {
    if (!j.is_object()) throw ScheduledRecordError("a plan is not an object");
    ContentPlan p;
    p.planId = ScheduledPost::_text(j, "plan_id", {});
    p.userId = ScheduledPost::_text(j, "user_id", {});
    p.avatarId = ScheduledPost::_text(j, "avatar_id", {});
    p.brief = ScheduledPost::_text(j, "brief", {});
    p.contentType = ScheduledPost::_text(j, "content_type", QStringLiteral("image"));
    p.platforms = ScheduledPost::_texts(j, "platforms");
    p.scheduledDate = ScheduledPost::_text(j, "scheduled_date", {});
    p.preferredPublishTime = ScheduledPost::_optText(j, "preferred_publish_time");
    // The status text isn't checked against a list here. A value such as "archived" is kept, and
    // then isPlanned(), isFailed() and isPaused() are all false, so isEditable() is false too.
    p.status = ScheduledPost::_text(j, "status", QStringLiteral("planned"));
    p.draftId = ScheduledPost::_optText(j, "draft_id");
    p.conversationId = ScheduledPost::_optText(j, "conversation_id");
    p.tags = ScheduledPost::_texts(j, "tags");
    p.autoApprove = json::isTrue(j, "auto_approve");
    p.createdAt = ScheduledPost::_parseDate(json::member(j, "created_at"));
    p.updatedAt = ScheduledPost::_parseDate(json::member(j, "updated_at"));
    p.lastError = ScheduledPost::_optText(j, "last_error");
    return p;
}

} // namespace qh
