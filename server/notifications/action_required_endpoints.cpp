/*
 * Lists a person's stored events that wait for a decision, and records the answer to one of them
 * together with what follows from it. Both routes work under the path of the request's own uid in
 * the cloud database. An answer is checked, its event must still be pending, and it is stored
 * before anything else moves. Approvals, held publishes, the post draft and the scheduler then
 * follow in that order, some needing the result of an earlier step. An exception on the way
 * becomes a 503.
 */
#include "server/notifications/action_required_endpoints.h"

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/notifications/agent_approval_settle.h"
#include "server/route_table.h"
#include "server/scheduler/scheduler_endpoints.h"
#include "server/server_context.h"
#include "server/studio/social_draft_endpoints.h"
#include "server/studio/video_publish.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

// Serves as both default and ceiling of the list's limit, for whichever status is asked for.
constexpr int kMaxPending = 200;

// The status an answered event settles in.
QString settledStatusOf(const QString &decision) {
    // The match is exact and the last line catches the rest: "approve" and "schedule" both settle
    // as approved, while a word not listed, such as "edit", settles as answered. The decision is
    // stored beside the status, so the difference is not lost.
    if (decision == QLatin1String("approve") || decision == QLatin1String("schedule")) return QStringLiteral("approved");
    if (decision == QLatin1String("reject")) return QStringLiteral("rejected");
    if (decision == QLatin1String("dismiss")) return QStringLiteral("dismissed");
    return QStringLiteral("answered");
}

} // namespace

void ActionRequiredEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers keep this pointer and run after addRoutes() has returned, so the context must
    // outlive the routes.
    ServerContext *ctx = &context;

    routes.add("GET", "/api/v1/notifications/action-required/{uid}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("uid")) != r.uid)
            co_return Reply::detail(403, QStringLiteral("These are another person's events."));
        const QString status = r.query.queryItemValue(QStringLiteral("status")).isEmpty()
                                   ? QStringLiteral("pending")
                                   : r.query.queryItemValue(QStringLiteral("status"));
        bool ok = false;
        int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A missing, unreadable, zero, negative or too large limit becomes 200 rather than an
        // error: 50 stays 50, while 0 and 500 both give 200.
        if (!ok || limit <= 0 || limit > kMaxPending) limit = kMaxPending;
        Json events = Json::array();
        try {
            const cloud::Query pending = ctx->cloud->db()
                                             .collection(QStringLiteral("users/%1/action_required_events").arg(r.uid))
                                             .where(QStringLiteral("status"), QStringLiteral("=="), cloud::CloudValue(status))
                                             .limit(limit);
            const cloud::QuerySnapshot snapshot = co_await pending.get();
            for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
                Json event = cloud::toJson(doc.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
                // The respond route finds an event by its document id, so an event stored without
                // an eventId is given that id here.
                if (!json::present(event, "eventId")) event["eventId"] = toStd(doc.id());
                events.push_back(std::move(event));
            }
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The events could not be read. Try again."));
        }
        co_return Reply::json(Json{{"events", events}});
    });

    routes.add("POST", "/api/v1/notifications/action-required/respond", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        // A body that is not a JSON object leaves both strings empty and ends in the 400 below,
        // which is why the later code can use *body without checking it.
        const std::optional<Json> body = r.jsonObject();
        const QString eventId = body ? json::string(*body, "event_id").trimmed() : QString();
        const QString decision = body ? json::string(*body, "decision").trimmed() : QString();
        // The id becomes one segment of the document path; a slash in it would add segments and
        // address something else.
        if (eventId.isEmpty() || decision.isEmpty() || eventId.contains(QLatin1Char('/')))
            co_return Reply::detail(400, QStringLiteral("An answer needs an event id and a decision."));
        const cloud::DocumentReference ref =
            ctx->cloud->db().doc(QStringLiteral("users/%1/action_required_events/%2").arg(r.uid, eventId));
        try {
            const cloud::DocumentSnapshot event = co_await ref.get();
            if (!event.exists()) co_return Reply::detail(404, QStringLiteral("This request is no longer there."));
            // An event with no status gives an empty string here and is turned away like an
            // answered one.
            const QString status = event.data().value(QStringLiteral("status")).toString();
            if (status != QLatin1String("pending"))
                co_return Reply::detail(409, QStringLiteral("This request was already answered."));
            cloud::CloudMap fields{{QStringLiteral("status"), settledStatusOf(decision)},
                                   {QStringLiteral("decision"), decision},
                                   {QStringLiteral("answeredAt"), cloud::CloudValue::serverTimestamp()}};
            // Other keys in the body are ignored, so status, decision and answeredAt cannot be
            // replaced through it.
            for (const char *key : {"widget_response", "edited_text", "selected_platforms", "title", "description",
                                    "scheduled_time", "review_id", "subreddit", "facebook_page_id"}) {
                if (const Json *v = json::member(*body, key)) fields.insert(QString::fromLatin1(key), cloud::CloudValue::fromJson(*v));
            }
            // Stored ahead of the follow-ups: if this throws, they are all skipped and nothing is
            // published for an answer that was not saved.
            co_await ref.update(fields);
            // Server approvals answered by this event follow it.
            const QString recordStatus = AgentApprovalSettle::recordStatusOf(decision, json::member(*body, "widget_response"));
            // Has to come before afterAnswer(), which works on the records returned here.
            const QList<Json> settled = co_await AgentApprovalSettle::settle(ctx->cloud->db(), r.uid, eventId, recordStatus);
            // A held publish is carried out (or dropped) by the answer itself.
            VideoPublish::afterAnswer(*ctx, r.uid, settled);
            // A post draft under review follows the answer.
            const Json eventJson = cloud::toJson(event.data(), cloud::CloudJsonForm{.plain = true});
            // The event was read before the update and does not carry the answer, so the body and
            // the decision are passed along with it.
            auto settlingDraft = SocialDraftEndpoints::settleDraft(ctx->cloud->db(), r.uid, eventJson, *body, decision);
            // With an empty path nothing is published here. Of the two decisions that settle as
            // approved, "approve" alone goes on to publishIfDue(); "schedule" does not.
            const QString draftPath = co_await std::move(settlingDraft);
            // "Post now" goes out with the answer, not at the scheduler's next pass.
            if (!draftPath.isEmpty() && decision == QLatin1String("approve"))
                SchedulerEndpoints::publishIfDue(*ctx, draftPath, platform::now());
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The answer could not be stored. Try again."));
        }
        Json answer{{"success", true}, {"decision", toStd(decision)}};
        co_return Reply::json(answer);
    });
}

} // namespace qh::server
