/*
 * Lets a person approve or reject a waiting video and ask where it stands. Both routes find the
 * document through findReviewDoc, which looks in two collections under the signed-in uid. An
 * approval first stores the decision with the chosen platforms and edited texts, and then may
 * publish to the server's own feed. The reply's message grows along the way to say what was and
 * was not posted.
 */
#include "server/notifications/review_endpoints.h"
#include "server/scheduler/scheduler_endpoints.h"

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

// Carries the same text under two keys, so a client that reads either "detail" or "message" can
// show it.
Reply reviewRefusal(int status, const QString &message) {
    return Reply::json(status, Json{{"detail", toStd(message)}, {"message", toStd(message)}});
}

// Ignores case and outer spaces, so " Approved " counts as finished. A document without a status
// does not, and can still be reviewed.
bool isFinishedReview(const QString &status) {
    static const QStringList finished{"approved", "published", "posted", "rejected", "dismissed", "deleted"};
    return finished.contains(status.trimmed().toLower());
}

// The id becomes one segment of a document path; a slash or a dot name would make the path mean
// something else.
bool isReviewIdSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

// The review document, else the agent's post draft of that id; none when neither exists.
QCoro::Task<std::optional<cloud::DocumentReference>> findReviewDoc(ServerContext *ctx, QString uid, QString reviewId) {
    // The order decides when both collections hold the same id: the one in "reviews" is taken and
    // the draft is not looked at. The result is a reference without its data, so callers read the
    // document again.
    for (const char *collection : {"reviews", "social_post_drafts"}) {
        const cloud::DocumentReference ref =
            ctx->cloud->db().doc(QStringLiteral("users/%1/%2/%3").arg(uid, QLatin1String(collection), reviewId));
        const cloud::DocumentSnapshot snap = co_await ref.get();
        if (snap.exists()) co_return ref;
    }
    co_return std::nullopt;
}

} // namespace

void ReviewEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers keep this pointer, so the context must outlive the route table.
    ServerContext *ctx = &context;

    routes.add("POST", "/api/v1/notifications/reviews/action", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        if (!body) co_return reviewRefusal(400, QStringLiteral("A review action needs a JSON body."));
        const QString userId = json::string(*body, "user_id");
        // A "user_id" may be left out, but one that is sent must be the signed-in person.
        if (!userId.isEmpty() && userId != r.uid) co_return reviewRefusal(403, QStringLiteral("This review belongs to another person."));
        const QString reviewId = json::string(*body, "review_id").trimmed();
        const QString action = json::string(*body, "action");
        // The id was trimmed but the action was not, and its case counts: "Approve" or "approve "
        // gets the 400.
        if (!isReviewIdSegment(reviewId) || (action != QLatin1String("approve") && action != QLatin1String("reject")))
            co_return reviewRefusal(400, QStringLiteral("A review action needs a review id and approve or reject."));
        QStringList platforms;
        // Three spellings of the key are accepted and the first one present is used; the lists are
        // not merged. Entries that are not text are skipped, and without a list the platforms stay
        // empty.
        if (const Json *list = json::array(json::firstPresent(*body, {"selected_platforms", "selectedPlatforms", "platforms"})))
            for (const Json &p : *list)
                if (p.is_string()) platforms << fromStd(p.get<std::string>());
        try {
            const std::optional<cloud::DocumentReference> ref = co_await findReviewDoc(ctx, r.uid, reviewId);
            if (!ref) co_return reviewRefusal(404, QStringLiteral("This video is no longer in your review queue."));
            // This snapshot predates the update. It serves the finished check here and the search
            // for a media link further down.
            const cloud::DocumentSnapshot current = co_await ref->get();
            // A second answer gets a 409, so it cannot turn an approval into a rejection or
            // publish the video again.
            if (isFinishedReview(current.data().value(QStringLiteral("status")).toString()))
                co_return reviewRefusal(409, QStringLiteral("This video was already reviewed."));
            const bool approve = action == QLatin1String("approve");
            cloud::CloudMap fields{{QStringLiteral("status"), approve ? QStringLiteral("approved") : QStringLiteral("rejected")},
                                   {QStringLiteral("reviewedAt"), cloud::CloudValue::serverTimestamp()}};
            // A rejection changes the status and the review time only; platforms and edited texts
            // sent with it are ignored.
            if (approve) {
                cloud::CloudArray chosen;
                for (const QString &p : platforms) chosen.push_back(p);
                // Written on every approval, as an empty list when no platform was chosen.
                fields.insert(QStringLiteral("selected_platforms"), chosen);
                // The person's edits replace the stored texts. A key that is absent or not text
                // leaves the stored value as it was.
                for (const char *key : {"title", "description", "subreddit", "facebook_page_id"})
                    if (const Json *v = json::present(*body, key); v && v->is_string())
                        fields.insert(QString::fromLatin1(key), fromStd(v->get<std::string>()));
            }
            co_await ref->update(fields);
            QString message = approve ? QStringLiteral("Video approved.") : QStringLiteral("Video rejected.");
            // An approved loop for Quarnhold goes out at once: into "videos" and onto the feed.
            const bool isLoop = !json::firstText(current.data().toJson(), {"video_url", "videoUrl", "media_url", "mediaUrl"}).isEmpty();
            // The conditions run left to right, so publishing is tried only for an approval that
            // has a media link and names this feed. An empty result means it did not go out: the
            // review stays approved and the message just lacks the sentence.
            if (approve && isLoop && platforms.contains(QStringLiteral("quarnhold")) &&
                !SchedulerEndpoints::publishQuarnholdPart(*ctx, r.uid, ref->path()).isEmpty())
                message += QStringLiteral(" It is on your Quarnhold feed.");
            // True once one platform is not the server's own feed. The choice is stored all the
            // same, and the reply stays a success with a sentence added. An empty platform list
            // adds nothing.
            bool elsewhere = false;
            for (const QString &p : platforms) elsewhere = elsewhere || p != QLatin1String("quarnhold");
            if (approve && elsewhere)
                message += QStringLiteral(" Posting to other platforms is not available on this server yet.");
            co_return Reply::json(Json{{"success", true}, {"action", toStd(action)}, {"message", toStd(message)}, {"creditsUsed", 0}});
        } catch (const std::exception &) {
            co_return reviewRefusal(503, QStringLiteral("The review could not be updated. Try again."));
        }
    });

    // Reads and reports, and changes nothing. The id comes from the path, so no body is needed.
    routes.add("POST", "/api/v1/notifications/reviews/{id}/check-status", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const QString reviewId = r.params.value(QStringLiteral("id"));
        if (!isReviewIdSegment(reviewId)) co_return reviewRefusal(400, QStringLiteral("A status check needs a review id."));
        try {
            const std::optional<cloud::DocumentReference> ref = co_await findReviewDoc(ctx, r.uid, reviewId);
            if (!ref) co_return reviewRefusal(404, QStringLiteral("This video is no longer in your review queue."));
            const cloud::DocumentSnapshot snap = co_await ref->get();
            const QString status = snap.data().value(QStringLiteral("status")).toString();
            // A document without a status is reported as "pending"; other values go out as stored,
            // without the trimming and lower case used in isFinishedReview. "recovered" and
            // "message" are fixed values here.
            co_return Reply::json(Json{{"success", true},
                                       {"status", toStd(status.isEmpty() ? QStringLiteral("pending") : status)},
                                       {"recovered", false},
                                       {"message", nullptr}});
        } catch (const std::exception &) {
            co_return reviewRefusal(503, QStringLiteral("The review could not be read. Try again."));
        }
    });
}

} // namespace qh::server
