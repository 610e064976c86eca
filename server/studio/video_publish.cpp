/*
 * Turns a finished video project into a feed post, either at once or after the person agrees.
 * execute has postOf build a Post from the project and the agent's arguments, asks modeOf what the
 * person allows, and then publishes, refuses or holds an approval step. afterAnswer picks a held
 * step up later and starts again from its arguments, so no Post is kept between question and
 * answer. Both routes publish through publishNow, which records the post as a draft document
 * before handing it to the scheduler code. The activity id held with the step leads back to the
 * card that closeCard ends.
 */
#include "server/studio/video_publish.h"

#include <QUuid>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/notifications/agent_approval_hold.h"
#include "server/scheduler/scheduler_endpoints.h"
#include "server/server_context.h"
#include "server/tools/tool_endpoints.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;

// Counts the ellipsis too, so a shortened reason is at most this many characters.
constexpr int PublishReasonLimit = 200;

bool isPublishDocId(const QString &id) {
    // Ids come from the agent or from stored records and are put straight into document paths, so
    // they are checked before a path is built. checkId answers with an empty text when it has no
    // objection.
    return !id.isEmpty() && id.size() <= 200 && platform::cloud::detail::ResourcePath::checkId(id).isEmpty();
}

std::string publishStamp() { return toStd(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis)); }

Json publishFailure(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

// The result is a copy: a changed card reaches the database only when closeCard writes it back.
std::optional<Json> storedDoc(ServerContext &context, const QString &path) {
    const auto doc = context.adminDb().adminRead(path);
    if (!doc) return std::nullopt;
    return doc->data.toJson();
}

QString publishCardPath(const QString &uid, const QString &id) { return QStringLiteral("users/%1/loops/%2").arg(uid, id); }

// What goes onto the feed, from the project and what the agent gave.
struct Post {
    // projectId, videoUrl and coverUrl are never empty in a Post that postOf returns; title,
    // caption and avatarId may be.
    QString projectId;
    QString videoUrl;
    QString coverUrl;
    QString title;
    QString caption;
    QString avatarId;
    Json platforms = Json::array();
};

// Gives either a Post or the sentence that tells the agent what is missing. An argument wins over
// the project's own field, but the video address is taken from the project alone.
std::variant<Post, QString> postOf(ServerContext &context, const QString &uid, const Json &arguments) {
    Post post;
    post.projectId = json::string(arguments, "project_id").trimmed();
    if (!isPublishDocId(post.projectId)) return QStringLiteral("Say which video project to publish: project_id.");
    const std::optional<Json> project = storedDoc(context, QStringLiteral("users/%1/scene_lists/%2").arg(uid, post.projectId));
    if (!project) return QStringLiteral("There is no video project \"%1\": check project_id.").arg(post.projectId);
    post.videoUrl = json::firstText(*project, {"rendered_video_url", "generated_video_url", "video_url"}).trimmed();
    if (post.videoUrl.isEmpty()) return QStringLiteral("This video project has no render yet: render it, then publish.");
    post.coverUrl = json::string(arguments, "thumbnail_url").trimmed();
    if (post.coverUrl.isEmpty()) post.coverUrl = json::firstText(*project, {"thumbnail_url", "cover_image_url"}).trimmed();
    if (post.coverUrl.isEmpty()) return QStringLiteral("This video has no cover yet: make its cover, then publish.");
    post.title = json::string(arguments, "title").trimmed();
    if (post.title.isEmpty()) post.title = json::string(*project, "title").trimmed();
    post.caption = json::string(arguments, "caption").trimmed();
    if (post.caption.isEmpty()) post.caption = json::firstText(*project, {"video_description", "videoDescription"}).trimmed();
    post.avatarId = json::string(arguments, "avatar_id").trimmed();
    if (post.avatarId.isEmpty()) post.avatarId = json::string(*project, "avatar_id").trimmed();
    // The feed always comes first, even if the list leaves it out. Names are trimmed and
    // lowercased before the duplicate check: ["Quarnhold", " Other ", "other"] becomes
    // ["quarnhold", "other"].
    QStringList seen{QStringLiteral("quarnhold")};
    post.platforms.push_back("quarnhold");
    if (const Json *list = json::array(json::member(arguments, "platforms")))
        for (const Json &p : *list)
            if (const QString id = json::text(&p).trimmed().toLower(); !id.isEmpty() && !seen.contains(id)) {
                seen << id;
                post.platforms.push_back(toStd(id));
            }
    return post;
}

// Publishes now: the post is kept among the person's posts and put on their feed.
Json publishNow(ServerContext &context, const QString &uid, const Post &post) {
    // Id128 gives 32 hexadecimal digits without braces or dashes, of which the first 20 are kept.
    const QString draftId = QStringLiteral("draft-") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QString path = QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId);
    const std::string now = publishStamp();
    Json draft{{"draft_id", toStd(draftId)},     {"user_id", toStd(uid)},          {"avatar_id", toStd(post.avatarId)},
               {"platforms", post.platforms},    {"content", toStd(post.caption)}, {"description", toStd(post.caption)},
               {"title", toStd(post.title)},     {"content_type", "video"},        {"video_url", toStd(post.videoUrl)},
               {"thumbnail_url", toStd(post.coverUrl)}, {"scene_list_id", toStd(post.projectId)},
               {"hashtags", Json::array()},      {"post_urls", Json::array()},     {"status", "publishing"},
               {"created_at", now},              {"updated_at", now}};
    // The draft is stored first, since publishQuarnholdPart is given its path and not its
    // contents. It starts as "publishing" and gets its final status in the second write.
    context.adminDb().adminWrite({Mutation::set(path, CloudMap::fromJson(draft), false)});
    const QString postId = SchedulerEndpoints::publishQuarnholdPart(context, uid, path);
    // Element 0 is always the feed, so a second element means another platform was asked for. The
    // draft then ends as "failed" with a last_error, while the reply still reports success and
    // says that the video went only to the feed.
    const bool elsewhere = post.platforms.size() > 1;
    Json fields{{"status", std::string(elsewhere ? "failed" : "posted")}, {"updated_at", publishStamp()}};
    if (elsewhere) fields["last_error"] = "Posting to other platforms is not available on this server.";
    context.adminDb().adminWrite({Mutation::update(path, CloudMap::fromJson(fields))});
    QString message = QStringLiteral("Published on the Quarnhold feed.");
    if (elsewhere) message += QStringLiteral(" Posting to other platforms is not available on this server, so it went only there.");
    // afterAnswer takes post_id and message from this reply, so both keys must stay.
    return Json{{"success", true}, {"published", true}, {"post_id", toStd(postId)}, {"draft_id", toStd(draftId)},
                {"project_id", toStd(post.projectId)}, {"message", toStd(message)}};
}

// Closes the Activity card a held publish belonged to, unless it already ended.
void closeCard(ServerContext &context, const QString &uid, const QString &activityId, const QString &result) {
    // An empty id is the normal case of a publish that belonged to no card, and it ends here.
    if (!isPublishDocId(activityId)) return;
    std::optional<Json> card = storedDoc(context, publishCardPath(uid, activityId));
    if (!card) return;
    // A missing run, or one that is not an object, becomes an empty object, so the card can still
    // be ended.
    Json run = card->value("run", Json::object());
    if (!run.is_object()) run = Json::object();
    static const QStringList ended{"completed", "failed", "stopped", "abandoned"};
    if (ended.contains(json::string(run, "status"))) return;
    const std::string now = publishStamp();
    // "completed" also covers a publish the person declined; the result text tells the two apart.
    run["status"] = "completed";
    run["phase"] = "completed";
    run["result"] = toStd(result);
    run["finished_at"] = now;
    run["updated_at"] = now;
    (*card)["run"] = run;
    (*card)["state"] = "done";
    (*card)["updated_at"] = now;
    context.adminDb().adminWrite({Mutation::set(publishCardPath(uid, activityId), CloudMap::fromJson(*card), false)});
}

} // namespace

// A blank value on the card falls through to the policy, but an unknown one does not: card "later"
// with policy "preauthorized" gives "ask", so a misspelt card setting leads to a question. Either
// pointer may be null.
QString VideoPublish::modeOf(const Json *cardRun, const Json *policy) {
    QString mode;
    if (const Json *authorization = cardRun ? json::object(json::member(*cardRun, "authorization")) : nullptr)
        mode = json::string(*authorization, "publish").trimmed().toLower();
    if (mode.isEmpty() && policy) mode = json::string(*policy, "publish").trimmed().toLower();
    // Stored values may use underscores: "Drafts_Only" is "drafts_only" by now and becomes "drafts
    // only".
    mode.replace(u'_', u' ');
    if (mode == QLatin1String("preauthorized") || mode == QLatin1String("drafts only")) return mode;
    return QStringLiteral("ask");
}

// The project is checked before the publishing mode is looked up, so a missing render or cover is
// reported in every mode and the person is not asked about a video that cannot go out yet.
Json VideoPublish::execute(ServerContext &context, const QString &uid, const Json &arguments, const QString &conversationId,
                           const QString &activityId) {
    auto made = postOf(context, uid, arguments);
    if (const QString *refusal = std::get_if<QString>(&made)) return publishFailure(*refusal);
    // Refers into made, which has to live until the last use of post.
    const Post &post = std::get<Post>(made);

    const QString cardId = activityId.isEmpty() ? json::string(arguments, "activity_id").trimmed() : activityId;
    std::optional<Json> card = isPublishDocId(cardId) ? storedDoc(context, publishCardPath(uid, cardId)) : std::nullopt;
    // The production card's own authorisation, on its run or on the card, else the account's.
    const Json *run = card ? json::object(json::member(*card, "run")) : nullptr;
    // The run counts only if its authorization is an object; otherwise the card itself is tried,
    // and with no card the policy decides. run and holder point into card, so card must stay
    // unchanged until modeOf has returned.
    const Json *holder = run && json::object(json::member(*run, "authorization")) ? run : (card ? &*card : nullptr);
    const Json policy = ToolEndpoints::approvalPolicyOf(context, uid);
    const QString mode = modeOf(holder, &policy);

    if (mode == QLatin1String("drafts only")) {
        Json out = publishFailure(QStringLiteral("Publishing is set to drafts only for this account, so nothing was published. "
                                          "Tell the person in one sentence that the video is ready to publish themselves."));
        out["refused"] = true;
        return out;
    }
    if (mode == QLatin1String("preauthorized")) return publishNow(context, uid, post);

    AgentApprovalHold::Step step;
    step.tool = QStringLiteral("publish");
    // The arguments are held, not the finished Post: afterAnswer runs postOf on them again, so a
    // project rendered anew while the question was open goes out with its new video address.
    step.args = arguments;
    step.args["action"] = "publish_video";
    step.question = post.title.isEmpty() ? QStringLiteral("Publish this video?") : QStringLiteral("Publish \u201C%1\u201D?").arg(post.title);
    // The cut affects the question alone. A caption of 250 characters is shown as its first 199,
    // without trailing spaces, plus the ellipsis; one of exactly 200 is shown whole.
    step.reason = post.caption.size() > PublishReasonLimit ? post.caption.left(PublishReasonLimit - 1).trimmed() + QChar(0x2026) : post.caption;
    step.options = {QStringLiteral("Publish"), QStringLiteral("Not now")};
    step.kind = QStringLiteral("publish");
    step.conversationId = conversationId;
    // An id that led to no stored card is dropped rather than held.
    step.activityId = card ? cardId : QString();
    return AgentApprovalHold::hold(context, uid, step);
}

void VideoPublish::afterAnswer(ServerContext &context, const QString &uid, const QList<Json> &settled) {
    for (const Json &record : settled) {
        if (json::string(record, "tool") != QLatin1String("publish")) continue;
        const QString approvalId = json::string(record, "id");
        const QString activityId = json::string(record, "activityId");
        const Json args = record.value("args", Json::object());
        // Every status but "approved" counts as a refusal here, and no draft is made.
        if (json::string(record, "status") != QLatin1String("approved")) {
            closeCard(context, uid, activityId, QStringLiteral("Not published: they chose Not now."));
            continue;
        }
        // The project may have been deleted or lost its cover since the question was asked, so the
        // checks are repeated. A refusal goes onto the approval record, as this method returns
        // nothing that could carry it.
        auto made = postOf(context, uid, args.is_object() ? args : Json::object());
        if (const QString *refusal = std::get_if<QString>(&made)) {
            AgentApprovalHold::markFailed(context, uid, approvalId, *refusal);
            continue;
        }
        const Json outcome = publishNow(context, uid, std::get<Post>(made));
        // Marked after publishing, because the record takes the new post's id from the outcome.
        AgentApprovalHold::markUsed(context, uid, approvalId, Json{{"post_id", outcome.value("post_id", "")}});
        closeCard(context, uid, activityId, fromStd(outcome.value("message", "")));
    }
}

} // namespace qh::server
