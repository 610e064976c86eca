/*
 * Keeps a person's post lists in the cloud database, as list documents with numbered posts under
 * them and images and videos under each post. Each public call first takes a Scope, the uid and
 * database it works with: reads answer empty without one, writes throw. Stored maps become structs
 * through the fromFirestore() methods, which fill gaps with defaults but refuse wrong types.
 * Adding media runs through a chain per post, shared by all service objects, because the next
 * order index comes from what is already stored. New lists are made by the product server and then
 * read back from the database.
 */
#include "services/posts/post_list_service.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/async/serial_chain.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/time/clock.h"

namespace qh {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::DocumentSnapshot;
using cloud::QuerySnapshot;

namespace {

// The uid is a copy, so a call that waits keeps writing for the person who started it, even if the
// sign-in changes meanwhile. The database pointer is borrowed and not deleted here.
struct Scope {
    QString uid;
    cloud::CloudDb *db;
};

// Empty unless the auth object, a current user and the database are all there. Reads use this
// form; writes go through scopeOrRefuse().
std::optional<Scope> scope() {
    auto *auth = AppCloud::auth();
    auto *db = AppCloud::db();
    if (!auth || !auth->currentUser() || !db) return std::nullopt;
    return Scope{auth->currentUser()->uid, db};
}

Scope scopeOrRefuse() {
    std::optional<Scope> s = scope();
    if (!s) throw PostListNotSignedIn();
    return *s;
}

cloud::CollectionReference lists(const Scope &s) {
    return s.db->collection(QStringLiteral("users/%1/post_lists").arg(s.uid));
}
// The post number in decimal is the document's id, so post 3 is the document "3". saveAllPosts()
// relies on this when it looks up which posts exist.
cloud::DocumentReference postDoc(const Scope &s, const QString &listId, qint64 n) {
    return lists(s).doc(listId).collection(QStringLiteral("posts")).doc(QString::number(n));
}
cloud::CollectionReference media(const Scope &s, const QString &listId, qint64 n, const char *kind) {
    return postDoc(s, listId, n).collection(QString::fromLatin1(kind));
}

// With merge on, a set() leaves stored fields that it does not name as they are, and creates the
// document when there is none.
cloud::SetOptions merged() {
    cloud::SetOptions o;
    o.merge = true;
    return o;
}

CloudValue nowValue() { return CloudValue(platform::now()); }

// A stored null counts as a missing field, so the readers below give both the same default.
const CloudValue *presentField(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && !v->isNull() ? v : nullptr;
}

// Declared noreturn, so integerField() can end in this call without returning a value.
// getPostListsPaginated() catches the error and skips the record; in the other loads it fails the
// whole call.
[[noreturn]] void wrongType(const char *key) {
    throw PostListReadError(QStringLiteral("%1 has the wrong type").arg(QLatin1String(key)).toStdString());
}

// The fallback stands in for a missing or null field only; a stored empty text is returned as it
// is.
QString text(const CloudMap &m, const char *key, const QString &fallback) {
    const CloudValue *v = presentField(m, key);
    if (!v) return fallback;
    if (v->type() != CloudValue::Type::String) wrongType(key);
    return v->toString();
}

std::optional<QString> optionalText(const CloudMap &m, const char *key) {
    const CloudValue *v = presentField(m, key);
    if (!v) return std::nullopt;
    if (v->type() != CloudValue::Type::String) wrongType(key);
    return v->toString();
}

// Missing or null gives 0. A double is taken when it has no fraction: 3.0 gives 3, while 3.5 is
// refused as a wrong type.
qint64 integerField(const CloudMap &m, const char *key) {
    const CloudValue *v = presentField(m, key);
    if (!v) return 0;
    if (v->type() == CloudValue::Type::Integer) return v->toInt();
    if (v->type() == CloudValue::Type::Double) {
        const double d = v->toDouble();
        if (d == double(qint64(d))) return qint64(d);
    }
    wrongType(key);
}

// A stored timestamp, or an ISO-8601 text; anything else is now.
QDateTime parseDate(const CloudMap &m, const char *key) {
    const CloudValue *v = presentField(m, key);
    if (v && v->type() == CloudValue::Type::Timestamp) return v->toTimestamp().toDateTime().toLocalTime();
    if (v && v->type() == CloudValue::Type::String) {
        const QDateTime parsed = QDateTime::fromString(v->toString(), Qt::ISODateWithMs);
        if (parsed.isValid()) return parsed.toLocalTime();
    }
    // A missing or unreadable date does not fail the record as a wrong type does elsewhere. The
    // value then depends on when it was read, so two reads of the same document can differ.
    return platform::now().toDateTime().toLocalTime();
}

// Adds to one post wait for each other, so the highest stored index is read after the last add.
platform::SerialChain &chainFor(const QString &key) {
    // The chains are held by pointer, so the reference returned stays good when the hash grows and
    // moves its entries. Entries are not removed.
    static QHash<QString, std::shared_ptr<platform::SerialChain>> chains;
    auto &chain = chains[key];
    if (!chain) chain = std::make_shared<platform::SerialChain>();
    return *chain;
}

// One more than the highest stored index, not the number of documents: 0, 1 and 4 give 5, so a gap
// left by a removed item is not filled again. With nothing stored it is 0. Items without a numeric
// index are passed over.
qint64 nextOrderIndex(const QuerySnapshot &stored) {
    qint64 next = 0;
    for (const DocumentSnapshot &doc : stored.docs()) {
        const CloudValue *v = doc.data().find(QStringLiteral("order_index"));
        if (v && v->isNumber()) next = std::max<qint64>(next, v->toInt() + 1);
    }
    return next;
}

// Media need their post document, or deleting the list would not find them.
void ensurePost(cloud::WriteBatch &batch, const cloud::DocumentReference &post, const DocumentSnapshot &stored, qint64 n) {
    // An existing post is left alone; writing the defaults over it would blank its text.
    if (stored.exists()) return;
    const CloudValue now = nowValue();
    batch.set(post, CloudMap{{"post_number", n}, {"post_text", ""}, {"image_description", nullptr},
                             {"status", "draft"}, {"created_at", now}, {"updated_at", now}},
              merged());
}

// Maps are built outside coroutines: g++ 12 destroys a braced list in a coroutine frame twice.
CloudMap imageDoc(const QString &url, const QString &sourceType) {
    return CloudMap{{"url", url}, {"source_type", sourceType}};
}

// Without a thumbnail the field is left out rather than stored as null; optionalText() reads both
// as none.
CloudMap videoDoc(const QString &url, const std::optional<QString> &thumbnailUrl) {
    CloudMap m{{"url", url}};
    if (thumbnailUrl) m.insert(QStringLiteral("thumbnail_url"), *thumbnailUrl);
    return m;
}

// No title is written as null, which replaces a stored title; the list then reads back as
// "Untitled Post".
CloudMap listHead(const std::optional<QString> &title, qint64 totalPosts) {
    return CloudMap{{"title", title ? CloudValue(*title) : CloudValue(nullptr)},
                    {"total_posts", totalPosts},
                    {"updated_at", nowValue()}};
}

CloudMap postFields(qint64 n, const PostSaveEntry &p, bool isNew) {
    const CloudValue now = nowValue();
    CloudMap doc{{"post_number", n},
                 {"post_text", p.text},
                 {"image_description", p.imageDescription ? CloudValue(*p.imageDescription) : CloudValue(nullptr)},
                 {"status", "draft"},
                 {"updated_at", now}};
    // Left out for a stored post, so that the merging write keeps its first creation time.
    if (isNew) doc.insert(QStringLiteral("created_at"), now);
    return doc;
}

// Runs as one step of a post's chain: it reads the post and its media, then writes the new item
// behind them. `kind` is kept as a bare pointer across the waits, so callers must pass a text that
// outlives the task, as the literals here do.
QCoro::Task<QString> addMedia(Scope s, QString listId, qint64 n, const char *kind, CloudMap doc) {
    const cloud::DocumentReference post = postDoc(s, listId, n);
    auto readingPost = post.get();
    const DocumentSnapshot storedPost = co_await std::move(readingPost);
    auto reading = media(s, listId, n, kind).get();
    const QuerySnapshot stored = co_await std::move(reading);
    // Must be read inside the chained step. Two adds that both read a highest index of 4 would
    // both store 5.
    doc.insert(QStringLiteral("order_index"), nextOrderIndex(stored));
    doc.insert(QStringLiteral("created_at"), nowValue());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    cloud::WriteBatch batch = s.db->batch();
    // The post and its first item go into the same batch, so neither is stored without the other.
    ensurePost(batch, post, storedPost, n);
    batch.set(media(s, listId, n, kind).doc(id), std::move(doc));
    co_await batch.commit();
    co_return id;
}

// A post's pictures or videos, in their order; none without a signed-in person.
template <class Item> QCoro::Task<std::vector<Item>> mediaInOrder(QString listId, qint64 n, const char *kind) {
    std::vector<Item> out;
    const std::optional<Scope> s = scope();
    if (!s) co_return out;
    auto reading = media(*s, listId, n, kind).orderBy("order_index").get();
    const QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.docs()) out.push_back(Item::fromFirestore(doc.id(), doc.data()));
    co_return out;
}

} // namespace

// The id is not in the map, as it is the document's own name; fromFirestore() takes it as a
// separate argument.
CloudMap PostImage::toMap() const {
    return CloudMap{{"url", url}, {"source_type", sourceType}, {"order_index", orderIndex},
                    {"created_at", platform::Timestamp::fromDateTime(createdAt)}};
}

// An image stored without a source type counts as "ai_generated", and one without an index as 0.
PostImage PostImage::fromFirestore(const QString &id, const CloudMap &data) {
    PostImage i;
    i.id = id;
    i.url = text(data, "url", QString());
    i.sourceType = text(data, "source_type", QStringLiteral("ai_generated"));
    i.orderIndex = integerField(data, "order_index");
    i.createdAt = parseDate(data, "created_at");
    return i;
}

CloudMap PostVideo::toMap() const {
    CloudMap m{{"url", url}};
    if (thumbnailUrl) m.insert(QStringLiteral("thumbnail_url"), *thumbnailUrl);
    m.insert(QStringLiteral("order_index"), orderIndex);
    m.insert(QStringLiteral("created_at"), platform::Timestamp::fromDateTime(createdAt));
    return m;
}

PostVideo PostVideo::fromFirestore(const QString &id, const CloudMap &data) {
    PostVideo v;
    v.id = id;
    v.url = text(data, "url", QString());
    v.thumbnailUrl = optionalText(data, "thumbnail_url");
    v.orderIndex = integerField(data, "order_index");
    v.createdAt = parseDate(data, "created_at");
    return v;
}

PostMetadata PostMetadata::fromFirestore(const CloudMap &data) {
    PostMetadata p;
    p.postNumber = integerField(data, "post_number");
    p.postText = text(data, "post_text", QString());
    p.imageDescription = optionalText(data, "image_description");
    p.status = text(data, "status", QStringLiteral("draft"));
    p.createdAt = parseDate(data, "created_at");
    p.updatedAt = parseDate(data, "updated_at");
    return p;
}

PostListMetadata PostListMetadata::fromFirestore(const QString &id, const CloudMap &data) {
    PostListMetadata l;
    // The document's id stands in when the record does not carry its own.
    l.postListId = text(data, "post_list_id", id);
    l.title = text(data, "title", QStringLiteral("Untitled Post"));
    l.avatarId = optionalText(data, "avatar_id");
    l.createdAt = parseDate(data, "created_at");
    l.updatedAt = parseDate(data, "updated_at");
    l.totalPosts = integerField(data, "total_posts");
    l.status = text(data, "status", QStringLiteral("active"));
    l.sourceEntryId = optionalText(data, "source_entry_id");
    l.sourceEntryText = optionalText(data, "source_entry_text");
    l.sourceAnalysisText = optionalText(data, "source_analysis_text");
    l.thumbnailUrl = optionalText(data, "thumbnail_url");
    return l;
}

// Posts come by rising number. One post with a field of the wrong type makes the whole load throw
// PostListReadError, so a caller does not get a thread with a silent gap.
QCoro::Task<std::vector<PostMetadata>> PostListService::loadPosts(QString postListId) {
    std::vector<PostMetadata> out;
    const std::optional<Scope> s = scope();
    if (!s) co_return out;
    auto reading = lists(*s).doc(postListId).collection(QStringLiteral("posts")).orderBy("post_number").get();
    const QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.docs()) out.push_back(PostMetadata::fromFirestore(doc.data()));
    co_return out;
}

// Not a coroutine itself: it hands on the task of mediaInOrder(), which holds its own copies of
// the id and number.
QCoro::Task<std::vector<PostImage>> PostListService::loadPostImages(QString postListId, qint64 postNumber) {
    return mediaInOrder<PostImage>(postListId, postNumber, "images");
}

QCoro::Task<std::vector<PostVideo>> PostListService::loadPostVideos(QString postListId, qint64 postNumber) {
    return mediaInOrder<PostVideo>(postListId, postNumber, "videos");
}

QCoro::Task<QString> PostListService::addPostImage(QString postListId, qint64 postNumber, QString url,
                                                   QString sourceType) {
    const Scope s = scopeOrRefuse();
    CloudMap doc = imageDoc(url, sourceType);
    // The key leaves out the kind, so images and videos of one post share a chain. Both may have
    // to create the post document.
    const QString key = s.uid + '/' + postListId + '/' + QString::number(postNumber);
    // Named first: g++ 12 destroys a temporary argument of an awaited call twice.
    auto job = [s, postListId, postNumber, doc]() { return addMedia(s, postListId, postNumber, "images", doc); };
    auto adding = chainFor(key).run(std::move(job));
    const QString id = co_await std::move(adding);
    co_return id;
}

QCoro::Task<QString> PostListService::addPostVideo(QString postListId, qint64 postNumber, QString url,
                                                   std::optional<QString> thumbnailUrl) {
    const Scope s = scopeOrRefuse();
    CloudMap doc = videoDoc(url, thumbnailUrl);
    // The same key as in addPostImage(), so a video waits for an image being added to the same
    // post.
    const QString key = s.uid + '/' + postListId + '/' + QString::number(postNumber);
    // Named first: g++ 12 destroys a temporary argument of an awaited call twice.
    auto job = [s, postListId, postNumber, doc]() { return addMedia(s, postListId, postNumber, "videos", doc); };
    auto adding = chainFor(key).run(std::move(job));
    const QString id = co_await std::move(adding);
    co_return id;
}

// The other images keep their indexes, and the post document stays even when its last image goes.
QCoro::Task<> PostListService::removePostImage(QString postListId, qint64 postNumber, QString imageId) {
    const Scope s = scopeOrRefuse();
    co_await media(s, postListId, postNumber, "images").doc(imageId).remove();
}

QCoro::Task<> PostListService::removePostVideo(QString postListId, qint64 postNumber, QString videoId) {
    const Scope s = scopeOrRefuse();
    co_await media(s, postListId, postNumber, "videos").doc(videoId).remove();
}

// Reads which posts exist, then writes the list head and posts 1 to n in one batch. Each saved
// post gets the status "draft" again, whatever it had before.
QCoro::Task<> PostListService::saveAllPosts(QString postListId, std::vector<PostSaveEntry> posts,
                                            std::optional<QString> title) {
    const Scope s = scopeOrRefuse();
    auto reading = lists(s).doc(postListId).collection(QStringLiteral("posts")).get();
    const QuerySnapshot stored = co_await std::move(reading);
    // A save only adds and overwrites: posts above the thread's length stay stored with their
    // media (a thread that loaded only in part must not delete the rest).
    QSet<QString> existing;
    const qint64 n = qint64(posts.size());
    for (const DocumentSnapshot &doc : stored.docs()) existing.insert(doc.id());

    cloud::WriteBatch batch = s.db->batch();
    // An update, unlike a merging set, fails when the document does not exist. As it is in the
    // batch, no posts are then written under a deleted list.
    batch.update(lists(s).doc(postListId), listHead(title, n));
    // Post numbers start at 1 and the vector at 0, so post 1 comes from posts[0]. With documents
    // "1" and "2" stored and three entries, only post 3 gets a creation time.
    for (qint64 i = 1; i <= n; ++i)
        batch.set(postDoc(s, postListId, i), postFields(i, posts[std::size_t(i - 1)], !existing.contains(QString::number(i))),
                  merged());
    co_await batch.commit();
}

QCoro::Task<PostListPage> PostListService::getPostListsPaginated(std::optional<QString> avatarId,
                                                                 std::optional<DocumentSnapshot> cursor) {
    PostListPage page;
    const std::optional<Scope> s = scope();
    if (!s) co_return page;
    cloud::Query q = lists(*s).orderBy("updated_at", cloud::Direction::Descending);
    // The cursor is the `lastDoc` of the page before; without one the newest lists come first.
    if (cursor) q = q.startAfter(*cursor);
    auto reading = q.limit(PageSize).get();
    const QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.docs()) {
        try {
            PostListMetadata l = PostListMetadata::fromFirestore(doc.id(), doc.data());
            // The filter runs after the page is fetched, so a page can hold fewer than ten items,
            // or none, while more follow. Callers should go by `hasMore`, not by the item count.
            if (avatarId && l.avatarId != avatarId) continue;
            page.items << std::move(l);
        } catch (const PostListReadError &) {
        }
    }
    // Sorts again by the dates as parsed, since an unreadable one now counts as the present time.
    // Equal dates keep the database's order.
    std::stable_sort(page.items.begin(), page.items.end(),
                     [](const PostListMetadata &a, const PostListMetadata &b) { return a.updatedAt > b.updatedAt; });
    // Taken from the fetched documents, not the kept items, so paging moves on even when a whole
    // page was filtered out.
    if (!snap.docs().empty()) page.lastDoc = snap.docs().back();
    // A full page is taken to mean more: with exactly ten lists left this is true, and the next
    // page comes back empty.
    page.hasMore = snap.size() == PageSize;
    co_return page;
}

// Works from the leaves up, since removing a document in Firestore does not remove the collections
// under it. The removals are separate writes; if one fails, those before it stay done.
QCoro::Task<> PostListService::deletePostList(QString postListId) {
    const Scope s = scopeOrRefuse();
    auto reading = lists(s).doc(postListId).collection(QStringLiteral("posts")).get();
    const QuerySnapshot posts = co_await std::move(reading);
    for (const DocumentSnapshot &post : posts.docs()) {
        for (const char *kind : {"images", "videos"}) {
            auto listing = post.reference().collection(QString::fromLatin1(kind)).get();
            const QuerySnapshot items = co_await std::move(listing);
            for (const DocumentSnapshot &item : items.docs()) co_await item.reference().remove();
        }
        // The post goes after its media, which are found only through it. A call that broke off
        // here can be repeated.
        co_await post.reference().remove();
    }
    // Last of all, so a list whose deletion broke off can still be found and deleted again.
    co_await lists(s).doc(postListId).remove();
}

QCoro::Task<PostListMetadata> PostListService::createPostList(QString title, std::optional<QString> avatarId) {
    // Refuses before the server is asked, so no request goes out while signed out.
    const Scope s = scopeOrRefuse();
    Json body{{"title", title.toStdString()}};
    body["avatar_id"] = avatarId ? Json(avatarId->toStdString()) : Json();
    auto asking = ApiClient::post(QStringLiteral("/api/v1/post-lists"), body);
    const ApiClient::Response answer = co_await std::move(asking);
    const Json parsed = parseJson(answer.body);
    const QString id = json::string(parsed, "post_list_id");
    // Both the status 201 and an id are needed. A 409 with the detail "Too many" gives "Could not
    // make a post list (409): Too many"; without a detail the text ends after the bracket.
    if (answer.status != 201 || id.isEmpty()) {
        const QString detail = json::string(parsed, "detail");
        throw std::runtime_error(QStringLiteral("Could not make a post list (%1)%2")
                                     .arg(answer.status)
                                     .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)
                                     .toStdString());
    }
    // Read back as stored, so the creator holds the server's title.
    auto reading = lists(s).doc(id).get();
    const DocumentSnapshot stored = co_await std::move(reading);
    if (!stored.exists()) throw std::runtime_error("The new post list is not stored");
    PostListMetadata made = PostListMetadata::fromFirestore(stored.id(), stored.data());
    co_return made;
}

} // namespace qh
