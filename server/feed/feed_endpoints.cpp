/*
 * Reads and changes feed posts on behalf of one person, whose id arrives with the request as
 * r.uid. The timeline gathers that person's blocked users and hidden posts, collects enough
 * visible posts in time order, and shapes each one for its reader. Likes, shares and reports are
 * kept under the post in documents named by the person's id, so one person can hold only one of
 * each. Those handlers and comments run as transactions that return a small result, and the HTTP
 * reply is chosen from it afterwards. What block and report store under the person is what the
 * next timeline filters by.
 */
#include "server/feed/feed_endpoints.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/avatars/avatar_account_endpoints.h"
#include "server/cloud/reserved_names.h"
#include "server/cloud/public_share.h"
#include "server/feed/feed_post_time.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::DocumentSnapshot;

// Named, not anonymous: the unity build puts several route files in one unit.
namespace feed_routes {

// The publishing route keeps its own constant with this collection name; the two must stay equal
// or new posts would never reach the timeline.
const QString kPosts = QStringLiteral("quarn_feed_posts");
// A larger limit is cut to this, not refused: limit=80 is answered with at most 50 posts.
constexpr int kMaxPage = 50;
// A comment keeps the name it was written under; avatars are named without a cap of their own.
constexpr int kMaxShownName = 200;

cloud::CloudDb &db(ServerContext *ctx) { return ctx->cloud->db(); }

cloud::DocumentReference postRef(ServerContext *ctx, const QString &id) { return db(ctx).collection(kPosts).doc(id); }

// A post id from a path: one document id, never a path of its own.
bool isPostId(const QString &id) {
    // Ids are placed into document paths such as "users/%1/hidden_posts/%2", where a slash would
    // change which document is meant: "a/likes/b" would name something below post "a". The avatar
    // and parent comment ids below go through the same check.
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

// Handed to cloud::toJson as the way to write timestamps. The text is in UTC with milliseconds, so
// 0 becomes 1970-01-01T00:00:00.000Z.
Json isoTimestamp(platform::Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// "removed" wins over any status. A post with no status, or a null one, counts as published, and
// case is ignored: "Published" is shown, "draft" is not.
bool isVisible(const CloudMap &data) {
    if (data.value(QStringLiteral("removed")).toBool()) return false;
    const CloudValue *status = data.find(QStringLiteral("status"));
    return !status || status->isNull() || status->toString().toLower() == QLatin1String("published");
}

// The post as the timeline gives it: its stored fields without the moderation ones, times as
// ISO-8601 text, and the reader's own like and share.
// Posts stored before the count had one name carry "comments" instead of "commentCount".
std::int64_t commentCountOf(const cloud::CloudMap &post) {
    // The new name wins as soon as it is stored. A post with only "comments": 4 reads as 4; the
    // next comment stores "commentCount": 5, and from then on the old field is ignored.
    if (post.contains(QStringLiteral("commentCount"))) return post.value(QStringLiteral("commentCount")).toInt();
    return post.value(QStringLiteral("comments")).toInt();
}

Json postForReader(const DocumentSnapshot &doc, bool liked, bool shared) {
    // Each stored field goes out unless it is erased below, so a new field that readers must not
    // see needs its own erase here.
    Json post = cloud::toJson(doc.data(), cloud::CloudJsonForm{.timestamp = isoTimestamp, .plain = true});
    post["commentCount"] = commentCountOf(doc.data());
    post.erase("comments");
    post.erase("status");
    post.erase("removed");
    post.erase("reports");
    post.erase(FeedPostTime::keyField().toStdString());
    // These three are set after the stored fields are copied, so a stored field of the same name
    // cannot replace them.
    post["postId"] = doc.id().toStdString();
    post["viewerHasLiked"] = liked;
    post["viewerHasShared"] = shared;
    return post;
}

// Only the document names matter, not their content: block names its documents by the blocked
// person's id, and report names the hidden ones by post id.
QCoro::Task<QSet<QString>> idsIn(ServerContext *ctx, QString collection) {
    const auto found = co_await db(ctx).collection(collection).get();
    QSet<QString> ids;
    for (const DocumentSnapshot &d : found.docs()) ids.insert(d.id());
    co_return ids;
}

QCoro::Task<bool> exists(cloud::DocumentReference ref) {
    const DocumentSnapshot snap = co_await ref.get();
    co_return snap.exists();
}

// A like or comment shows the avatar it names, so only one of the caller's own may be named;
// none at all is fine.
std::optional<Reply> foreignAvatar(ServerContext *ctx, const QString &uid, const QString &avatarId) {
    // An empty result means the caller may go on; a reply in it is the refusal to send. The empty
    // id is let through before ownership is asked about.
    if (avatarId.isEmpty() || AvatarAccountEndpoints::ownsAvatar(*ctx, uid, avatarId)) return std::nullopt;
    return Reply::detail(403, QStringLiteral("That avatar is not yours to act as."));
}

// Where a post stands in the timeline: newest first by its time in milliseconds, ties in the
// store's order of paths.
struct Placed {
    // Milliseconds, taken from the stored time key or, in the full read, from
    // FeedPostTime::millisOf.
    std::int64_t at;
    DocumentSnapshot doc;
};
bool placedBefore(const Placed &a, const Placed &b) {
    // Paths differ between posts, so two posts are never equal in this order. Without the second
    // rule, posts of the same millisecond could swap places between two requests, and a reader
    // paging by offset would see one twice and miss the other.
    return a.at != b.at ? a.at > b.at : CloudValue::comparePaths(a.doc.path(), b.doc.path()) < 0;
}

// What one reader may see. "blocked" holds user ids and is compared with a post's author; "hidden"
// holds post ids.
struct Audience {
    QSet<QString> blocked, hidden;
    bool sees(const DocumentSnapshot &d) const {
        return isVisible(d.data()) && !hidden.contains(d.id()) && !blocked.contains(d.data().value(QStringLiteral("userId")).toString());
    }
};

// Every post read and ordered: the answer when the posts' time keys could not be kept.
QCoro::Task<std::vector<Placed>> everyPostShown(ServerContext *ctx, Audience audience, size_t need) {
    // The cost grows with the whole collection, as the filter and the order are applied only after
    // all posts have been read.
    const auto all = co_await db(ctx).collection(kPosts).get();
    std::vector<Placed> shown;
    for (const DocumentSnapshot &d : all.docs())
        if (audience.sees(d)) shown.push_back({FeedPostTime::millisOf(d.data()), d});
    // Only the first "end" places are sorted and the rest is dropped. With fewer visible posts
    // than needed, end is their number, which keeps the partial_sort range inside the vector.
    const size_t end = std::min(shown.size(), need);
    std::partial_sort(shown.begin(), shown.begin() + std::ptrdiff_t(end), shown.end(), placedBefore);
    shown.resize(end);
    co_return shown;
}

// The page from the store's index of each post's time key, newest first, read until it holds
// the page and every post tied with its last one. Without the keys (they could not be written),
// the page is answered from every post.
QCoro::Task<std::vector<Placed>> newestShown(ServerContext *ctx, Audience audience, size_t need) {
    // This must come before the ordered query, which relies on the posts having their keys. The
    // audience is moved in either way, as the coroutine owns its copy across the awaits.
    if (!FeedPostTime::keepKeys(ctx->adminDb())) co_return co_await everyPostShown(ctx, std::move(audience), need);
    const QString &key = FeedPostTime::keyField();
    const cloud::Query newest = db(ctx).collection(kPosts).orderBy(key, cloud::Direction::Descending);
    std::vector<Placed> shown;
    std::optional<DocumentSnapshot> last;
    // Reads twice the need, and at least 32 rows, since some will be filtered out: a need of 10
    // reads 32, a need of 20 reads 40.
    int chunk = int(std::max<size_t>(32, need * 2));
    for (bool more = true; more;) {
        cloud::Query page = newest.limit(chunk);
        // Continues behind the last row read, whether or not the reader could see that row.
        if (last) page = page.startAfter(*last);
        const auto got = co_await page.get();
        // A short read means the index has ended. This is compared before chunk grows below; if
        // the index ends exactly on a full chunk, one more read comes back empty and ends the
        // loop.
        more = int(got.size()) == chunk;
        for (const DocumentSnapshot &d : got.docs()) {
            // Takes the key as stored, the same value the query orders by, so the rows collected
            // in "shown" never rise in time. The stop test above the next push depends on that.
            const std::int64_t at = d.data().value(key).toInt();
            // In key order, so the page's last post is settled once a row is older than it.
            if (shown.size() >= need && at < shown[need - 1].at) {
                // With a need of 2 and keys 900, 700, 700, 650, the row of 650 stops the walk with
                // three posts kept. Both posts of 700 have to be there so that their paths can
                // decide which one takes the second place. "need" is at least 1 because timeline
                // refuses a limit below 1, so need - 1 does not wrap.
                more = false;
                break;
            }
            if (audience.sees(d)) shown.push_back({at, d});
        }
        // An empty read leaves the earlier cursor in place, as back() needs at least one document.
        if (!got.empty()) last = got.docs().back();
        // The first rows past the page are usually enough; a long walk reads in larger steps.
        chunk = std::min(chunk * 2, 512);
    }
    // The rows are already in time order; this settles the ties by path before the surplus ones
    // are cut off.
    std::sort(shown.begin(), shown.end(), placedBefore);
    if (shown.size() > need) shown.resize(need);
    co_return shown;
}

// Answers one page by offset. Every page is found by walking again from the newest post, so a deep
// offset reads more than a shallow one.
QCoro::Task<Reply> timeline(ServerContext *ctx, Request r) {
    bool okLimit = false, okOffset = false;
    const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&okLimit);
    const int offset = r.query.queryItemValue(QStringLiteral("offset")).toInt(&okOffset);
    // A missing parameter is refused as well: the empty text does not convert to a number, so its
    // flag stays false.
    if (!okLimit || !okOffset || limit < 1 || offset < 0)
        co_return Reply::detail(400, QStringLiteral("The timeline needs \"limit\" and \"offset\" as whole numbers."));

    Audience audience;
    audience.blocked = co_await idsIn(ctx, QStringLiteral("users/%1/blocked_users").arg(r.uid));
    audience.hidden = co_await idsIn(ctx, QStringLiteral("users/%1/hidden_posts").arg(r.uid));
    // Offset 100 with limit 80 gives a need of 100 + 50 = 150: the posts to skip count too, as
    // they must be visible ones.
    const size_t need = size_t(offset) + size_t(std::min(limit, kMaxPage));
    const std::vector<Placed> shown = co_await newestShown(ctx, std::move(audience), need);

    Json posts = Json::array();
    // "shown" holds at most "need" posts, so this yields one page at most. An offset past the last
    // visible post gives an empty list, not an error.
    for (size_t i = size_t(offset); i < shown.size(); ++i) {
        const DocumentSnapshot &d = shown[i].doc;
        // Two reads for each post, one after the other, so a full page of 50 makes 100 of them.
        // The paths are the same ones like and share write.
        const bool liked = co_await exists(postRef(ctx, d.id()).collection(QStringLiteral("likes")).doc(r.uid));
        const bool shared = co_await exists(postRef(ctx, d.id()).collection(QStringLiteral("shares")).doc(r.uid));
        posts.push_back(postForReader(d, liked, shared));
    }
    co_return Reply::json({{"posts", std::move(posts)}});
}

// The outcome of a like or share transaction. share puts its share count in "likes" and leaves
// "liked" alone; "found" stays false for a missing or invisible post.
struct Toggle {
    bool found = false;
    bool liked = false;
    std::int64_t likes = 0;
};

// Sets or takes back the caller's like. The body is optional: without one the request is a like
// that names no avatar.
QCoro::Task<Reply> like(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const std::optional<Json> body = r.jsonObject();
    const bool unlike = body && json::isTrue(*body, "unlike");
    const auto post = postRef(ctx, id);
    // Named by the caller's id, so its existence alone answers whether this person likes the post,
    // here and in the timeline.
    const auto mine = post.collection(QStringLiteral("likes")).doc(r.uid);
    const QString avatarId = body ? json::string(*body, "avatarId").trimmed() : QString();
    if (std::optional<Reply> refused = foreignAvatar(ctx, r.uid, avatarId)) co_return std::move(*refused);
    // Captures by value, since the handler is moved away into runTransaction. The result is a
    // local of the handler, so each run starts from its default values.
    auto handler = [post, mine, unlike, avatarId, uid = r.uid](cloud::Transaction &tx) -> QCoro::Task<Toggle> {
        const DocumentSnapshot p = co_await tx.get(post);
        Toggle out;
        if (!p.exists() || !isVisible(p.data())) co_return out;
        out.found = true;
        const DocumentSnapshot l = co_await tx.get(mine);
        // The new count is worked out from this read, which is in the same transaction as the like
        // document; that keeps the count and the like in step.
        const std::int64_t before = p.data().value(QStringLiteral("likes")).toInt();
        out.likes = before;
        out.liked = l.exists();
        // A repeated like or unlike changes nothing, so a resent request cannot count twice.
        if (unlike && l.exists()) {
            tx.remove(mine);
            // Holds the count at zero: a post storing 0 likes while this person's like exists
            // stays at 0 and does not become -1.
            out.likes = std::max<std::int64_t>(0, before - 1);
            out.liked = false;
        } else if (!unlike && !l.exists()) {
            CloudMap doc;
            doc.insert(QStringLiteral("userId"), uid);
            doc.insert(QStringLiteral("avatarId"), avatarId);
            doc.insert(QStringLiteral("likedAt"), CloudValue::serverTimestamp());
            tx.set(mine, std::move(doc));
            out.likes = before + 1;
            out.liked = true;
        }
        CloudMap counts;
        counts.insert(QStringLiteral("likes"), out.likes);
        // Merging leaves the post's other fields as they are. When neither branch ran, this writes
        // back the number that was read.
        tx.set(post, std::move(counts), cloud::SetOptions{.merge = true});
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Toggle result = co_await std::move(running);
    // A removed or unpublished post gets the same answer as one that never existed.
    if (!result.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    // Comes after the transaction and only for a post that was found. A repeated like reaches it
    // too.
    PublicShare::charge(*ctx, r.uid, {post.path(), mine.path()});
    co_return Reply::json({{"success", true}, {"liked", result.liked}, {"likes", result.likes}});
}

// Works as like does, but there is no way back: a share once recorded stays counted.
QCoro::Task<Reply> share(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const auto post = postRef(ctx, id);
    const auto mine = post.collection(QStringLiteral("shares")).doc(r.uid);
    auto handler = [post, mine, uid = r.uid](cloud::Transaction &tx) -> QCoro::Task<Toggle> {
        const DocumentSnapshot p = co_await tx.get(post);
        Toggle out;
        if (!p.exists() || !isVisible(p.data())) co_return out;
        out.found = true;
        const DocumentSnapshot s = co_await tx.get(mine);
        // "shareCount" travels in the field called likes, and goes out as "shareCount" in the
        // reply.
        out.likes = p.data().value(QStringLiteral("shareCount")).toInt();
        // Each person counts once, however often they share.
        if (!s.exists()) {
            CloudMap doc;
            doc.insert(QStringLiteral("userId"), uid);
            doc.insert(QStringLiteral("sharedAt"), CloudValue::serverTimestamp());
            tx.set(mine, std::move(doc));
            CloudMap counts;
            counts.insert(QStringLiteral("shareCount"), CloudValue::increment(std::int64_t(1)));
            tx.set(post, std::move(counts), cloud::SetOptions{.merge = true});
            // The store applies the increment itself and its result is not read back, so the
            // reply's number is worked out here: a count read as 7 is answered as 8.
            ++out.likes;
        }
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Toggle result = co_await std::move(running);
    if (!result.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    PublicShare::charge(*ctx, r.uid, {post.path(), mine.path()});
    co_return Reply::json({{"success", true}, {"shareCount", result.likes}});
}

// Visibility is not asked about, so an author can still permanently delete a post they had only
// marked as removed before.
QCoro::Task<Reply> remove(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const auto post = postRef(ctx, id);
    const DocumentSnapshot p = co_await post.get();
    if (!p.exists()) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    if (p.data().value(QStringLiteral("userId")).toString() != r.uid)
        co_return Reply::detail(403, QStringLiteral("Only its author can delete a post."));
    // Only the exact text "true" deletes the document. Anything else, "1" or "TRUE" included,
    // takes the branch that keeps it.
    if (r.query.queryItemValue(QStringLiteral("permanent")) == QLatin1String("true")) {
        auto removing = post.remove();
        co_await std::move(removing);
    } else {
        // Marks the post so that isVisible refuses it from now on. The merge keeps its text,
        // author and counts; a plain set would leave only this field.
        CloudMap fields;
        fields.insert(QStringLiteral("removed"), true);
        auto marking = post.set(std::move(fields), cloud::SetOptions{.merge = true});
        co_await std::move(marking);
    }
    co_return Reply::json({{"success", true}});
}

// A comment on a post, or a reply to one of its comments, written with the post's count (and
// the parent's reply count) in one transaction, so a count never runs ahead of its comments.
struct Commented {
    bool found = false;
    // Starts true because a comment without a parent has nothing to miss; only a failed lookup of
    // a named parent clears it.
    bool parentFound = true;
    std::int64_t comments = 0;
};

// Checks all input and builds the whole comment first, so the transaction only has to read the
// post and the parent and then write.
QCoro::Task<Reply> comment(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const std::optional<Json> body = r.jsonObject();
    const QString text = body ? json::string(*body, "text").trimmed() : QString();
    // Covers a missing body as well, since its text is then empty. The lines below use *body
    // without asking again and depend on this return.
    if (text.isEmpty()) co_return Reply::detail(400, QStringLiteral("Write something to comment."));
    // Measured after trimming, in UTF-16 units: an emoji outside the basic plane counts as two.
    // 2,000 units pass, 2,001 do not.
    if (text.size() > 2000) co_return Reply::detail(400, QStringLiteral("Comments can be up to 2,000 characters. Please shorten it."));
    const QString parentId = json::string(*body, "parentCommentId").trimmed();
    if (!parentId.isEmpty() && !isPostId(parentId)) co_return Reply::detail(400, QStringLiteral("That is not a comment id."));
    const QString avatarId = json::string(*body, "avatarId").trimmed();
    // The name in the request is checked for length and then not used; the stored one comes from
    // shownAs.
    if (json::string(*body, "avatarName").trimmed().size() > kMaxShownName)
        co_return Reply::detail(400, QStringLiteral("The avatar's name can be up to %1 characters.").arg(kMaxShownName));
    if (std::optional<Reply> refused = foreignAvatar(ctx, r.uid, avatarId)) co_return std::move(*refused);
    // The author is shown as their own avatar is, never as the request names them.
    const std::optional<AvatarAccountEndpoints::Shown> shown =
        avatarId.isEmpty() ? std::nullopt : AvatarAccountEndpoints::shownAs(*ctx, r.uid, avatarId);
    // Cut before the check on the next line, so what is checked is exactly what will be stored.
    const QString avatarName = shown ? shown->name.left(kMaxShownName) : QString();
    if (ReservedNames::speaksForProduct(avatarName)) co_return Reply::detail(403, ReservedNames::refusal());

    const auto post = postRef(ctx, id);
    const auto comments = post.collection(QStringLiteral("comments"));
    // The reference has its id before anything is written, which lets the reply name the comment.
    const auto mine = comments.doc();
    CloudMap doc;
    doc.insert(QStringLiteral("creatorId"), r.uid);
    // The shown name falls back to "Anonymous" while "creatorAvatarName" stays an empty value, so
    // the two can be told apart later.
    doc.insert(QStringLiteral("creatorName"), avatarName.isEmpty() ? QStringLiteral("Anonymous") : avatarName);
    doc.insert(QStringLiteral("creatorAvatarUrl"), shown && !shown->picture.isEmpty() ? CloudValue(shown->picture) : CloudValue());
    doc.insert(QStringLiteral("creatorAvatarId"), avatarId.isEmpty() ? CloudValue() : CloudValue(avatarId));
    doc.insert(QStringLiteral("creatorAvatarName"), avatarName.isEmpty() ? CloudValue() : CloudValue(avatarName));
    doc.insert(QStringLiteral("text"), text);
    doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
    doc.insert(QStringLiteral("likesCount"), std::int64_t(0));
    doc.insert(QStringLiteral("likes"), cloud::CloudArray());
    doc.insert(QStringLiteral("parentCommentId"), parentId.isEmpty() ? CloudValue() : CloudValue(parentId));
    doc.insert(QStringLiteral("replyCount"), std::int64_t(0));
    // The handler is not mutable, so "doc" is copied into tx.set and not moved; it is still whole
    // if the handler runs again.
    auto handler = [post, mine, comments, parentId, doc](cloud::Transaction &tx) -> QCoro::Task<Commented> {
        Commented out;
        QCoro::Task<DocumentSnapshot> reading = tx.get(post);
        const DocumentSnapshot p = co_await std::move(reading);
        if (!p.exists() || !isVisible(p.data())) co_return out;
        out.found = true;
        if (!parentId.isEmpty()) {
            // Looked up among this post's own comments, so a comment id from another post counts
            // as gone.
            QCoro::Task<DocumentSnapshot> readingParent = tx.get(comments.doc(parentId));
            const DocumentSnapshot parent = co_await std::move(readingParent);
            // Returns before the first write, so a reply to a missing comment leaves neither a
            // comment nor a changed count.
            if (!parent.exists()) {
                out.parentFound = false;
                co_return out;
            }
            CloudMap replies;
            replies.insert(QStringLiteral("replyCount"), parent.data().value(QStringLiteral("replyCount")).toInt() + 1);
            tx.update(comments.doc(parentId), replies);
        }
        // Goes through commentCountOf so that an older post carries on from its old number and
        // does not restart at 1.
        out.comments = commentCountOf(p.data()) + 1;
        tx.set(mine, doc);
        CloudMap counter;
        counter.insert(QStringLiteral("commentCount"), out.comments);
        tx.update(post, counter);
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Commented done = co_await std::move(running);
    // Asked first because parentFound keeps its default of true when the post itself is missing.
    if (!done.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    if (!done.parentFound) co_return Reply::detail(404, QStringLiteral("The comment you reply to is gone."));
    QStringList stored{post.path(), mine.path()};
    // A reply changes its parent too, so that path joins the list.
    if (!parentId.isEmpty()) stored << comments.doc(parentId).path();
    PublicShare::charge(*ctx, r.uid, stored);
    co_return Reply::json(201, {{"commentId", mine.id().toStdString()}, {"commentCount", done.comments}});
}

// A report: kept for review and hides the post from the reporter. A second report of the same
// post by the same person answers without "reportId".
QCoro::Task<Reply> report(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const std::optional<Json> body = r.jsonObject();
    const QString reason = body ? json::string(*body, "reason").trimmed() : QString();
    const auto post = postRef(ctx, id);
    const auto mine = post.collection(QStringLiteral("reports")).doc(r.uid);
    const auto hidden = db(ctx).doc(QStringLiteral("users/%1/hidden_posts/%2").arg(r.uid, id));
    auto handler = [post, mine, hidden, reason, uid = r.uid](cloud::Transaction &tx) -> QCoro::Task<int> {
        const DocumentSnapshot p = co_await tx.get(post);
        // Tests existence only, so a post already marked removed can still be reported.
        if (!p.exists()) co_return 404;
        const DocumentSnapshot existing = co_await tx.get(mine);
        CloudMap hide;
        hide.insert(QStringLiteral("hiddenAt"), CloudValue::serverTimestamp());
        // Written before the check for an earlier report, so reporting again hides the post again
        // even if its hidden entry had gone.
        tx.set(hidden, std::move(hide));
        // Leaves the first report untouched, with its reason, status and time.
        if (existing.exists()) co_return 200;
        CloudMap doc;
        doc.insert(QStringLiteral("userId"), uid);
        doc.insert(QStringLiteral("reason"), reason);
        doc.insert(QStringLiteral("status"), QStringLiteral("open"));
        doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
        tx.set(mine, std::move(doc));
        co_return 201;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const int outcome = co_await std::move(running);
    if (outcome == 404) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    PublicShare::charge(*ctx, r.uid, {mine.path()});
    if (outcome == 200) co_return Reply::json({{"success", true}});
    // Joined for the reply only: post "abc" and person "u1" give "abc_u1". The report itself is
    // stored under the post and named by the person's id.
    const QString reportId = id + QLatin1Char('_') + r.uid;
    co_return Reply::json({{"success", true}, {"reportId", reportId.toStdString()}});
}

// The request names an avatar but the block falls on its owner, so posts made under that person's
// other avatars disappear from the timeline too.
QCoro::Task<Reply> block(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString avatarId = body ? json::string(*body, "avatarId").trimmed() : QString();
    // An absent body or field gives an empty id, which this check refuses as well.
    if (!isPostId(avatarId)) co_return Reply::detail(400, QStringLiteral("The request needs \"avatarId\"."));
    const DocumentSnapshot avatar = co_await db(ctx).collection(QStringLiteral("avatars")).doc(avatarId).get();
    const QString owner = avatar.exists() ? platform::cloud::ownerOf(avatar.data()) : QString();
    // Covers both a missing avatar and one without an owner; an empty owner could not name a
    // document below.
    if (owner.isEmpty()) co_return Reply::detail(404, QStringLiteral("There is no such avatar."));
    if (owner == r.uid) co_return Reply::detail(400, QStringLiteral("You cannot block yourself."));
    CloudMap doc;
    doc.insert(QStringLiteral("avatarId"), avatarId);
    doc.insert(QStringLiteral("blockedAt"), CloudValue::serverTimestamp());
    // One document for each blocked person. Blocking them again through another avatar replaces
    // the avatar id and the time.
    auto writing = db(ctx).doc(QStringLiteral("users/%1/blocked_users/%2").arg(r.uid, owner)).set(std::move(doc));
    co_await std::move(writing);
    co_return Reply::json({{"blocked", owner.toStdString()}});
}

// Seen posts, counted once per request id on each post that is still there; unknown ids are
// skipped so that a post deleted meanwhile does not fail the rest of the batch.
QCoro::Task<Reply> impressions(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const Json *ids = body ? json::member(*body, "postIds") : nullptr;
    // The limit applies to the list as sent, before duplicates and unusable entries are dropped.
    if (!ids || !ids->is_array() || ids->empty() || ids->size() > 100)
        co_return Reply::detail(400, QStringLiteral("The request needs \"postIds\": 1 to 100 post ids."));
    QStringList unique;
    for (const Json &id : *ids) {
        // An entry that is not text becomes empty and fails isPostId: ["a", "a", "b/c", 7] leaves
        // just "a".
        const QString text = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
        if (isPostId(text) && !unique.contains(text)) unique << text;
    }
    int counted = 0;
    for (const QString &id : unique) {
        const auto post = postRef(ctx, id);
        // Each post is read and written on its own, without a shared transaction, so posts counted
        // earlier in the batch stay counted if a later one fails.
        const DocumentSnapshot p = co_await post.get();
        if (!p.exists() || !isVisible(p.data())) continue;
        CloudMap counts;
        // Lets the store add one, so two requests at the same moment do not overwrite each other's
        // count.
        counts.insert(QStringLiteral("impressionCount"), CloudValue::increment(std::int64_t(1)));
        auto writing = post.set(std::move(counts), cloud::SetOptions{.merge = true});
        co_await std::move(writing);
        ++counted;
    }
    co_return Reply::json({{"counted", counted}});
}

// A report of a profile, kept for review; the same person reporting the same avatar again
// replaces their earlier reason.
QCoro::Task<Reply> reportProfile(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString avatarId = body ? json::string(*body, "avatarId").trimmed() : QString();
    const QString reason = body ? json::string(*body, "reason").trimmed() : QString();
    // Matched exactly, so "Spam" is refused; unlike the report of a post, a reason is required
    // here.
    static const QStringList kReasons{QStringLiteral("spam"), QStringLiteral("harassment"), QStringLiteral("sexual"), QStringLiteral("hate"),
                                      QStringLiteral("violence"), QStringLiteral("self_harm"), QStringLiteral("other")};
    if (!isPostId(avatarId)) co_return Reply::detail(400, QStringLiteral("The request needs \"avatarId\"."));
    if (!kReasons.contains(reason)) co_return Reply::detail(400, QStringLiteral("That is not a report reason."));
    const DocumentSnapshot avatar = co_await db(ctx).collection(QStringLiteral("avatars")).doc(avatarId).get();
    if (!avatar.exists()) co_return Reply::detail(404, QStringLiteral("There is no such avatar."));
    CloudMap doc;
    doc.insert(QStringLiteral("avatarId"), avatarId);
    doc.insert(QStringLiteral("reportedUserId"), platform::cloud::ownerOf(avatar.data()));
    doc.insert(QStringLiteral("reporterId"), r.uid);
    doc.insert(QStringLiteral("reason"), reason);
    doc.insert(QStringLiteral("status"), QStringLiteral("open"));
    doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
    // The id joins avatar and reporter, which is what limits the pair to one document. A plain set
    // replaces it whole, so a repeat also sets the status back to "open" and renews the time.
    auto writing = db(ctx).doc(QStringLiteral("profile_reports/%1_%2").arg(avatarId, r.uid)).set(std::move(doc));
    co_await std::move(writing);
    co_return Reply::json({{"success", true}});
}

// Nobody is verified on this computer: there is no one here to verify a person, so every id
// asked about answers false.
QCoro::Task<Reply> verified(ServerContext *, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const Json *uids = body ? json::member(*body, "uids") : nullptr;
    if (!uids || !uids->is_array() || uids->size() > 200)
        co_return Reply::detail(400, QStringLiteral("The request needs \"uids\": up to 200 user ids."));
    // The list would name those who are verified, so leaving it empty answers false for each id.
    // The ids themselves are not looked at, and an empty list is accepted.
    co_return Reply::json({{"verified", Json::array()}});
}

} // namespace feed_routes

// The handlers capture a pointer to the context, so the context must outlive the route table.
void FeedEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace feed_routes;
    ServerContext *ctx = &context;
    routes.add("GET", "/api/v1/feed/timeline/home", Access::Person, [ctx](Request r) { return timeline(ctx, std::move(r)); });
    // What these write others read: the post's counts, the comment, the report its author reads.
    writesForOthers(routes.add("POST", "/api/v1/feed/posts/{id}/like", Access::Person, [ctx](Request r) { return like(ctx, std::move(r)); }));
    // The comment handler cannot do without a body, while like and hide treat it as optional and
    // share does not read it; those three leave jsonBody unset.
    writesForOthers(routes.add("POST", "/api/v1/feed/posts/{id}/comment", Access::Person, [ctx](Request r) { return comment(ctx, std::move(r)); })).jsonBody = true;
    writesForOthers(routes.add("POST", "/api/v1/feed/posts/{id}/share", Access::Person, [ctx](Request r) { return share(ctx, std::move(r)); }));
    // Hiding a post and reporting it are one action here: the path says hide, the handler stores
    // both.
    writesForOthers(routes.add("POST", "/api/v1/feed/posts/{id}/hide", Access::Person, [ctx](Request r) { return report(ctx, std::move(r)); }));
    routes.add("DELETE", "/api/v1/feed/posts/{id}", Access::Person, [ctx](Request r) { return remove(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/blocks", Access::Person, [ctx](Request r) { return block(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/feed/impressions", Access::Person, [ctx](Request r) { return impressions(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/blocks/report", Access::Person, [ctx](Request r) { return reportProfile(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/reach/verified", Access::Person, [ctx](Request r) { return verified(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server
