/*
 * Handles a post draft from schedule to feed, along with content plan edits, engagement figures
 * and the agent's tool for scheduled posts. Request handlers check the body or query, load the
 * draft through draftOf and write the changes with adminWrite. Three paths put a draft on the
 * feed: publishNow, publishQuarnholdPart and the timed publishDue with publishIfDue. All three
 * build their documents with quarnholdWrites and commit them together with the draft's
 * feed_post_id, which is what later calls check so as not to publish twice. The figures come from
 * feed posts and drafts that are read whole and then filtered in memory.
 */
#include "server/scheduler/scheduler_endpoints.h"

#include "server/cloud/public_share.h"
#include "server/public_link.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <variant>
#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <map>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/text/thread_parts.h"
#include "platform/time/clock.h"
#include "server/feed/feed_post_time.h"
#include "server/avatars/avatar_account_endpoints.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/scheduler/journal_video_endpoints.h"
#include "server/server_context.h"
#include "server/studio/social_draft_endpoints.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::Mutation;

// Named, not anonymous: the unity build puts several route files in one unit.
namespace scheduler_routes {

const QString kFeedPosts = QStringLiteral("quarn_feed_posts");
const QString kQuarnhold = QStringLiteral("quarnhold");

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

QString nowText() { return platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis); }

Json isoTimestamp(platform::Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}
// Store timestamps come out as ISO text, so timeOf can read a time the store keeps as a timestamp
// and one kept as text in the same way.
Json plainJson(const CloudMap &data) {
    return cloud::toJson(data, cloud::CloudJsonForm{.timestamp = isoTimestamp, .plain = true});
}

// Ids that arrive from outside pass through here before they are put into a document path; the
// length limit is 200 characters, and an empty checkId result means it had no objection.
bool isDocId(const QString &id) { return !id.isEmpty() && id.size() <= 200 && cloud::detail::ResourcePath::checkId(id).isEmpty(); }

QString draftPath(const QString &uid, const QString &draftId) {
    return QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId);
}

// The calls name their person in the body; it must be the caller.
std::optional<Reply> refuseBody(const std::optional<Json> &body, const Request &r, std::initializer_list<const char *> needed) {
    if (!body) return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    // A field that is missing or blank answers 400 before the identity is compared, so a body
    // without user_id is told what it lacks when that field is among the needed ones.
    for (const char *key : needed)
        if (json::scalarText(*body, key).trimmed().isEmpty())
            return Reply::detail(400, QStringLiteral("The request needs \"%1\".").arg(QString::fromLatin1(key)));
    if (json::string(*body, "user_id") != r.uid) return Reply::detail(403, QStringLiteral("That is another person's post."));
    return std::nullopt;
}

// A draft as it stood when it was read. The copy does not follow later writes; changes go back to
// the path as updates of single fields, so fields not named in an update are left as they are.
struct DraftAt {
    QString id;
    QString path;
    Json doc;
};

// The path is built from the given uid, and the handlers pass the caller's own, so another
// person's draft id ends in the same 404 as one that does not exist or is malformed.
std::variant<DraftAt, Reply> draftOf(ServerContext *ctx, const QString &uid, const QString &draftId) {
    if (!isDocId(draftId)) return Reply::detail(404, QStringLiteral("No such post of yours."));
    const QString path = draftPath(uid, draftId);
    const auto stored = core(ctx).adminRead(path);
    if (!stored) return Reply::detail(404, QStringLiteral("No such post of yours."));
    return DraftAt{draftId, path, plainJson(stored->data)};
}

// The caller's draft that the body names, or the reply that refuses the call; `check` looks at
// the body before the draft is read.
std::variant<DraftAt, Reply> bodyDraft(ServerContext *ctx, const Request &r, std::initializer_list<const char *> needed,
                                       const std::function<std::optional<Reply>(const Json &)> &check = {}) {
    // The body is parsed, then checked for fields and identity, then handed to the extra check;
    // the store is read last, so a refused body costs no read.
    const std::optional<Json> body = r.jsonObject();
    if (auto refusal = refuseBody(body, r, needed)) return *refusal;
    if (check)
        if (auto refusal = check(*body)) return *refusal;
    return draftOf(ctx, r.uid, json::string(*body, "draft_id").trimmed());
}

// "selected_platforms" is consulted only when "platforms" gives no list. Names are trimmed and
// repeated ones dropped without regard to case, keeping the first spelling: ["X", " x ", "TikTok"]
// gives "X" and "TikTok".
QStringList platformsOf(const Json &draft) {
    QStringList out;
    const Json *list = json::array(json::member(draft, "platforms"));
    if (!list) list = json::array(json::member(draft, "selected_platforms"));
    if (list)
        for (const Json &p : *list)
            if (p.is_string()) {
                const QString id = fromStd(p.get<std::string>()).trimmed();
                if (!id.isEmpty() && !out.contains(id, Qt::CaseInsensitive)) out << id;
            }
    return out;
}

QString displayName(const QString &platform) {
    static const std::map<QString, QString> names{
        {QStringLiteral("instagram"), QStringLiteral("Instagram")}, {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("twitter"), QStringLiteral("X")},           {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},     {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},       {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},     {QStringLiteral("pinterest"), QStringLiteral("Pinterest")}};
    // Looked up in lower case; a name not in the table is shown the way the draft wrote it.
    const auto it = names.find(platform.toLower());
    return it != names.end() ? it->second : platform;
}

QString joinedNames(const QStringList &platforms) {
    QStringList names;
    for (const QString &p : platforms) names << displayName(p);
    // No names give an empty text and one gives itself; three give "X, TikTok and Reddit".
    if (names.size() <= 1) return names.value(0);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString refusalFor(const QStringList &outside, bool publishedHere) {
    QString text = QStringLiteral("This computer cannot post to %1: posts for other networks are kept and shown here, never posted.")
                       .arg(joinedNames(outside));
    if (publishedHere) text += QStringLiteral(" The Quarnhold part was published to your feed.");
    return text;
}

// Entries that are not text or are empty are skipped, so a malformed list yields fewer items and
// no error.
QStringList textList(const Json &draft, const char *key) {
    QStringList out;
    if (const Json *list = json::array(json::member(draft, key)))
        for (const Json &v : *list)
            if (v.is_string() && !v.get<std::string>().empty()) out << fromStd(v.get<std::string>());
    return out;
}

// The avatar a post goes out as: the draft's own when it is one of the person's avatars, else
// the person's first avatar (a post the agent drafted may name none), with its stored name and
// picture. The draft is the person's to write: an avatar or a name it gives is never taken on trust.
struct PostAvatar {
    QString id;
    QString name;
    QString picture;
};

PostAvatar avatarFor(ServerContext *ctx, const QString &uid, const Json &draft) {
    QStringList candidates;
    // The draft's avatar is tried first, but being named is not enough: it must still pass shownAs
    // below like the others.
    if (const QString named = json::firstText(draft, {"avatar_id", "avatarId"}).trimmed(); isDocId(named)) candidates << named;
    const QString own = QStringLiteral("users/%1/avatars/").arg(uid);
    // The dump takes the collection's path without the final slash. Cutting the full prefix off a
    // document's path leaves the id; a remainder such as "a1/notes/n1" belongs to something stored
    // below an avatar and is passed over by its slash.
    for (const auto &doc : core(ctx).adminDump(own.chopped(1))) {
        const QString id = doc->path.mid(own.size());
        if (!id.isEmpty() && !id.contains(u'/')) candidates << id;
    }
    for (const QString &id : candidates)
        if (const std::optional<AvatarAccountEndpoints::Shown> shown = AvatarAccountEndpoints::shownAs(*ctx, uid, id))
            return PostAvatar{id, shown->name, shown->picture};
    // With no avatar that can be shown, all three fields stay empty and the post still goes out.
    return {};
}

// The draft's pictures and video go to everyone's feed: each must be a file stored here or the
// https address of a public host.
bool linksArePublic(ServerContext *ctx, const Json &d) {
    // These are the same key lists that quarnholdWrites reads its links from. A key added there
    // must be added here as well, or that link would reach the feed without the check.
    QStringList links = textList(d, "image_urls");
    links << json::firstText(d, {"video_url", "videoUrl", "media_url", "mediaUrl"}) << json::firstText(d, {"thumbnail_url", "thumbnailUrl"})
          << json::firstText(d, {"image_url", "imageUrl"});
    for (const QString &link : links)
        if (!link.trimmed().isEmpty() && !PublicLink::mayKeepAsWritten(ctx, link.trimmed())) return false;
    return true;
}

const QString kPrivateMedia = QStringLiteral("A picture or video of this post is not at a public address, so it was not published.");

// The Quarnhold part of a draft, to be written in the same commit as the draft's own mark (its
// feed_post_id), so that no run that dies between the two leaves a post whose draft still waits
// to go out: a loop in "videos" when it carries a video, and the feed post (one per part of a
// thread).
struct FeedWrites {
    // The id of the thread's opening post, which callers store as the draft's feed_post_id.
    QString firstId;
    std::vector<Mutation> writes;
    // Where they write: everyone's feed.
    QStringList paths() const {
        QStringList out;
        for (const Mutation &m : writes) out << m.path;
        return out;
    }
};

// A document id made from `seed` and `part`: the same on every run of one occurrence.
QString derivedId(const QString &seed, const char *part) {
    // The first 32 hex digits of the hash give ids of the same length as the random ones. The part
    // keeps the documents of one run apart: "loop" for the video's document and "0", "1" and so on
    // for the thread's posts.
    return QString::fromLatin1(QCryptographicHash::hash((seed + u'#' + QLatin1String(part)).toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(32));
}

// `occurrence` names the job's run (a draft and its publish time): the ids then come from it and
// each document is created only when missing, so a second process that took the job over with an
// older view of the draft fails its commit instead of publishing again. Empty: fresh ids.
FeedWrites quarnholdWrites(ServerContext *ctx, const QString &uid, const DraftAt &draft, const QString &occurrence = {}) {
    const auto newId = [&](const char *part) {
        return occurrence.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : derivedId(occurrence, part);
    };
    // The create form is what makes a repeated run fail: the derived id exists already, the commit
    // is refused as AlreadyExists, and publishIfDue catches that. With fresh ids there is nothing
    // to collide with, and a plain set is enough.
    const auto write = [&](const QString &path, CloudMap data) {
        return occurrence.isEmpty() ? Mutation::set(path, std::move(data), false) : Mutation::create(path, std::move(data));
    };
    const Json &d = draft.doc;
    const QString content = json::firstText(d, {"content", "caption", "description"});
    const QString videoUrl = json::firstText(d, {"video_url", "videoUrl", "media_url", "mediaUrl"});
    const QString thumbnailUrl = json::firstText(d, {"thumbnail_url", "thumbnailUrl"});
    const PostAvatar avatar = avatarFor(ctx, uid, d);
    QStringList images = textList(d, "image_urls");
    const QString imageUrl = json::firstText(d, {"image_url", "imageUrl"});
    // The single picture field is a fallback, used only when the list has no usable entry.
    if (images.isEmpty() && !imageUrl.isEmpty()) images << imageUrl;

    std::vector<Mutation> writes;
    QString loopId;
    // A video gets a document of its own, and its id is kept so that the feed post can point to it
    // through loopId.
    if (!videoUrl.isEmpty()) {
        loopId = newId("loop");
        CloudMap loop;
        loop.insert(QStringLiteral("creatorId"), uid);
        loop.insert(QStringLiteral("avatarId"), avatar.id);
        loop.insert(QStringLiteral("avatarName"), avatar.name);
        loop.insert(QStringLiteral("videoUrl"), videoUrl);
        loop.insert(QStringLiteral("thumbnailUrl"), thumbnailUrl);
        loop.insert(QStringLiteral("sceneText"), content);
        loop.insert(QStringLiteral("description"), content);
        loop.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
        loop.insert(QStringLiteral("likeCount"), 0);
        loop.insert(QStringLiteral("viewCount"), 0);
        loop.insert(QStringLiteral("commentCount"), 0);
        writes.push_back(write(QStringLiteral("videos/") + loopId, std::move(loop)));
    }
    // A video's words stay whole: the thread split is for text posts.
    const QStringList parts = videoUrl.isEmpty() ? platform::text::threadParts(content) : QStringList{content};
    QString firstId;
    // Read once for the whole thread: the spacing of the parts below only holds when all are
    // measured from the same instant.
    const platform::Timestamp at = core(ctx).serverNow();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The temporary byte array lives until the end of this statement, which is long enough
        // because newId turns the pointer into a QString before it returns.
        const QString postId = newId(QByteArray::number(qlonglong(i)).constData());
        if (firstId.isEmpty()) firstId = postId;
        CloudMap post;
        post.insert(QStringLiteral("userId"), uid);
        post.insert(QStringLiteral("avatarId"), avatar.id);
        post.insert(QStringLiteral("avatarName"), avatar.name);
        if (!avatar.picture.isEmpty()) post.insert(QStringLiteral("userAvatar"), avatar.picture);
        post.insert(QStringLiteral("content"), parts.at(i));
        // A draft without a content_type goes out as "text", the same default engagementSummary
        // uses when it groups posts by type.
        post.insert(QStringLiteral("type"), json::string(d, "content_type").isEmpty() ? QStringLiteral("text") : json::string(d, "content_type"));
        if (!videoUrl.isEmpty()) post.insert(QStringLiteral("videoUrl"), videoUrl);
        if (!thumbnailUrl.isEmpty()) post.insert(QStringLiteral("thumbnailUrl"), thumbnailUrl);
        if (!loopId.isEmpty()) post.insert(QStringLiteral("loopId"), loopId);
        // Pictures and tags belong to the thread's opening post.
        if (i == 0 && !images.isEmpty()) {
            cloud::CloudArray list;
            for (const QString &u : images) list.push_back(CloudValue(u));
            post.insert(QStringLiteral("imageUrls"), CloudValue(std::move(list)));
        }
        {
            // The field is written on each part, as an empty list on the later ones, so readers
            // find a list there in any case.
            cloud::CloudArray tags;
            if (i == 0)
                for (const QString &t : textList(d, "hashtags")) tags.push_back(CloudValue(t));
            post.insert(QStringLiteral("hashtags"), CloudValue(std::move(tags)));
        }
        // A single post carries neither field. In a thread all parts, the first included, hold the
        // first post's id as threadId and count from 0.
        if (parts.size() > 1) {
            post.insert(QStringLiteral("threadId"), firstId);
            post.insert(QStringLiteral("threadIndex"), qint64(i));
        }
        post.insert(QStringLiteral("sourceDraftId"), draft.id);
        post.insert(QStringLiteral("status"), QStringLiteral("published"));
        post.insert(QStringLiteral("likes"), 0);
        post.insert(QStringLiteral("commentCount"), 0);
        post.insert(QStringLiteral("shareCount"), 0);
        // The feed shows the newest first: each later part a millisecond older, so the thread
        // reads from the top down.
        post.insert(QStringLiteral("createdAt"), CloudValue(platform::Timestamp::fromMicros(at.micros() - i * 1000)));
        FeedPostTime::stamp(post);
        writes.push_back(write(kFeedPosts + u'/' + postId, std::move(post)));
    }
    // The draft's own update is not among the writes yet; the caller appends it and commits the
    // whole set at once.
    return FeedWrites{firstId, std::move(writes)};
}

// Publishes the feed part of a draft on request. The outcome depends on two questions: is there
// something new for the feed, and are other networks named? A draft for the feed alone becomes
// "posted" and answers success. One that names other networks too is put on the feed but answers
// 501 and keeps its status, and one with nothing new for the feed only gets the reason recorded.
QCoro::Task<Reply> publishNow(ServerContext *ctx, Request r) {
    auto found = bodyDraft(ctx, r, {"user_id", "draft_id"});
    if (Reply *refused = std::get_if<Reply>(&found)) {
        Reply reply = *refused;
        co_return reply;
    }
    const DraftAt draft = std::get<DraftAt>(found);
    const QString status = json::string(draft.doc, "status");
    if (status == QLatin1String("publishing")) co_return Reply::detail(409, QStringLiteral("This post is being published now."));
    const QStringList outside = SchedulerEndpoints::outsidePlatforms(draft.doc);
    const bool here = SchedulerEndpoints::postsToQuarnhold(draft.doc);
    // Once on the feed, never twice: a second "Publish now" adds no second feed post.
    const bool alreadyHere = !json::string(draft.doc, "feed_post_id").isEmpty();
    // A feed post that exists already is refused only when no other network is named; otherwise
    // the call goes on, so that the draft records why the rest cannot be posted.
    if (!here && outside.isEmpty()) co_return Reply::detail(400, QStringLiteral("This post names no platform to publish to."));
    if (alreadyHere && outside.isEmpty()) co_return Reply::detail(409, QStringLiteral("This post is already on your Quarnhold feed."));
    const QString now = nowText();
    // The status is left alone: the reason is stored on the draft and also returned, and the draft
    // can be published once its links have changed.
    if (here && !alreadyHere && !linksArePublic(ctx, draft.doc)) {
        core(ctx).adminWrite({Mutation::update(
            draft.path, CloudMap::fromJson(Json{{"last_error", toStd(kPrivateMedia)}, {"updated_at", toStd(now)}}))});
        co_return Reply::detail(400, kPrivateMedia);
    }
    if (here && !alreadyHere) {
        FeedWrites feed = quarnholdWrites(ctx, r.uid, draft);
        Json fields{{"feed_post_id", toStd(feed.firstId)}, {"posted_at", toStd(now)}, {"updated_at", toStd(now)}};
        // A post for other networks too stays on the schedule for them, with the reason.
        if (outside.isEmpty()) {
            fields["status"] = "posted";
            fields["last_error"] = nullptr;
        } else {
            fields["last_error"] = toStd(refusalFor(outside, true));
        }
        // Taken before the draft's own update joins the list, and before the list is moved into
        // the commit, so the charge below covers just the feed documents.
        const QStringList published = feed.paths();
        feed.writes.push_back(Mutation::update(draft.path, CloudMap::fromJson(fields)));
        // Feed documents and feed_post_id are stored together; if they were separate, a break
        // between them could leave a post on the feed with a draft that looks unpublished.
        core(ctx).adminWrite(std::move(feed.writes));
        PublicShare::charge(*ctx, r.uid, published);
    } else {
        // Here the list of other networks cannot be empty: the two refusals above have already
        // ended the calls that name none and have nothing new for the feed.
        core(ctx).adminWrite({Mutation::update(
            draft.path, CloudMap::fromJson(Json{{"last_error", toStd(refusalFor(outside, here))}, {"updated_at", toStd(now)}}))});
    }
    // Answered even when the feed part was just published, because the request as a whole was not
    // fulfilled; the text then says that the feed part went out.
    if (!outside.isEmpty()) co_return Reply::detail(501, refusalFor(outside, here));
    co_return Reply::json({{"success", true}, {"draft_id", toStd(draft.id)}, {"status", "posted"}});
}

// Takes the draft off the schedule, and with it its review when that still waits on the person:
// nothing is left to approve. One write, so no reader sees one without the other.
void cancelled(ServerContext *ctx, const QString &uid, const DraftAt &draft) {
    std::vector<Mutation> writes{
        Mutation::update(draft.path, CloudMap::fromJson(Json{{"status", "cancelled"}, {"updated_at", toStd(nowText())}}))};
    // The review's id is derived from the draft's id, so it is found without a search. A review
    // that is missing or already answered is not touched, which keeps the person's earlier
    // decision on record.
    const QString review =
        QStringLiteral("users/%1/action_required_events/%2").arg(uid, SocialDraftEndpoints::reviewEventId(draft.id));
    if (const auto event = core(ctx).adminRead(review);
        event && event->data.value(QStringLiteral("status")).toString() == QLatin1String("pending")) {
        CloudMap fields = CloudMap::fromJson(Json{{"status", "cancelled"}, {"decision", "cancel"}});
        fields.insert(QStringLiteral("answeredAt"), CloudValue::serverTimestamp());
        writes.push_back(Mutation::update(review, fields));
    }
    core(ctx).adminWrite(std::move(writes));
}

QCoro::Task<Reply> cancel(ServerContext *ctx, Request r) {
    auto found = bodyDraft(ctx, r, {"user_id", "draft_id"});
    if (Reply *refused = std::get_if<Reply>(&found)) {
        Reply reply = *refused;
        co_return reply;
    }
    const DraftAt draft = std::get<DraftAt>(found);
    // "posted" is the one status that blocks a cancel. A draft whose feed part is out but which
    // still names other networks has not become "posted" through publishNow, so it can be
    // cancelled; its feed post stays, since only the draft and its review are written.
    if (json::string(draft.doc, "status") == QLatin1String("posted"))
        co_return Reply::detail(409, QStringLiteral("A published post cannot be taken off the schedule."));
    cancelled(ctx, r.uid, draft);
    co_return Reply::json({{"success", true}, {"draft_id", toStd(draft.id)}, {"status", "cancelled"}});
}

// An instant with its zone ("Z" or an offset); a local time would mean a different moment to
// the server than to the person.
std::optional<QDateTime> instantOf(const QString &text) {
    // The zone must end the text: "2026-03-14T15:30:00+02:00" passes and becomes 13:30 UTC, while
    // "2026-03-14T15:30:00" is refused even though Qt could parse it as local time.
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)$"));
    if (!zoned.match(text.trimmed()).hasMatch()) return std::nullopt;
    QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    return at.toUTC();
}

QString reasonFor(const QDateTime &utc) {
    // The C locale keeps the day and month names in English whatever language the computer is set
    // to.
    return QStringLiteral("Moved by you to %1 UTC.").arg(QLocale::c().toString(utc, QStringLiteral("ddd d MMM, HH:mm")));
}

// Statuses of a post the person approved: only these go out at their time.
bool isApproved(const QString &status) {
    // Compared trimmed and in lower case. The two error statuses count as approved, so moving such
    // a draft to a new time puts it back on the schedule without asking the person again.
    static const QStringList approved{QStringLiteral("approved_scheduled"), QStringLiteral("approved"), QStringLiteral("scheduled"),
                                      QStringLiteral("error"), QStringLiteral("failed_permanent")};
    return approved.contains(status.trimmed().toLower());
}

// Whether the call is itself the person's approval, or leaves the draft's standing as it was.
enum class Approval { given, kept };

// Puts the draft at a new time. A schedule is the approval itself (its own card asked); a move
// keeps the draft's approval as it stands, so a draft still waiting for the person stays waiting.
Json scheduled(ServerContext *ctx, const DraftAt &draft, const QDateTime &utc, const QString &reason, Approval approval) {
    // Written in UTC with milliseconds, a fixed form that sorts as text in order of time; the
    // posts calendar relies on that when it selects a range of publish_at_utc.
    const QString at = platform::text::isoUtc(platform::Timestamp::fromDateTime(utc), platform::text::IsoFraction::Millis);
    const QString was = json::string(draft.doc, "status");
    // With kept, a draft in "approved" becomes "approved_scheduled" and one in a status outside
    // isApproved keeps it; with given, both become "approved_scheduled". That exact status is the
    // one publishDue looks for, so a draft in another status has a new time but does not go out.
    const QString status = approval == Approval::given || isApproved(was) ? QStringLiteral("approved_scheduled") : was;
    // "scheduled_time" is the time the review sheet and cards show: it moves with the draft.
    Json fields{{"publish_at_utc", toStd(at)},
                {"scheduled_time", toStd(at)},
                {"schedule_reason", toStd(reason)},
                {"scheduling_mode", "manual"},
                {"updated_at", toStd(nowText())}};
    if (status != was) fields["status"] = toStd(status);
    // An old failure no longer applies once the draft is back on the schedule, so its reason is
    // cleared. A draft that is still waiting keeps it.
    if (status == QLatin1String("approved_scheduled")) fields["last_error"] = nullptr;
    core(ctx).adminWrite({Mutation::update(draft.path, CloudMap::fromJson(fields))});
    return Json{{"success", true}, {"draft_id", toStd(draft.id)}, {"status", toStd(status)},
                {"publish_at_utc", toStd(at)}, {"schedule_reason", toStd(reason)}};
}

QCoro::Task<Reply> reschedule(ServerContext *ctx, Request r) {
    std::optional<QDateTime> at;
    // The check fills in the time while bodyDraft runs and refuses the call when there is none. So
    // once a draft has come back, the optional is known to hold a value and can be read below.
    auto found = bodyDraft(ctx, r, {"user_id", "draft_id", "new_publish_at_utc"}, [&at](const Json &body) -> std::optional<Reply> {
        at = instantOf(json::string(body, "new_publish_at_utc"));
        if (!at) return Reply::detail(400, QStringLiteral("\"new_publish_at_utc\" must be an ISO-8601 time with its zone."));
        return std::nullopt;
    });
    if (Reply *refused = std::get_if<Reply>(&found)) {
        Reply reply = *refused;
        co_return reply;
    }
    const DraftAt draft = std::get<DraftAt>(found);
    // Refused before anything is written: a new time on a published post would change the record
    // of when it was due without moving the post.
    if (json::string(draft.doc, "status") == QLatin1String("posted"))
        co_return Reply::detail(409, QStringLiteral("This post is already published."));
    co_return Reply::json(scheduled(ctx, draft, *at, reasonFor(*at), Approval::kept));
}

// ---- content plans

QCoro::Task<Reply> updatePlan(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (auto refusal = refuseBody(body, r, {"user_id"})) {
        Reply reply = *refusal;
        co_return reply;
    }
    const QString planId = r.params.value(QStringLiteral("id"));
    if (!isDocId(planId)) co_return Reply::detail(404, QStringLiteral("No such content plan of yours."));
    const QString path = QStringLiteral("users/%1/content_plans/%2").arg(r.uid, planId);
    const auto stored = core(ctx).adminRead(path);
    if (!stored) co_return Reply::detail(404, QStringLiteral("No such content plan of yours."));
    const QString status = json::string(plainJson(stored->data), "status");
    // The status that decides is the stored one, not one from the body. A plan may be changed
    // while it has no status or is planned, failed or paused.
    if (!status.isEmpty() && status != QLatin1String("planned") && status != QLatin1String("failed") && status != QLatin1String("paused"))
        co_return Reply::detail(409, QStringLiteral("A plan that is being made or was made can no longer be changed."));
    // Only fields present in the body are collected, and all are checked before the single write
    // at the end. One bad value therefore leaves the plan entirely as it was.
    Json fields = Json::object();
    for (const char *key : {"brief", "content_type"})
        if (const Json *v = json::present(*body, key)) {
            if (!v->is_string()) co_return Reply::detail(400, QStringLiteral("\"%1\" must be text.").arg(QString::fromLatin1(key)));
            fields[key] = *v;
        }
    for (const char *key : {"platforms", "tags"})
        if (const Json *v = json::present(*body, key)) {
            // An empty list passes this test, since there is no element to object to, and so
            // clears the stored list.
            if (!v->is_array() || !std::all_of(v->begin(), v->end(), [](const Json &e) { return e.is_string(); }))
                co_return Reply::detail(400, QStringLiteral("\"%1\" must be a list of texts.").arg(QString::fromLatin1(key)));
            fields[key] = *v;
        }
    if (const Json *v = json::present(*body, "scheduled_date")) {
        if (!v->is_string() || !QDate::fromString(fromStd(v->get<std::string>()), QStringLiteral("yyyy-MM-dd")).isValid())
            co_return Reply::detail(400, QStringLiteral("\"scheduled_date\" is written yyyy-MM-dd."));
        fields["scheduled_date"] = *v;
    }
    if (const Json *v = json::present(*body, "auto_approve")) {
        if (!v->is_boolean()) co_return Reply::detail(400, QStringLiteral("\"auto_approve\" must be true or false."));
        fields["auto_approve"] = *v;
    }
    fields["updated_at"] = toStd(nowText());
    // Any accepted edit of a failed or paused plan sets it back to planned, even one that changes
    // no other field than the time of the update.
    if (status == QLatin1String("failed") || status == QLatin1String("paused")) fields["status"] = "planned";
    core(ctx).adminWrite({Mutation::update(path, CloudMap::fromJson(fields))});
    co_return Reply::json({{"success", true}, {"plan_id", toStd(planId)}});
}

// ---- analytics

QCoro::Task<QList<Json>> docsOf(ServerContext *ctx, QString collection) {
    // Reads the whole collection with no limit; callers narrow the result in memory. The document
    // id goes into "__id" because it is not part of the data, and listEntry takes the draft id
    // from there.
    const auto snap = co_await ctx->cloud->db().collection(collection).get();
    QList<Json> out;
    for (const auto &doc : snap.docs()) {
        Json j = plainJson(doc.data());
        j["__id"] = toStd(doc.id());
        out.append(std::move(j));
    }
    co_return out;
}

// The keys are tried in the given order, and a text that cannot be parsed counts as absent: with a
// broken publish_at_utc, the next key still supplies the time.
std::optional<QDateTime> timeOf(const Json &doc, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const QString text = json::string(doc, key);
        if (text.isEmpty()) continue;
        const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (at.isValid()) return at.toUTC();
    }
    return std::nullopt;
}

QCoro::Task<QList<Json>> feedPostsOf(ServerContext *ctx, QString uid, QString avatarId) {
    // The feed is shared by everyone, so the person's posts are picked out after the whole of it
    // has been read. The cost grows with the feed, not with the person's own posts.
    QList<Json> all = co_await docsOf(ctx, kFeedPosts);
    QList<Json> mine;
    for (const Json &p : all) {
        if (json::string(p, "userId") != uid || json::isTrue(p, "removed")) continue;
        // An empty avatar id means no filter: posts of all the person's avatars are kept.
        if (!avatarId.isEmpty() && json::string(p, "avatarId") != avatarId) continue;
        mine.append(p);
    }
    co_return mine;
}

QCoro::Task<QList<Json>> draftsOf(ServerContext *ctx, QString uid, QString avatarId) {
    QList<Json> all = co_await docsOf(ctx, QStringLiteral("users/%1/social_post_drafts").arg(uid));
    if (avatarId.isEmpty()) co_return all;
    QList<Json> kept;
    for (const Json &d : all)
        if (json::firstText(d, {"avatar_id", "avatarId"}) == avatarId) kept.append(d);
    co_return kept;
}

int boundedDays(const QString &text) {
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    // Text that is not a number, or no text, means 30 days. Numbers are pulled into range: "0"
    // gives 1 and "99999" gives 3650.
    return ok ? std::clamp(days, 1, 3650) : 30;
}

int boundedDays(const Request &r) { return boundedDays(r.query.queryItemValue(QStringLiteral("days"))); }

std::optional<Reply> refuseQuery(const Request &r) {
    if (r.query.queryItemValue(QStringLiteral("user_id")) != r.uid)
        return Reply::detail(403, QStringLiteral("Those are another person's figures."));
    return std::nullopt;
}

bool withinDays(const std::optional<QDateTime> &at, int days) {
    if (!at) return false;
    const QDateTime now = platform::now().toDateTime().toUTC();
    // The window reaches one day past now, so a draft due within the next 24 hours is counted as
    // well. A record without a readable time is left out.
    return *at >= now.addDays(-days) && *at <= now.addDays(1);
}

QCoro::Task<QList<Json>> feedPostsWithin(ServerContext *ctx, QString uid, QString avatarId, int days) {
    QList<Json> kept;
    const QList<Json> all = co_await feedPostsOf(ctx, uid, avatarId);
    for (const Json &p : all)
        if (withinDays(timeOf(p, {"createdAt"}), days)) kept.append(p);
    co_return kept;
}

QCoro::Task<Reply> analytics(ServerContext *ctx, Request r) {
    if (auto refusal = refuseQuery(r)) {
        Reply reply = *refusal;
        co_return reply;
    }
    const int days = boundedDays(r);
    const QString avatarId = r.query.queryItemValue(QStringLiteral("avatar_id"), QUrl::FullyDecoded);
    QList<Json> drafts;
    const QList<Json> allDrafts = co_await draftsOf(ctx, r.uid, avatarId);
    // A draft is placed by its publish time, or by when it was posted or created if it has none
    // that can be read.
    for (const Json &d : allDrafts)
        if (withinDays(timeOf(d, {"publish_at_utc", "posted_at", "created_at"}), days)) drafts.append(d);
    const QList<Json> posts = co_await feedPostsWithin(ctx, r.uid, avatarId, days);
    co_return Reply::json(SchedulerEndpoints::analytics(drafts, posts, days));
}

QCoro::Task<Reply> optimalTimes(ServerContext *ctx, Request r) {
    if (auto refusal = refuseQuery(r)) {
        Reply reply = *refusal;
        co_return reply;
    }
    bool ok = false;
    // Text that is not a number parses as 0 and is clamped to 1, but ok is then false and the call
    // below uses 10. A real number is kept between 1 and 50: "0" gives 1 and "80" gives 50.
    const int count = std::clamp(r.query.queryItemValue(QStringLiteral("count")).toInt(&ok), 1, 50);
    const QString avatarId = r.query.queryItemValue(QStringLiteral("avatar_id"), QUrl::FullyDecoded);
    const QList<Json> posts = co_await feedPostsOf(ctx, r.uid, avatarId);
    co_return Reply::json({{"recommended_slots", SchedulerEndpoints::optimalSlots(posts, platform::now().toDateTime().toUTC(), ok ? count : 10)}});
}

QString syncPath(const QString &uid, const QString &avatarId) {
    return QStringLiteral("users/%1/analytics_sync/%2").arg(uid, avatarId);
}

QString handleOf(ServerContext *ctx, const QString &uid, const QString &avatarId) {
    // The person's own avatar comes first and the shared "avatars" collection second. A document
    // without a name does not end the search, and an empty text means neither had one.
    for (const QString &path : {QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId), QStringLiteral("avatars/") + avatarId})
        if (const auto stored = core(ctx).adminRead(path)) {
            const QString name = json::firstText(stored->data.toJson(), {"name", "displayName"});
            if (!name.isEmpty()) return name;
        }
    return {};
}

QCoro::Task<Reply> engagement(ServerContext *ctx, Request r) {
    const QString uid = r.params.value(QStringLiteral("uid"));
    const QString avatarId = r.params.value(QStringLiteral("avatarId"));
    // The path names the person here, so it is compared with the caller before the avatar id is
    // looked at.
    if (uid != r.uid) co_return Reply::detail(403, QStringLiteral("Those are another person's figures."));
    if (!isDocId(avatarId)) co_return Reply::detail(404, QStringLiteral("No such avatar of yours."));
    const int days = boundedDays(r);
    const QList<Json> posts = co_await feedPostsWithin(ctx, uid, avatarId, days);
    // Stays null when no sync has been recorded for this avatar.
    Json synced = nullptr;
    if (const auto stored = core(ctx).adminRead(syncPath(uid, avatarId)))
        synced = json::valueOf(plainJson(stored->data), "lastSyncedAt");
    co_return Reply::json(SchedulerEndpoints::engagementSummary(posts, synced, handleOf(ctx, uid, avatarId), days));
}

// Refreshing reads the person's own feed again: it needs no outside service and costs nothing.
QCoro::Task<Reply> syncAnalytics(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (auto refusal = refuseBody(body, r, {"user_id", "avatar_id"})) {
        Reply reply = *refusal;
        co_return reply;
    }
    const QString avatarId = json::string(*body, "avatar_id").trimmed();
    if (!isDocId(avatarId)) co_return Reply::detail(404, QStringLiteral("No such avatar of yours."));
    const int days = boundedDays(json::scalarText(*body, "days"));
    const QString now = nowText();
    // The time is recorded before the posts are read, and the same text goes into the summary, so
    // the answer agrees with what engagement reports afterwards.
    core(ctx).adminWrite({Mutation::set(syncPath(r.uid, avatarId), CloudMap::fromJson(Json{{"lastSyncedAt", toStd(now)}}), true)});
    const QList<Json> posts = co_await feedPostsWithin(ctx, r.uid, avatarId, days);
    // The same summary that engagement returns, with the outcome of the refresh added to it.
    Json summary = SchedulerEndpoints::engagementSummary(posts, toStd(now), handleOf(ctx, r.uid, avatarId), days);
    summary["success"] = true;
    summary["platforms_scraped"] = Json::array({"quarnhold"});
    summary["platforms_skipped"] = Json::array();
    summary["sociavault_credits_used"] = 0;
    co_return Reply::json(summary);
}

// ---- the loops' recommendation index, as the songs': the hosted embedding service is not here

const QString kNoLoopIndex =
    QStringLiteral("The recommendation index needs the hosted embedding service, which this computer does not run.");

// The body is still checked in full, so a malformed call or one for another person's loop gets 400
// or 403, and only a proper one learns with 501 that there is no index.
QCoro::Task<Reply> indexLoop(Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body || json::string(*body, "video_id").trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"video_id\"."));
    if (json::string(*body, "creator_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's loop."));
    co_return Reply::detail(501, kNoLoopIndex);
}

QCoro::Task<Reply> forgetLoop(Request r) {
    if (r.query.queryItemValue(QStringLiteral("creator_id"), QUrl::FullyDecoded) != r.uid)
        co_return Reply::detail(403, QStringLiteral("That is another person's loop."));
    co_return Reply::detail(501, kNoLoopIndex);
}

// ---- the agent's tool

Json toolFailure(const QString &text) { return Json{{"success", false}, {"error", toStd(text)}}; }

// Copies just the fields that are present, so an entry has no nulls for the ones the draft lacks.
// It expects a document from docsOf, which adds "__id"; without it the id is empty.
Json listEntry(const Json &d) {
    Json e{{"draft_id", d.value("__id", "")}};
    for (const char *key : {"status", "platforms", "content", "publish_at_utc", "schedule_reason", "last_error"})
        if (const Json *v = json::present(d, key)) e[key] = *v;
    return e;
}

QCoro::Task<Reply> manageScheduledPosts(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const Json args = body ? json::valueOf(*body, "arguments") : Json();
    // Problems with the tool's own arguments come back as JSON with "success" false and a sentence
    // that says what to do next, not through Reply::detail like in the other handlers.
    if (!args.is_object()) co_return Reply::json(toolFailure(QStringLiteral("Give the tool its arguments as an object.")));
    const QString action = json::string(args, "action").trimmed().toLower();
    // Handled first because it needs no draft id. An empty status lists all drafts; otherwise the
    // stored status must match it exactly, including case.
    if (action == QLatin1String("list")) {
        Json posts = Json::array();
        QList<Json> drafts = co_await docsOf(ctx, QStringLiteral("users/%1/social_post_drafts").arg(r.uid));
        const QString status = json::string(args, "status").trimmed();
        for (const Json &d : drafts)
            if (status.isEmpty() || json::string(d, "status") == status) posts.push_back(listEntry(d));
        co_return Reply::json({{"success", true}, {"data", {{"posts", std::move(posts)}, {"count", posts.size()}}}});
    }
    // An unknown action is turned away before the draft is read, which also means that the code
    // below deals with these three actions alone.
    if (action != QLatin1String("schedule") && action != QLatin1String("reschedule") && action != QLatin1String("cancel"))
        co_return Reply::json(toolFailure(QStringLiteral("Say \"list\", \"schedule\", \"reschedule\" or \"cancel\" as the action.")));
    const QString draftId = json::string(args, "draft_id").trimmed();
    auto found = draftOf(ctx, r.uid, draftId);
    // The reply made by draftOf is dropped in favour of the tool's own form of failure, which
    // names the id that was tried.
    if (std::holds_alternative<Reply>(found))
        co_return Reply::json(toolFailure(QStringLiteral("There is no post draft \"%1\"; list the posts first.").arg(draftId)));
    const DraftAt draft = std::get<DraftAt>(found);
    const QString status = json::string(draft.doc, "status");
    if (status == QLatin1String("posted")) co_return Reply::json(toolFailure(QStringLiteral("That post is already published.")));
    if (action == QLatin1String("cancel")) {
        cancelled(ctx, r.uid, draft);
        co_return Reply::json({{"success", true}, {"data", {{"draft_id", toStd(draft.id)}, {"status", "cancelled"}}}});
    }
    // Three names are accepted for the time, so an argument carried over from the reschedule
    // request works here too.
    const QString when = json::firstText(args, {"publish_at_utc", "new_publish_at_utc", "when"});
    const std::optional<QDateTime> at = instantOf(when);
    if (!at) co_return Reply::json(toolFailure(QStringLiteral("Give \"publish_at_utc\" as an ISO-8601 time with its zone, such as 2026-03-14T15:30:00Z.")));
    // A time in the past would be due at the very next pass of publishDue, so the tool asks for
    // another one.
    if (*at < platform::now().toDateTime().toUTC())
        co_return Reply::json(toolFailure(QStringLiteral("That time has passed; choose a time to come.")));
    const QString reason = json::string(args, "reason").trimmed().isEmpty()
                               ? QStringLiteral("Scheduled by your agent for %1 UTC.").arg(QLocale::c().toString(*at, QStringLiteral("ddd d MMM, HH:mm")))
                               : json::string(args, "reason").trimmed();
    // Only "schedule" is asked as a post going out; "reschedule" is asked as a move of an
    // approved post, and approves nothing.
    Json answer = scheduled(ctx, draft, *at, reason, action == QLatin1String("schedule") ? Approval::given : Approval::kept);
    // The schedule is stored all the same; the note tells the agent beforehand which networks will
    // get nothing, where publishIfDue would record it only when the time comes.
    if (!SchedulerEndpoints::outsidePlatforms(draft.doc).isEmpty())
        answer["note"] = toStd(QStringLiteral("Only the Quarnhold part is published from this computer; %1 will be kept and shown, never posted.")
                                   .arg(joinedNames(SchedulerEndpoints::outsidePlatforms(draft.doc))));
    // The result of scheduled carries its own "success", which belongs to the outer object in the
    // tool's answer.
    answer.erase("success");
    co_return Reply::json({{"success", true}, {"data", std::move(answer)}});
}

} // namespace scheduler_routes

// Compared without regard to case, as in postsToQuarnhold, so a platform name cannot count as both
// the feed and another network.
QStringList SchedulerEndpoints::outsidePlatforms(const Json &draft) {
    QStringList out;
    for (const QString &p : scheduler_routes::platformsOf(draft))
        if (p.compare(scheduler_routes::kQuarnhold, Qt::CaseInsensitive) != 0) out << p;
    return out;
}

QString SchedulerEndpoints::publishQuarnholdPart(ServerContext &context, const QString &uid, const QString &path) {
    using namespace scheduler_routes;
    const auto stored = core(&context).adminRead(path);
    if (!stored) return {};
    const DraftAt post{path.section(u'/', -1), path, plainJson(stored->data)};
    const QString already = json::string(post.doc, "feed_post_id");
    // A second call returns the id of the post that exists and writes nothing, so callers may
    // repeat it.
    if (!already.isEmpty()) return already;
    if (!linksArePublic(&context, post.doc)) {
        // The empty id returned here tells the caller that nothing went out, the same as for a
        // missing draft; the stored last_error is what tells the two apart.
        core(&context).adminWrite({Mutation::update(path, CloudMap::fromJson(Json{{"last_error", toStd(kPrivateMedia)}}))});
        return {};
    }
    FeedWrites feed = quarnholdWrites(&context, uid, post);
    const QString now = nowText();
    const QStringList published = feed.paths();
    // The status is not part of this update: the method publishes the feed part and leaves the
    // draft's place on the schedule as it is.
    feed.writes.push_back(Mutation::update(
        path, CloudMap::fromJson(Json{{"feed_post_id", toStd(feed.firstId)}, {"posted_at", toStd(now)}, {"updated_at", toStd(now)}})));
    core(&context).adminWrite(std::move(feed.writes));
    PublicShare::charge(context, uid, published);
    return feed.firstId;
}

int SchedulerEndpoints::publishDue(ServerContext &context, platform::Timestamp now) {
    int published = 0;
    // Only the approved drafts whose time has come are read, not every person's drafts.
    static const cloud::detail::DocumentStore::DueRule scheduled{QStringLiteral("social_post_drafts"),
                                                                 cloud::FieldPath::fromSegments({QStringLiteral("publish_at_utc")}),
                                                                 cloud::FieldPath::fromSegments({QStringLiteral("status")}),
                                                                 QStringLiteral("approved_scheduled")};
    // The query only proposes candidates. publishIfDue reads each one again, so a draft that was
    // cancelled or moved in the meantime is passed over; the count covers only drafts that put
    // something on the feed.
    for (const auto &doc : scheduler_routes::core(&context).adminDue(QStringLiteral("scheduled_posts"), scheduled, now))
        if (publishIfDue(context, doc->path, now)) ++published;
    return published;
}

// Publishes one draft if it is still approved and due. It reads the draft, claims the occurrence,
// builds the feed documents, commits them with the new status and then ends the claim. True means
// that feed posts were written by this call; false covers a draft not due, one held by another
// run, refused media, and one with nothing new for the feed.
bool SchedulerEndpoints::publishIfDue(ServerContext &context, const QString &path, platform::Timestamp now) {
    using namespace scheduler_routes;
    // users/{uid}/social_post_drafts/{id}
    const QStringList segments = path.split(u'/');
    // Other documents can share the field names, so the path must have exactly the four parts of a
    // person's draft; the uid and the draft id are then taken from it by position.
    if (segments.size() != 4 || segments.at(0) != QLatin1String("users") || segments.at(2) != QLatin1String("social_post_drafts"))
        return false;
    const auto stored = core(&context).adminRead(path);
    if (!stored) return false;
    const Json d = plainJson(stored->data);
    if (json::string(d, "status") != QLatin1String("approved_scheduled")) return false;
    // A missing or unreadable time is treated as not due, so such a draft stays where it is.
    const std::optional<platform::Timestamp> due = platform::text::parseIso(json::string(d, "publish_at_utc").trimmed());
    if (!due || *due > now) return false;
    // Another process of the server, or the sweep, may have taken this one already.
    const QString occurrence = path + u'@' + QString::number(due->micros());
    auto claim = context.claimJob(QStringLiteral("scheduled_post"), occurrence);
    if (!claim) return false;
    const QString uid = segments.at(1);
    const DraftAt draft{segments.at(3), path, d};
    const QStringList outside = outsidePlatforms(d);
    const bool here = postsToQuarnhold(d);
    const QString stamp = nowText();
    Json fields{{"updated_at", toStd(stamp)}};
    // Unlike in publishNow, the status changes too: left at "approved_scheduled", the draft would
    // be picked up and refused again on each pass.
    if (here && json::string(d, "feed_post_id").isEmpty() && !linksArePublic(&context, d)) {
        fields["status"] = "failed";
        fields["last_error"] = toStd(kPrivateMedia);
        core(&context).adminWrite({Mutation::update(draft.path, CloudMap::fromJson(fields))});
        // The claim ends only after the failure is stored. In the other order, a write that failed
        // would leave a due draft whose occurrence counts as done.
        claim.done();
        return false;
    }
    // Stays empty when the draft is on the feed already or does not name it; the commit below then
    // holds only the draft's update.
    FeedWrites feed;
    if (here && json::string(d, "feed_post_id").isEmpty()) {
        feed = quarnholdWrites(&context, uid, draft, occurrence);
        fields["feed_post_id"] = toStd(feed.firstId);
        fields["posted_at"] = toStd(stamp);
    }
    // The time has come: what this computer cannot post stays unposted, said once, and the
    // draft leaves the schedule so it is not tried every minute.
    if (outside.isEmpty() && here) {
        fields["status"] = "posted";
        fields["last_error"] = nullptr;
    } else {
        // One other network is enough for "failed", even if the feed part goes out in this same
        // commit: feed_post_id then shows that it did, and last_error names the networks that were
        // not served.
        fields["status"] = "failed";
        fields["last_error"] = toStd(outside.isEmpty() ? QStringLiteral("This post names no platform to publish to.")
                                                       : refusalFor(outside, here));
    }
    // The posts and the draft's mark in one commit: a run that dies before it leaves nothing, one
    // after it leaves a draft that is no longer due.
    const bool published = !feed.writes.empty();
    // Read, like published above it, before the draft's update is appended; afterwards the list is
    // never empty and would name the draft among the feed's documents.
    const QStringList posts = feed.paths();
    feed.writes.push_back(Mutation::update(draft.path, CloudMap::fromJson(fields)));
    try {
        core(&context).adminWrite(std::move(feed.writes));
        // What the person scheduled counts to their share as it goes out.
        PublicShare::charge(context, uid, posts);
    } catch (const cloud::CloudException &e) {
        // Its posts are there already: another run of this occurrence stored them with the mark.
        if (e.code() != cloud::codes::AlreadyExists) throw;
        // The other run's commit held the draft's mark as well, so there is nothing left to store.
        // The claim is ended, and false keeps the post from being counted twice.
        claim.done();
        return false;
    }
    // Reached after the commit and the charge; an exception other than AlreadyExists leaves before
    // this line, so a failed commit is not marked as finished work.
    claim.done();
    return published;
}

bool SchedulerEndpoints::postsToQuarnhold(const Json &draft) {
    return scheduler_routes::platformsOf(draft).contains(scheduler_routes::kQuarnhold, Qt::CaseInsensitive);
}

namespace {
// The first key that holds a number wins and negative values count as 0: with views at -3 and
// viewCount at 5 the result is 0, because the second key is no longer looked at.
qint64 countOf(const Json &doc, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (const std::optional<qint64> n = json::truncatedInt(json::member(doc, k))) return std::max<qint64>(0, *n);
    return 0;
}
qint64 viewsOf(const Json &p) { return countOf(p, {"views", "viewCount"}); }
qint64 likesOf(const Json &p) { return countOf(p, {"likes", "likeCount", "likesCount"}); }
// The feed keeps a post's comments in "commentCount", written with each comment; a post also
// carries the "comments" it was created with, so the larger count is the true one.
qint64 commentsOf(const Json &p) {
    return std::max({countOf(p, {"commentCount"}), countOf(p, {"commentsCount"}), countOf(p, {"comments"})});
}
qint64 sharesOf(const Json &p) { return countOf(p, {"shareCount", "shares", "sharesCount"}); }
} // namespace

qint64 SchedulerEndpoints::engagementOf(const Json &feedPost) {
    // Views are left out: the score counts what people did with a post, not how often it was
    // shown.
    return likesOf(feedPost) + commentsOf(feedPost) + sharesOf(feedPost);
}

// Works on lists the caller has already narrowed to the period; days is only passed through to the
// answer. Drafts supply the statuses, platforms and attempts, while the posting counts come from
// feed posts plus the few posted drafts that have no feed post to stand for them.
Json SchedulerEndpoints::analytics(const QList<Json> &drafts, const QList<Json> &feedPosts, int days) {
    std::map<std::string, qint64> statuses, platforms;
    std::map<int, qint64> weekday, hour;
    qint64 posted = 0, failed = 0, attempts = 0;
    for (const Json &d : drafts) {
        const QString status = json::string(d, "status").isEmpty() ? QStringLiteral("unknown") : json::string(d, "status");
        ++statuses[status.toStdString()];
        // Lower case brings "X" and "x" under one key. A draft for three platforms adds one to
        // each, so the sum can exceed the number of drafts.
        for (const QString &p : scheduler_routes::platformsOf(d)) ++platforms[p.toLower().toStdString()];
        attempts += countOf(d, {"attempt_count"});
        if (status == QLatin1String("error") || status == QLatin1String("failed_permanent")) ++failed;
        // A posted draft's feed post is counted below, with the posts made straight on the feed;
        // one the post creator put on the feed itself names no feed post but made one all the same.
        if (status != QLatin1String("posted") || !json::string(d, "feed_post_id").isEmpty()) continue;
        // Such a draft names the feed, so its post is expected among the feed posts counted below;
        // counting it here too would make it two.
        if (scheduler_routes::platformsOf(d).contains(scheduler_routes::kQuarnhold, Qt::CaseInsensitive)) continue;
        ++posted;
        if (const auto at = scheduler_routes::timeOf(d, {"posted_at", "publish_at_utc"})) {
            // Qt numbers the days from 1 for Monday to 7 for Sunday, so the keys here run from 0
            // for Monday to 6 for Sunday.
            ++weekday[at->date().dayOfWeek() - 1];
            ++hour[at->time().hour()];
        }
    }
    for (const Json &p : feedPosts) {
        ++posted;
        // A post without a readable time still counts as posted, but appears in neither the
        // weekday nor the hour figures.
        if (const auto at = scheduler_routes::timeOf(p, {"createdAt"})) {
            ++weekday[at->date().dayOfWeek() - 1];
            ++hour[at->time().hour()];
        }
    }
    std::map<int, std::pair<qint64, qint64>> byHour;  // hour -> (engagement, posts)
    for (const Json &p : feedPosts)
        if (const auto at = scheduler_routes::timeOf(p, {"createdAt"})) {
            auto &[sum, n] = byHour[at->time().hour()];
            sum += engagementOf(p);
            ++n;
        }
    std::vector<std::pair<int, double>> best;
    // An hour is in the map only because a post put it there, so the divisor is at least 1.
    for (const auto &[h, sn] : byHour) best.emplace_back(h, double(sn.first) / double(sn.second));
    // Highest average first. The map hands the hours over in ascending order and the sort is
    // stable, so of two hours with equal averages the earlier one leads.
    std::stable_sort(best.begin(), best.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    Json bestHours = Json::array();
    // Rounded to two decimals only after the sort, so the order rests on the exact averages: 7
    // over 3 posts is shown as 2.33.
    for (const auto &[h, avg] : best) bestHours.push_back({{"hour_utc", h}, {"avg_engagement", std::round(avg * 100.0) / 100.0}});

    // JSON keys are text, so the numbers become "0", "1" and so on. Days and hours without a post
    // have no key.
    auto intKeyed = [](const std::map<int, qint64> &m) {
        Json out = Json::object();
        for (const auto &[k, v] : m) out[std::to_string(k)] = v;
        return out;
    };
    auto textKeyed = [](const std::map<std::string, qint64> &m) {
        Json out = Json::object();
        for (const auto &[k, v] : m) out[k] = v;
        return out;
    };
    const qint64 finished = posted + failed;
    // A percentage with one decimal: 7 posted and 2 failed give 7000 / 9, rounded to 778, so 77.8.
    // With nothing finished the rate is 0 and no division takes place.
    const double rate = finished > 0 ? std::round(double(posted) * 1000.0 / double(finished)) / 10.0 : 0.0;
    // Two decimals over all drafts, including those without an attempt: 5 attempts over 3 drafts
    // give 1.67.
    const double avgAttempts = drafts.isEmpty() ? 0.0 : std::round(double(attempts) * 100.0 / double(drafts.size())) / 100.0;
    return Json{{"period_days", days},
                {"total_drafts", qint64(drafts.size())},
                {"posted_count", posted},
                {"failed_count", failed},
                {"success_rate_pct", rate},
                {"avg_attempts", avgAttempts},
                {"status_breakdown", textKeyed(statuses)},
                {"platform_breakdown", textKeyed(platforms)},
                {"posting_by_weekday", intKeyed(weekday)},
                {"posting_by_hour_utc", intKeyed(hour)},
                {"best_hours_by_engagement", std::move(bestHours)}};
}

Json SchedulerEndpoints::optimalSlots(const QList<Json> &feedPosts, const QDateTime &now, int count) {
    // Borrowed for its ranking of hours alone: the empty draft list and the 0 days do not affect
    // best_hours_by_engagement.
    const Json figures = analytics({}, feedPosts, 0);
    QList<int> hours;
    QString why;
    for (const Json &h : figures["best_hours_by_engagement"]) {
        // The list is ranked, so stopping at three keeps the best ones; a person whose posts all
        // fall in one hour gets just that hour.
        if (hours.size() == 3) break;
        hours << int(h.value("hour_utc", 0));
    }
    if (!hours.isEmpty()) {
        why = QStringLiteral("Your Quarnhold posts drew the most engagement around %1:00 UTC.");
    } else {
        // Without a single dated post there is nothing to rank, so fixed hours are used and the
        // reason given says so.
        hours = {9, 12, 18};
        why = QStringLiteral("A usual good hour to post, %1:00 UTC; your own figures will refine it.");
    }
    // From rank order to clock order, so that the slots built below come out in order of time.
    std::sort(hours.begin(), hours.end());
    Json found = Json::array();
    const QDateTime utcNow = now.toUTC();
    // Days are added until there are enough slots, with 60 as the limit. Even a single hour a day
    // reaches the 50 slots that optimalTimes allows at most, also when today's hour has passed.
    for (int day = 0; found.size() < size_t(count) && day < 60; ++day) {
        const QDate date = utcNow.date().addDays(day);
        for (int h : hours) {
            if (found.size() >= size_t(count)) break;
            const QDateTime at(date, QTime(h, 0), Qt::UTC);
            // A slot must be more than 15 minutes away: at 08:50 the slot at 09:00 is skipped, and
            // at 08:40 it is offered.
            if (at <= utcNow.addSecs(15 * 60)) continue;
            // The hour in the reason is padded to two digits, so 9 reads "09:00".
            found.push_back({{"publish_at_utc", toStd(at.toString(Qt::ISODate))},
                             {"reason", toStd(why.arg(h, 2, 10, QLatin1Char('0')))},
                             {"day", toStd(QLocale::c().dayName(date.dayOfWeek()))}});
        }
    }
    return found;
}

// Adds up the counts of the posts it is given and ranks them. It does no filtering by time or
// avatar, which feedPostsWithin has done for the callers; lastSyncedAt, handle and days go into
// the answer unchanged.
Json SchedulerEndpoints::engagementSummary(const QList<Json> &feedPosts, const Json &lastSyncedAt, const QString &handle, int days) {
    qint64 views = 0, likes = 0, comments = 0, shares = 0;
    std::map<std::string, std::pair<qint64, qint64>> types;  // type -> (views, posts)
    // A copy, because the sort below changes the order and the argument is const.
    QList<Json> ranked = feedPosts;
    for (const Json &p : feedPosts) {
        views += viewsOf(p);
        likes += likesOf(p);
        comments += commentsOf(p);
        shares += sharesOf(p);
        const QString type = json::string(p, "type").isEmpty() ? QStringLiteral("text") : json::string(p, "type");
        // The first post of a type creates its entry with both counts at 0; lower case keeps
        // "Video" and "video" together.
        auto &[v, n] = types[type.toLower().toStdString()];
        v += viewsOf(p);
        ++n;
    }
    // Posts with the same score stay in the order in which they were given.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Json &a, const Json &b) { return engagementOf(a) > engagementOf(b); });
    auto titleOf = [](const Json &p) {
        QString t = json::firstText(p, {"title", "content"});
        // A title of more than 80 characters is cut to 79 plus the ellipsis, so it is never longer
        // than 80.
        return t.size() > 80 ? t.left(79) + QStringLiteral("…") : t;
    };
    Json top = Json::array(), platformTop = Json::array();
    for (const Json &p : ranked) {
        if (top.size() == 10) break;
        top.push_back({{"title", toStd(titleOf(p))},
                       {"platforms", Json::array({"quarnhold"})},
                       {"engagementScore", engagementOf(p)},
                       {"views", viewsOf(p)},
                       {"likes", likesOf(p)},
                       {"comments", commentsOf(p)},
                       {"publishedAt", json::valueOf(p, "createdAt")}});
        // The short list for the platform is filled in the same pass, so it consists of the first
        // three of the ten posts in the overall ranking.
        if (platformTop.size() < 3) platformTop.push_back({{"title", toStd(titleOf(p))}, {"views", viewsOf(p)}, {"likes", likesOf(p)}});
    }
    Json typeMap = Json::object();
    for (const auto &[type, vn] : types) typeMap[type] = {{"views", vn.first}, {"posts", vn.second}};
    const qint64 postCount = qint64(feedPosts.size());
    // The totals appear three times, overall and under the one platform in two shapes, and are the
    // same numbers because the feed is the only source. Saves are fixed at 0: no saves are counted
    // in this method.
    return Json{{"lastSyncedAt", lastSyncedAt},
                {"engagement", {{"totalViews", views}, {"totalLikes", likes}, {"totalComments", comments}, {"totalShares", shares}, {"totalSaves", 0}}},
                {"platforms", {{"quarnhold", {{"syncStatus", "ok"}, {"handle", toStd(handle)}, {"postCount", postCount},
                                              {"totalViews", views}, {"totalLikes", likes}, {"totalComments", comments},
                                              {"totalShares", shares}, {"totalSaves", 0}, {"syncError", nullptr},
                                              {"topPosts", std::move(platformTop)}}}}},
                {"windowDays", days},
                {"platformEngagement", {{"quarnhold", {{"views", views}, {"likes", likes}, {"comments", comments}, {"shares", shares}, {"saves", 0}, {"posts", postCount}}}}},
                {"topPosts", std::move(top)},
                {"contentTypeEngagement", std::move(typeMap)}};
}

void SchedulerEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace scheduler_routes;
    // The handlers keep this plain pointer, so the context must outlive the route table that holds
    // them.
    ServerContext *ctx = &context;
    JournalVideoEndpoints::addRoutes(routes, context);
    writesForOthers(routes.add("POST", "/api/v1/scheduler/posts/publish-now", Access::Person, [ctx](Request r) { return publishNow(ctx, std::move(r)); })).jsonBody = true;
    routes.add("POST", "/api/v1/scheduler/posts/cancel", Access::Person, [ctx](Request r) { return cancel(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/scheduler/posts/reschedule", Access::Person, [ctx](Request r) { return reschedule(ctx, std::move(r)); }).jsonBody = true;
    routes.add("PUT", "/api/v1/content-plans/{id}", Access::Person, [ctx](Request r) { return updatePlan(ctx, std::move(r)); }).jsonBody = true;
    // The qualification is needed: inside this member function the bare name would find the static
    // SchedulerEndpoints::analytics first, which takes lists and not a request.
    routes.add("GET", "/api/v1/scheduler/analytics", Access::Person, [ctx](Request r) { return scheduler_routes::analytics(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/scheduler/optimal-times", Access::Person, [ctx](Request r) { return optimalTimes(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/published-posts/{uid}/avatar/{avatarId}/engagement", Access::Person,
               [ctx](Request r) { return engagement(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/published-posts/sync-analytics", Access::Person, [ctx](Request r) { return syncAnalytics(ctx, std::move(r)); }).jsonBody = true;
    // These two handlers are passed directly, since they take only the request and need nothing
    // from the context.
    routes.add("POST", "/videos/embedding/generate", Access::Person, indexLoop, QStringLiteral("no embedding service on this computer"));
    routes.add("DELETE", "/videos/{id}", Access::Person, forgetLoop, QStringLiteral("no embedding service on this computer"));
    routes.add("POST", "/api/agent/tools/manage_scheduled_posts/execute", Access::Person,
               [ctx](Request r) { return manageScheduledPosts(ctx, std::move(r)); });
}

} // namespace qh::server
