#include "server/feed/feed_endpoints.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/avatars/avatar_account_endpoints.h"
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

const QString kPosts = QStringLiteral("quarn_feed_posts");
constexpr int kMaxPage = 50;
// A comment keeps the name it was written under; avatars are named without a cap of their own.
constexpr int kMaxShownName = 200;

cloud::CloudDb &db(ServerContext *ctx) { return ctx->cloud->db(); }

cloud::DocumentReference postRef(ServerContext *ctx, const QString &id) { return db(ctx).collection(kPosts).doc(id); }

// A post id from a path: one document id, never a path of its own.
bool isPostId(const QString &id) {
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

Json isoTimestamp(platform::Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// "yyyy-MM-ddTHH:mm:ss[.zzz]Z", the form this system writes, read without the general parser
// (which costs more than the rest of a page's row); nullopt for any other text.
std::optional<std::int64_t> plainUtcMillis(const QString &text) {
    const qsizetype n = text.size();
    if ((n != 20 && n != 24) || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
        text[n - 1] != u'Z' || (n == 24 && text[19] != u'.'))
        return std::nullopt;
    auto digits = [&](int from, int count) -> int {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            if (text[i] < u'0' || text[i] > u'9') return -1;
            v = v * 10 + (text[i].unicode() - u'0');
        }
        return v;
    };
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2), ms = n == 24 ? digits(20, 3) : 0;
    const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0) return std::nullopt;
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86'400'000 + ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}

// A stored time, text or timestamp, as a UTC instant for ordering; 0 when it has none.
std::int64_t createdMillis(const CloudMap &data) {
    const CloudValue v = data.value(QStringLiteral("createdAt"));
    if (v.type() == CloudValue::Type::Timestamp) return v.toTimestamp().millis();
    const QString text = v.toString();
    if (const std::optional<std::int64_t> plain = plainUtcMillis(text)) return *plain;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

bool isVisible(const CloudMap &data) {
    if (data.value(QStringLiteral("removed")).toBool()) return false;
    const CloudValue *status = data.find(QStringLiteral("status"));
    return !status || status->isNull() || status->toString().toLower() == QLatin1String("published");
}

// The post as the timeline gives it: its stored fields without the moderation ones, times as
// ISO-8601 text, and the reader's own like and share.
// Posts stored before the count had one name carry "comments" instead of "commentCount".
std::int64_t commentCountOf(const cloud::CloudMap &post) {
    if (post.contains(QStringLiteral("commentCount"))) return post.value(QStringLiteral("commentCount")).toInt();
    return post.value(QStringLiteral("comments")).toInt();
}

Json postForReader(const DocumentSnapshot &doc, bool liked, bool shared) {
    Json post = cloud::toJson(doc.data(), cloud::CloudJsonForm{.timestamp = isoTimestamp, .plain = true});
    post["commentCount"] = commentCountOf(doc.data());
    post.erase("comments");
    post.erase("status");
    post.erase("removed");
    post.erase("reports");
    post["postId"] = doc.id().toStdString();
    post["viewerHasLiked"] = liked;
    post["viewerHasShared"] = shared;
    return post;
}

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
    if (avatarId.isEmpty() || AvatarAccountEndpoints::ownsAvatar(*ctx, uid, avatarId)) return std::nullopt;
    return Reply::detail(403, QStringLiteral("That avatar is not yours to act as."));
}

// Where a post stands in the timeline: newest first by its time in milliseconds, ties in the
// store's order of paths.
struct Placed {
    std::int64_t at;
    DocumentSnapshot doc;
};
bool placedBefore(const Placed &a, const Placed &b) {
    return a.at != b.at ? a.at > b.at : CloudValue::comparePaths(a.doc.path(), b.doc.path()) < 0;
}

struct Audience {
    QSet<QString> blocked, hidden;
    bool sees(const DocumentSnapshot &d) const {
        return isVisible(d.data()) && !hidden.contains(d.id()) && !blocked.contains(d.data().value(QStringLiteral("userId")).toString());
    }
};

// Every post read and ordered: the answer for pages that reach the undated posts.
QCoro::Task<std::vector<Placed>> everyPostShown(ServerContext *ctx, Audience audience, size_t need) {
    const auto all = co_await db(ctx).collection(kPosts).get();
    std::vector<Placed> shown;
    for (const DocumentSnapshot &d : all.docs())
        if (audience.sees(d)) shown.push_back({createdMillis(d.data()), d});
    const size_t end = std::min(shown.size(), need);
    std::partial_sort(shown.begin(), shown.begin() + std::ptrdiff_t(end), shown.end(), placedBefore);
    shown.resize(end);
    co_return shown;
}

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// At or above the index key of any text (keys keep 48 bytes: 12 of these characters); text
// beyond it names no time.
const QString kAboveEveryTimeText = QString::fromUcs4(U"\U0010FFFF").repeated(12);

std::int64_t utcMillis(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

// A stored time as text sorts by its characters in the store's index, not by the instant it
// names. Text that starts "yyyy-MM-dd" names an instant within two days of that date's start
// (offsets reach 23:59 and "24:00" is the next day), and any text below it in the index
// names an earlier date, or else the same year or month with an odd separator (the parser takes
// any punctuation) sorting below "-": those two ranges are asked about when the walk gets there.
struct TextWalk {
    cloud::CloudDb &db;
    QHash<QString, bool> oddRanges;

    static std::optional<QDate> dateOf(const QString &text) {
        if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
            if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        const QDate d(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
        return d.isValid() ? std::optional(d) : std::nullopt;
    }

    QCoro::Task<bool> anyTextIn(QString from, QString below) {
        if (auto known = oddRanges.constFind(from); known != oddRanges.constEnd()) {
            const bool seen = *known;
            co_return seen;
        }
        const auto found = co_await db.collection(kPosts)
                               .where(QStringLiteral("createdAt"), QStringLiteral(">="), from)
                               .where(QStringLiteral("createdAt"), QStringLiteral("<"), below)
                               .limit(1)
                               .get();
        oddRanges.insert(from, !found.empty());
        co_return !found.empty();
    }

    // No text in the index below `text` names an instant after this; nullopt when `text`
    // gives no bound of its own.
    QCoro::Task<std::optional<std::int64_t>> newestBelow(QString text) {
        const std::optional<QDate> d = dateOf(text);
        if (!d) co_return std::nullopt;
        std::int64_t bound = utcMillis(d->year(), d->month(), d->day()) + 3 * kDayMs;
        const QString year = text.left(4), month = text.left(7);
        if (co_await anyTextIn(month, month + u'-')) bound = std::max(bound, utcMillis(d->year(), d->month(), 1) + 35 * kDayMs);
        if (co_await anyTextIn(year, year + u'-')) bound = std::max(bound, utcMillis(d->year() + 1, 1, 1) + 2 * kDayMs);
        co_return bound;
    }
};

// The page from the store's index of "createdAt": timestamps and text are walked newest first
// side by side, each until nothing unread in it can reach the page. Posts without a time of
// either kind sort last, so a page that reaches them is answered from every post.
QCoro::Task<std::vector<Placed>> newestShown(ServerContext *ctx, Audience audience, size_t need) {
    const QString field = QStringLiteral("createdAt");
    struct Stream {
        cloud::Query query;
        bool text;
        std::optional<DocumentSnapshot> last;
        std::optional<std::int64_t> bound;  // nothing unread is newer
        bool done = false;
    };
    const auto posts = db(ctx).collection(kPosts);
    Stream streams[] = {
        {posts.where(field, QStringLiteral(">="), CloudValue(platform::Timestamp::fromMicros(std::numeric_limits<std::int64_t>::min())))
             .where(field, QStringLiteral("<="), CloudValue(platform::Timestamp::fromMicros(std::numeric_limits<std::int64_t>::max())))
             .orderBy(field, cloud::Direction::Descending),
         false, {}, {}},
        // Capped below values of later types (a map from an import), which name no time.
        {posts.where(field, QStringLiteral(">="), QString())
             .where(field, QStringLiteral("<="), kAboveEveryTimeText)
             .orderBy(field, cloud::Direction::Descending),
         true, {}, {}},
    };
    TextWalk walk{db(ctx), {}};
    std::vector<Placed> shown;
    QSet<QString> read;  // a post rewritten during the walk may come again
    int chunk = int(std::max<size_t>(32, need * 2));
    int reads = 0;
    auto threshold = [&]() -> std::optional<std::int64_t> {
        if (shown.size() < need) return std::nullopt;
        std::nth_element(shown.begin(), shown.begin() + std::ptrdiff_t(need - 1), shown.end(), placedBefore);
        return shown[need - 1].at;
    };
    for (;;) {
        const std::optional<std::int64_t> t = threshold();
        Stream *next = nullptr;
        for (Stream &s : streams)
            if (!s.done && (!t || !s.bound || *s.bound >= *t) && (!next || !s.bound || (next->bound && *s.bound > *next->bound))) next = &s;
        if (!next) break;
        cloud::Query page = next->query.limit(chunk);
        if (next->last) page = page.startAfter(*next->last);
        const auto got = co_await page.get();
        for (const DocumentSnapshot &d : got.docs())
            if (audience.sees(d) && !read.contains(d.path())) {
                read.insert(d.path());
                shown.push_back({createdMillis(d.data()), d});
            }
        if (got.empty()) {
            next->done = true;
            continue;
        }
        next->last = got.docs().back();
        next->done = int(got.size()) < chunk;
        if (!next->text) {
            next->bound = createdMillis(next->last->data());
        } else if (const auto b = co_await walk.newestBelow(next->last->data().value(field).toString())) {
            next->bound = next->bound ? std::min(*next->bound, *b) : *b;
        }
        // The first rows past the page are usually enough; a long walk reads in larger steps.
        if (++reads > 1) chunk = std::min(chunk * 2, 512);
    }
    const std::optional<std::int64_t> t = threshold();
    if (!t || *t <= 0) co_return co_await everyPostShown(ctx, std::move(audience), need);
    std::sort(shown.begin(), shown.end(), placedBefore);
    shown.resize(need);
    co_return shown;
}

QCoro::Task<Reply> timeline(ServerContext *ctx, Request r) {
    bool okLimit = false, okOffset = false;
    const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&okLimit);
    const int offset = r.query.queryItemValue(QStringLiteral("offset")).toInt(&okOffset);
    if (!okLimit || !okOffset || limit < 1 || offset < 0)
        co_return Reply::detail(400, QStringLiteral("The timeline needs \"limit\" and \"offset\" as whole numbers."));

    Audience audience;
    audience.blocked = co_await idsIn(ctx, QStringLiteral("users/%1/blocked_users").arg(r.uid));
    audience.hidden = co_await idsIn(ctx, QStringLiteral("users/%1/hidden_posts").arg(r.uid));
    const size_t need = size_t(offset) + size_t(std::min(limit, kMaxPage));
    const std::vector<Placed> shown = co_await newestShown(ctx, std::move(audience), need);

    Json posts = Json::array();
    for (size_t i = size_t(offset); i < shown.size(); ++i) {
        const DocumentSnapshot &d = shown[i].doc;
        const bool liked = co_await exists(postRef(ctx, d.id()).collection(QStringLiteral("likes")).doc(r.uid));
        const bool shared = co_await exists(postRef(ctx, d.id()).collection(QStringLiteral("shares")).doc(r.uid));
        posts.push_back(postForReader(d, liked, shared));
    }
    co_return Reply::json({{"posts", std::move(posts)}});
}

struct Toggle {
    bool found = false;
    bool liked = false;
    std::int64_t likes = 0;
};

QCoro::Task<Reply> like(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const std::optional<Json> body = r.jsonObject();
    const bool unlike = body && json::isTrue(*body, "unlike");
    const auto post = postRef(ctx, id);
    const auto mine = post.collection(QStringLiteral("likes")).doc(r.uid);
    const QString avatarId = body ? json::string(*body, "avatarId").trimmed() : QString();
    if (std::optional<Reply> refused = foreignAvatar(ctx, r.uid, avatarId)) co_return std::move(*refused);
    auto handler = [post, mine, unlike, avatarId, uid = r.uid](cloud::Transaction &tx) -> QCoro::Task<Toggle> {
        const DocumentSnapshot p = co_await tx.get(post);
        Toggle out;
        if (!p.exists() || !isVisible(p.data())) co_return out;
        out.found = true;
        const DocumentSnapshot l = co_await tx.get(mine);
        const std::int64_t before = p.data().value(QStringLiteral("likes")).toInt();
        out.likes = before;
        out.liked = l.exists();
        // A repeated like or unlike changes nothing, so a resent request cannot count twice.
        if (unlike && l.exists()) {
            tx.remove(mine);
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
        tx.set(post, std::move(counts), cloud::SetOptions{.merge = true});
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Toggle result = co_await std::move(running);
    if (!result.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    co_return Reply::json({{"success", true}, {"liked", result.liked}, {"likes", result.likes}});
}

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
            ++out.likes;
        }
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Toggle result = co_await std::move(running);
    if (!result.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    co_return Reply::json({{"success", true}, {"shareCount", result.likes}});
}

QCoro::Task<Reply> remove(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const auto post = postRef(ctx, id);
    const DocumentSnapshot p = co_await post.get();
    if (!p.exists()) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    if (p.data().value(QStringLiteral("userId")).toString() != r.uid)
        co_return Reply::detail(403, QStringLiteral("Only its author can delete a post."));
    if (r.query.queryItemValue(QStringLiteral("permanent")) == QLatin1String("true")) {
        auto removing = post.remove();
        co_await std::move(removing);
    } else {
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
    bool parentFound = true;
    std::int64_t comments = 0;
};

QCoro::Task<Reply> comment(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isPostId(id)) co_return Reply::detail(400, QStringLiteral("That is not a post id."));
    const std::optional<Json> body = r.jsonObject();
    const QString text = body ? json::string(*body, "text").trimmed() : QString();
    if (text.isEmpty()) co_return Reply::detail(400, QStringLiteral("Write something to comment."));
    if (text.size() > 2000) co_return Reply::detail(400, QStringLiteral("Comments can be up to 2,000 characters. Please shorten it."));
    const QString parentId = json::string(*body, "parentCommentId").trimmed();
    if (!parentId.isEmpty() && !isPostId(parentId)) co_return Reply::detail(400, QStringLiteral("That is not a comment id."));
    const QString avatarId = json::string(*body, "avatarId").trimmed();
    const QString avatarName = json::string(*body, "avatarName").trimmed();
    if (std::optional<Reply> refused = foreignAvatar(ctx, r.uid, avatarId)) co_return std::move(*refused);
    if (avatarName.size() > kMaxShownName)
        co_return Reply::detail(400, QStringLiteral("The avatar's name can be up to %1 characters.").arg(kMaxShownName));

    const auto post = postRef(ctx, id);
    const auto comments = post.collection(QStringLiteral("comments"));
    const auto mine = comments.doc();
    CloudMap doc;
    doc.insert(QStringLiteral("creatorId"), r.uid);
    doc.insert(QStringLiteral("creatorName"), avatarName.isEmpty() ? QStringLiteral("Anonymous") : avatarName);
    doc.insert(QStringLiteral("creatorAvatarUrl"), CloudValue());
    doc.insert(QStringLiteral("creatorAvatarId"), avatarId.isEmpty() ? CloudValue() : CloudValue(avatarId));
    doc.insert(QStringLiteral("creatorAvatarName"), avatarName.isEmpty() ? CloudValue() : CloudValue(avatarName));
    doc.insert(QStringLiteral("text"), text);
    doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
    doc.insert(QStringLiteral("likesCount"), std::int64_t(0));
    doc.insert(QStringLiteral("likes"), cloud::CloudArray());
    doc.insert(QStringLiteral("parentCommentId"), parentId.isEmpty() ? CloudValue() : CloudValue(parentId));
    doc.insert(QStringLiteral("replyCount"), std::int64_t(0));
    auto handler = [post, mine, comments, parentId, doc](cloud::Transaction &tx) -> QCoro::Task<Commented> {
        Commented out;
        QCoro::Task<DocumentSnapshot> reading = tx.get(post);
        const DocumentSnapshot p = co_await std::move(reading);
        if (!p.exists() || !isVisible(p.data())) co_return out;
        out.found = true;
        if (!parentId.isEmpty()) {
            QCoro::Task<DocumentSnapshot> readingParent = tx.get(comments.doc(parentId));
            const DocumentSnapshot parent = co_await std::move(readingParent);
            if (!parent.exists()) {
                out.parentFound = false;
                co_return out;
            }
            CloudMap replies;
            replies.insert(QStringLiteral("replyCount"), parent.data().value(QStringLiteral("replyCount")).toInt() + 1);
            tx.update(comments.doc(parentId), replies);
        }
        out.comments = commentCountOf(p.data()) + 1;
        tx.set(mine, doc);
        CloudMap counter;
        counter.insert(QStringLiteral("commentCount"), out.comments);
        tx.update(post, counter);
        co_return out;
    };
    auto running = db(ctx).runTransaction(std::move(handler));
    const Commented done = co_await std::move(running);
    if (!done.found) co_return Reply::detail(404, QStringLiteral("There is no such post."));
    if (!done.parentFound) co_return Reply::detail(404, QStringLiteral("The comment you reply to is gone."));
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
        if (!p.exists()) co_return 404;
        const DocumentSnapshot existing = co_await tx.get(mine);
        CloudMap hide;
        hide.insert(QStringLiteral("hiddenAt"), CloudValue::serverTimestamp());
        tx.set(hidden, std::move(hide));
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
    if (outcome == 200) co_return Reply::json({{"success", true}});
    const QString reportId = id + QLatin1Char('_') + r.uid;
    co_return Reply::json({{"success", true}, {"reportId", reportId.toStdString()}});
}

QString ownerOf(const CloudMap &avatar) {
    for (const char *key : {"userId", "user_id", "ownerId", "ownerUid"}) {
        const QString owner = avatar.value(QString::fromLatin1(key)).toString().trimmed();
        if (!owner.isEmpty()) return owner;
    }
    return {};
}

QCoro::Task<Reply> block(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString avatarId = body ? json::string(*body, "avatarId").trimmed() : QString();
    if (!isPostId(avatarId)) co_return Reply::detail(400, QStringLiteral("The request needs \"avatarId\"."));
    const DocumentSnapshot avatar = co_await db(ctx).collection(QStringLiteral("avatars")).doc(avatarId).get();
    const QString owner = avatar.exists() ? ownerOf(avatar.data()) : QString();
    if (owner.isEmpty()) co_return Reply::detail(404, QStringLiteral("There is no such avatar."));
    if (owner == r.uid) co_return Reply::detail(400, QStringLiteral("You cannot block yourself."));
    CloudMap doc;
    doc.insert(QStringLiteral("avatarId"), avatarId);
    doc.insert(QStringLiteral("blockedAt"), CloudValue::serverTimestamp());
    auto writing = db(ctx).doc(QStringLiteral("users/%1/blocked_users/%2").arg(r.uid, owner)).set(std::move(doc));
    co_await std::move(writing);
    co_return Reply::json({{"blocked", owner.toStdString()}});
}

// Seen posts, counted once per request id on each post that is still there; unknown ids are
// skipped so that a post deleted meanwhile does not fail the rest of the batch.
QCoro::Task<Reply> impressions(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const Json *ids = body ? json::member(*body, "postIds") : nullptr;
    if (!ids || !ids->is_array() || ids->empty() || ids->size() > 100)
        co_return Reply::detail(400, QStringLiteral("The request needs \"postIds\": 1 to 100 post ids."));
    QStringList unique;
    for (const Json &id : *ids) {
        const QString text = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
        if (isPostId(text) && !unique.contains(text)) unique << text;
    }
    int counted = 0;
    for (const QString &id : unique) {
        const auto post = postRef(ctx, id);
        const DocumentSnapshot p = co_await post.get();
        if (!p.exists() || !isVisible(p.data())) continue;
        CloudMap counts;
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
    static const QStringList kReasons{QStringLiteral("spam"), QStringLiteral("harassment"), QStringLiteral("sexual"), QStringLiteral("hate"),
                                      QStringLiteral("violence"), QStringLiteral("self_harm"), QStringLiteral("other")};
    if (!isPostId(avatarId)) co_return Reply::detail(400, QStringLiteral("The request needs \"avatarId\"."));
    if (!kReasons.contains(reason)) co_return Reply::detail(400, QStringLiteral("That is not a report reason."));
    const DocumentSnapshot avatar = co_await db(ctx).collection(QStringLiteral("avatars")).doc(avatarId).get();
    if (!avatar.exists()) co_return Reply::detail(404, QStringLiteral("There is no such avatar."));
    CloudMap doc;
    doc.insert(QStringLiteral("avatarId"), avatarId);
    doc.insert(QStringLiteral("reportedUserId"), ownerOf(avatar.data()));
    doc.insert(QStringLiteral("reporterId"), r.uid);
    doc.insert(QStringLiteral("reason"), reason);
    doc.insert(QStringLiteral("status"), QStringLiteral("open"));
    doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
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
    co_return Reply::json({{"verified", Json::array()}});
}

} // namespace feed_routes

void FeedEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace feed_routes;
    ServerContext *ctx = &context;
    routes.add("GET", "/api/v1/feed/timeline/home", Access::Person, [ctx](Request r) { return timeline(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/feed/posts/{id}/like", Access::Person, [ctx](Request r) { return like(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/feed/posts/{id}/comment", Access::Person, [ctx](Request r) { return comment(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/feed/posts/{id}/share", Access::Person, [ctx](Request r) { return share(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/feed/posts/{id}/hide", Access::Person, [ctx](Request r) { return report(ctx, std::move(r)); });
    routes.add("DELETE", "/api/v1/feed/posts/{id}", Access::Person, [ctx](Request r) { return remove(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/blocks", Access::Person, [ctx](Request r) { return block(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/feed/impressions", Access::Person, [ctx](Request r) { return impressions(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/blocks/report", Access::Person, [ctx](Request r) { return reportProfile(ctx, std::move(r)); }).jsonBody = true;
    routes.add("POST", "/api/v1/reach/verified", Access::Person, [ctx](Request r) { return verified(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server
