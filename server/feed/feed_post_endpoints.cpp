/*
 * Checks a new post sent by a person and stores it under a random id. The fields in the body are
 * checked first, then the hosts of outside media, the avatar, and finally the person's earlier
 * posts for duplicates and for posting too fast. Nothing is written until all of these pass. The
 * stored document is made to fit the timeline's reading side, with a published status, counts at
 * zero and a time key that matches its creation time.
 */
#include "server/feed/feed_post_endpoints.h"

#include <QSet>
#include <QUrl>
#include <QUuid>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/feed/feed_post_time.h"
#include "server/avatars/avatar_account_endpoints.h"
#include "server/cloud/public_share.h"
#include "server/cloud/reserved_names.h"
#include "server/http_types.h"
#include "server/public_link.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::DocumentSnapshot;

// Named, not anonymous: the unity build puts several route files in one unit.
namespace feed_post_routes {

const QString kPosts = QStringLiteral("quarn_feed_posts");

// Everyone's feed loads these: an https address of a public host, or a link to this
// computer's own storage (its configured base, which may be plain http on loopback). Plain http
// elsewhere would show each reader's visits to anyone on the way, other schemes reach what they
// should not, and a host on a reader's own computer or network would be loaded by their app.
bool isOwnStorageLink(ServerContext *ctx, const QString &url) { return PublicLink::isOwnStorage(ctx, url); }

// Decides from the text of the link alone. Whether an outside host is really public is left to
// publish, which can wait for the answer.
bool isShownLink(ServerContext *ctx, const QString &url) {
    const QUrl u(url, QUrl::StrictMode);
    // Strict parsing refuses malformed links instead of repairing them. A user part is refused
    // because a name before the @ can look like the host while another one is loaded.
    if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty()) return false;
    // Comes before the scheme test so that a plain http base of this server's own storage still
    // passes.
    if (isOwnStorageLink(ctx, url)) return true;
    return u.scheme() == QLatin1String("https");
}

const QString kBadMedia =
    QStringLiteral("Each media item needs \"type\" image or video and an https address of a public host (or a link to a file stored here).");

// The media list as stored: {"type", "url", "thumbnailUrl"} with web addresses only; the links
// outside this server's storage go to `outside`, for their hosts to be checked.
std::optional<cloud::CloudArray> mediaOf(ServerContext *ctx, const Json &body, QString &problem, QStringList &outside) {
    cloud::CloudArray out;
    const Json *items = json::member(body, "mediaItems");
    // No list is fine and gives an empty one. Only nullopt means refusal, and "problem" then holds
    // the text for the reply.
    if (!items || items->is_null()) return out;
    if (!items->is_array()) {
        problem = QStringLiteral("\"mediaItems\" must be a list.");
        return std::nullopt;
    }
    for (const Json &item : *items) {
        const QString type = json::string(item, "type");
        const QString url = json::string(item, "url").trimmed();
        const QString thumb = json::string(item, "thumbnailUrl").trimmed();
        // One bad item refuses the whole post. The thumbnail may be left out, but if given it must
        // pass the same test as the url.
        if ((type != QLatin1String("image") && type != QLatin1String("video")) || !isShownLink(ctx, url) ||
            (!thumb.isEmpty() && !isShownLink(ctx, thumb))) {
            problem = kBadMedia;
            return std::nullopt;
        }
        // Collects the links whose hosts publish must still check; this function is no coroutine
        // and cannot wait for that itself.
        for (const QString &link : {url, thumb})
            if (!link.isEmpty() && !isOwnStorageLink(ctx, link)) outside << link;
        CloudMap m;
        m.insert(QStringLiteral("type"), type);
        m.insert(QStringLiteral("url"), url);
        m.insert(QStringLiteral("thumbnailUrl"), thumb);
        out.push_back(CloudValue(std::move(m)));
    }
    return out;
}

// Forgiving, unlike the media list: anything but a list gives an empty one, and entries that are
// not text are skipped, so ["a", 3, "b"] keeps "a" and "b".
cloud::CloudArray textsOf(const Json &body, const char *key) {
    cloud::CloudArray out;
    if (const Json *list = json::member(body, key); list && list->is_array())
        for (const Json &t : *list)
            if (t.is_string()) out.push_back(CloudValue(QString::fromStdString(t.get<std::string>())));
    return out;
}

std::int64_t createdMillis(const CloudMap &data) {
    const CloudValue v = data.value(QStringLiteral("createdAt"));
    // A post without a proper timestamp counts as made at 0, so it falls outside the posting
    // window.
    return v.type() == CloudValue::Type::Timestamp ? v.toTimestamp().millis() : 0;
}

// The order of the checks decides which refusal a request with several problems gets; the first
// failure ends it.
QCoro::Task<Reply> publish(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "userId") != r.uid)
        co_return Reply::detail(403, QStringLiteral("You can only post to the feed as yourself."));
    static const QSet<QString> kinds{QStringLiteral("text"), QStringLiteral("image"), QStringLiteral("carousel"),
                                     QStringLiteral("mixed"), QStringLiteral("loop")};
    const QString contentType = json::string(*body, "contentType");
    if (!kinds.contains(contentType))
        co_return Reply::detail(400, QStringLiteral("\"contentType\" must be text, image, carousel, mixed or loop."));
    QString problem;
    QStringList outside;
    std::optional<cloud::CloudArray> media = mediaOf(ctx, *body, problem, outside);
    if (!media) co_return Reply::detail(400, problem);
    // The hosts are asked about one at a time, and the first that is not public refuses the post.
    for (const QString &link : outside) {
        auto checking = PublicLink::hostIsPublic(ctx, QUrl(link, QUrl::StrictMode));
        const bool public_ = co_await std::move(checking);
        if (!public_) co_return Reply::detail(400, kBadMedia);
    }
    const QString content = json::string(*body, "content");
    // Trimmed only for this test; the text is stored with its spaces as sent.
    if (content.trimmed().isEmpty() && media->empty())
        co_return Reply::detail(400, QStringLiteral("A post needs text or media."));

    cloud::CloudDb &db = ctx->cloud->db();
    const QString avatarId = json::string(*body, "avatarId").trimmed();
    if (avatarId.contains(u'/')) co_return Reply::detail(400, QStringLiteral("That is not an avatar id."));
    // A post goes out as one of the person's own avatars, shown as it is stored.
    std::optional<AvatarAccountEndpoints::Shown> shown;
    if (!avatarId.isEmpty()) {
        shown = AvatarAccountEndpoints::shownAs(*ctx, r.uid, avatarId);
        // An avatar is optional, but one that is named must be the person's own. Without one the
        // post is stored with an empty avatar name.
        if (!shown) co_return Reply::detail(403, QStringLiteral("That avatar is not yours to post as."));
        if (ReservedNames::speaksForProduct(shown->name)) co_return Reply::detail(403, ReservedNames::refusal());
    }

    // One read of all the person's posts serves both the duplicate check and the count of recent
    // ones.
    const auto mine = co_await db.collection(kPosts).where(QStringLiteral("userId"), QStringLiteral("=="), CloudValue(r.uid)).get();
    const QString sourceCollection = json::string(*body, "sourceCollection");
    const QString sourceId = json::string(*body, "sourceId").trimmed();
    // Minutes become milliseconds; a window of 10 minutes, say, would be 10 × 60,000 = 600,000.
    // The cast makes the product 64-bit.
    const std::int64_t windowStart = platform::now().millis() - std::int64_t(FeedPostEndpoints::kWindowMinutes) * 60'000;
    int recent = 0;
    for (const DocumentSnapshot &d : mine.docs()) {
        const CloudMap &data = d.data();
        // Applies only when a source id is sent, and both id and collection must match. A post
        // marked removed does not count, so its source can be posted again.
        if (!sourceId.isEmpty() && data.value(QStringLiteral("sourceId")).toString() == sourceId &&
            data.value(QStringLiteral("sourceCollection")).toString() == sourceCollection &&
            !data.value(QStringLiteral("removed")).toBool())
            co_return Reply::json(409, {{"detail", "This was posted to the feed before."},
                                        {"existingPostId", d.id().toStdString()}});
        // Posts marked removed are still counted here, so removing one does not free a place in
        // the window.
        if (createdMillis(data) >= windowStart) ++recent;
    }
    // Tested after the loop, so sending the same source again is answered with 409 and the
    // existing post's id even when the limit is reached.
    if (recent >= FeedPostEndpoints::kMostPostsPerWindow)
        co_return Reply::detail(429, QStringLiteral("You have posted a lot in a short time. Please wait a few minutes."));

    CloudMap post;
    post.insert(QStringLiteral("userId"), r.uid);
    post.insert(QStringLiteral("avatarId"), avatarId);
    post.insert(QStringLiteral("avatarName"), shown ? shown->name : QString());
    post.insert(QStringLiteral("contentType"), contentType);
    post.insert(QStringLiteral("title"), json::string(*body, "title"));
    post.insert(QStringLiteral("content"), content);
    post.insert(QStringLiteral("mediaItems"), CloudValue(*media));
    post.insert(QStringLiteral("hashtags"), CloudValue(textsOf(*body, "hashtags")));
    post.insert(QStringLiteral("mood"), json::string(*body, "mood"));
    post.insert(QStringLiteral("source"), json::string(*body, "source"));
    post.insert(QStringLiteral("status"), QStringLiteral("published"));
    post.insert(QStringLiteral("sourceType"), json::string(*body, "sourceType"));
    post.insert(QStringLiteral("sourceCollection"), sourceCollection);
    // Left out when empty, while the collection name is stored either way; the duplicate check
    // compares only ids that were sent.
    if (!sourceId.isEmpty()) post.insert(QStringLiteral("sourceId"), sourceId);
    // An "extra" that is not an object is left out without an error.
    if (const Json *extra = json::member(*body, "extra"); extra && extra->is_object())
        post.insert(QStringLiteral("extra"), CloudValue(CloudMap::fromJson(*extra)));
    post.insert(QStringLiteral("likes"), 0);
    // Stored under the newer name, so the timeline does not look for the older "comments" field.
    post.insert(QStringLiteral("commentCount"), 0);
    post.insert(QStringLiteral("shareCount"), 0);
    // The server's time now rather than a sentinel, so the time key written with it is its own.
    post.insert(QStringLiteral("createdAt"), CloudValue(ctx->adminDb().serverNow()));
    // Must follow the "createdAt" insert and come before the post is moved into the write.
    FeedPostTime::stamp(post);
    // This form is 32 hex digits without braces or dashes, so it fits in a path as one document
    // id.
    const QString postId = QUuid::createUuid().toString(QUuid::Id128);
    auto writing = db.collection(kPosts).doc(postId).set(std::move(post));
    co_await std::move(writing);
    PublicShare::charge(*ctx, r.uid, {kPosts + u'/' + postId});
    co_return Reply::json(201, {{"postId", postId.toStdString()}});
}

} // namespace feed_post_routes

// As with the other feed routes, the handler keeps a pointer to the context, which must live as
// long as the routes do.
void FeedPostEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace feed_post_routes;
    ServerContext *ctx = &context;
    writesForOthers(routes.add("POST", "/api/v1/feed/posts", Access::Person, [ctx](Request r) { return publish(ctx, std::move(r)); })).jsonBody = true;
}

} // namespace qh::server
