/*
 * Streams, adds, deletes and likes the comments kept in a "comments" collection under an item of a
 * shared collection. A snapshot passes through _commentsWithCurrentAuthors, which drops hidden
 * authors and refreshes names from the avatars, then through LoopComment::fromData to the
 * listeners. Adding and deleting finish their checks before one batch commits the comment together
 * with its counters, while a like runs in a transaction. New comments on quarn_feed_posts go
 * through the HTTP API instead. Live threads are shared through _sharedThreads, one stream for
 * each viewer and item.
 */
#include "services/posts/comments_service.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSet>
#include <cmath>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "base/streams/shared_stream.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_privacy.h"
#include "services/reach/block_service.h"

namespace qh {

namespace {

using platform::cloud::CloudException;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

void commentsLog(const QString &line) { qDebug().noquote() << QStringLiteral("[CommentsService] ") + line; }

std::optional<QString> currentUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// Only a string counts, so a null, a number or a missing key moves on to the fallback. An empty
// string does count: creatorId "" beside userId "u1" gives "", not "u1".
std::optional<QString> optionalText(const Json &data, const char *key, const char *fallback = nullptr) {
    for (const char *k : {key, fallback}) {
        if (!k) continue;
        const Json *v = json::member(data, k);
        if (v && v->is_string()) return json::string(v);
    }
    return std::nullopt;
}

// The item and comment ids come with the item: each names one document.
void checkIds(const QString &collection, std::initializer_list<QString> ids) {
    // Both checks must pass before the names are joined into a document path. checkId returns an
    // empty text for an id that can be used, so a non-empty answer is what throws here.
    if (!CommentsService::knownCollection(collection)) throw std::runtime_error("Comments are not offered on this item");
    for (const QString &id : ids)
        if (!platform::cloud::detail::ResourcePath::checkId(id).isEmpty()) throw std::runtime_error("That is not an item of ours");
}

QString itemPath(const QString &collection, const QString &itemId) { return collection + u'/' + itemId; }

} // namespace

// ---- one comment ----

QStringList LoopComment::_parseLikes(const Json *value) {
    // Anything but an array gives an empty list; a plain number under "likes" is picked up by
    // _parseLikesCount instead. Nulls and empty ids are skipped, so ["a", null, ""] gives just
    // "a".
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json &v : *value) {
        if (v.is_null()) continue;
        const QString id = json::scalarText(&v);
        if (!id.isEmpty()) out << id;
    }
    return out;
}

// A stored count wins over the list: likesCount, then likeCount, then a number held in "likes"
// itself, and only then the length of the parsed list. A likesCount of 3.9 gives 3, and likes
// ["a", "b"] with no count gives 2.
int LoopComment::_parseLikesCount(const Json &data, const QStringList &likes) {
    for (const char *key : {"likesCount", "likeCount"})
        if (const Json *v = json::member(data, key); v && v->is_number()) return int(std::trunc(v->get<double>()));
    if (const Json *v = json::member(data, "likes"); v && v->is_number()) return int(std::trunc(v->get<double>()));
    return int(likes.size());
}

// A time comes back whatever the stored shape. A missing or unreadable value gives the present
// moment, so a comment whose time is not known yet shows as just written.
platform::Timestamp LoopComment::_parseCreatedAt(const Json *value) {
    const platform::Timestamp now = platform::now();
    if (!value) return now;
    if (value->is_number()) {
        // The size of a bare number tells its unit: up to 9,999,999,999 it is seconds, above that
        // milliseconds. So 1,700,000,000 is multiplied to 1,700,000,000,000, and a value already
        // of that size is used as it is.
        const double n = value->get<double>();
        return platform::Timestamp::fromMillis(std::llround(n <= 9'999'999'999.0 ? n * 1000.0 : n));
    }
    if (value->is_string()) return platform::text::parseIso(json::string(value)).value_or(now);
    if (value->is_object()) {
        // The key names the unit for an object: microseconds under "__timestamp", then
        // milliseconds, then seconds. The first key holding a number decides.
        if (const Json *us = json::member(*value, "__timestamp"); us && us->is_number()) return platform::Timestamp::fromMicros(us->get<std::int64_t>());
        for (const char *key : {"milliseconds", "millisecondsSinceEpoch"})
            if (const Json *v = json::member(*value, key); v && v->is_number()) return platform::Timestamp::fromMillis(std::llround(v->get<double>()));
        // Fractions survive the conversion to milliseconds: 1700000000.5 seconds becomes
        // 1700000000500. A separate nanoseconds field would not be read.
        for (const char *key : {"seconds", "_seconds"})
            if (const Json *v = json::member(*value, key); v && v->is_number()) return platform::Timestamp::fromMillis(std::llround(v->get<double>() * 1000.0));
    }
    return now;
}

// Missing or oddly typed fields fall back instead of failing: the name to "Anonymous", the author
// and text to empty, the other texts to unset. The likes have to be parsed before the count, which
// may need the list's length.
LoopComment LoopComment::fromData(const QString &id, const Json &data) {
    LoopComment c;
    c.id = id;
    c.creatorId = optionalText(data, "creatorId", "userId").value_or(QString());
    c.creatorName = optionalText(data, "creatorName").value_or(QStringLiteral("Anonymous"));
    c.creatorAvatarUrl = optionalText(data, "creatorAvatarUrl");
    c.creatorAvatarId = optionalText(data, "creatorAvatarId", "avatarId");
    c.creatorAvatarName = optionalText(data, "creatorAvatarName", "avatarName");
    c.text = optionalText(data, "text", "comment").value_or(QString());
    c.likes = _parseLikes(json::member(data, "likes"));
    c.likesCount = _parseLikesCount(data, c.likes);
    c.createdAt = _parseCreatedAt(json::member(data, "createdAt"));
    c.parentCommentId = optionalText(data, "parentCommentId");
    if (const Json *v = json::member(data, "replyCount"); v && v->is_number()) c.replyCount = int(std::trunc(v->get<double>()));
    return c;
}

// The id is left out because it is the document's own name. Unset values are written as explicit
// nulls, and createdAt is a null placeholder that addComment replaces with the server's time
// before writing.
Json LoopComment::toMap() const {
    const auto orNull = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); };
    Json likesJson = Json::array();
    for (const QString &l : likes) likesJson.push_back(l.toStdString());
    return Json{{"creatorId", creatorId.toStdString()},     {"creatorName", creatorName.toStdString()},
                {"creatorAvatarUrl", orNull(creatorAvatarUrl)}, {"creatorAvatarId", orNull(creatorAvatarId)},
                {"creatorAvatarName", orNull(creatorAvatarName)}, {"text", text.toStdString()},
                {"createdAt", nullptr},                          {"likesCount", likesCount},
                {"likes", likesJson},                            {"parentCommentId", orNull(parentCommentId)},
                {"replyCount", replyCount}};
}

// ---- the service ----

CommentsService &CommentsService::instance() { return platform::processInstance<CommentsService>(); }

// The block service is asked on each call, not once here, so the next snapshot is filtered by the
// block list as it stands then.
CommentsService::CommentsService()
    : isHidden([](const QString &userId) { return BlockService::instance().blockedUserIds().contains(userId); }) {}

CommentsService::~CommentsService() = default;

bool CommentsService::knownCollection(const QString &collection) {
    // Any shared collection's items take comments; the name must be one plain segment, and the
    // people's own tree is never a shared item.
    return !collection.isEmpty() && platform::cloud::detail::ResourcePath::checkId(collection).isEmpty() &&
           collection != QLatin1String("users");
}

// Adding and deleting both take the field name from here, which keeps them moving the same
// counter. "videos" gives commentCount, while a collection not named here, such as "recipes",
// gives commentsCount.
QString CommentsService::counterField(const QString &collection) {
    return collection == QLatin1String("videos") || collection == QLatin1String("music") ||
                   collection == QLatin1String("quarn_feed_posts")
               ? QStringLiteral("commentCount")
               : QStringLiteral("commentsCount");
}

// Picks out the server's own words for the person to read. A 429 with {"detail": " Slow down "}
// gives "Slow down"; another status, a body that is not a JSON object, or a detail that is blank
// or not a string gives none, and the caller then reports a plain failure.
std::optional<QString> CommentsService::refusalFrom(int status, const QByteArray &body) {
    if (status != 403 && status != 429) return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends as no refusal.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    const Json *detail = parsed.is_object() ? json::member(parsed, "detail") : nullptr;
    if (!detail || !detail->is_string()) return std::nullopt;
    const QString text = json::string(detail).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Works in three passes: drop the comments of hidden authors and collect the avatar ids, read
// those avatars, then rebuild the comments from them. Ids are collected once each, so ten comments
// by two avatars cost two reads. The comments that stay keep the order they came in.
QCoro::Task<CommentsService::Comments> CommentsService::_commentsWithCurrentAuthors(QList<std::pair<QString, Json>> docs,
                                                                                   QString viewerId) {
    QList<std::pair<QString, Json>> kept;
    QStringList avatarIds;
    for (const auto &doc : docs) {
        const QString author = optionalText(doc.second, "userId", "creatorId").value_or(QString());
        // A comment without an author id cannot be matched to a blocked person and is kept. An
        // unset isHidden hides nobody.
        if (!author.isEmpty() && isHidden && isHidden(author)) continue;
        kept << doc;
        const QString avatar = optionalText(doc.second, "creatorAvatarId", "avatarId").value_or(QString());
        if (!avatar.isEmpty() && !avatarIds.contains(avatar)) avatarIds << avatar;
    }
    QHash<QString, Json> avatars;
    QHash<QString, QString> owners;
    QSet<QString> hiddenAvatars;
    auto *db = AppCloud::db();
    if (db && !avatarIds.isEmpty()) {
        // All reads are in flight before the first is awaited.
        std::vector<QCoro::Task<platform::cloud::DocumentSnapshot>> reads;
        // One task is pushed for each id, even an unusable one, whose task does nothing but throw.
        // That keeps reads[i] the read of avatarIds[i] in the loop below.
        for (const QString &id : avatarIds)
            if (platform::cloud::detail::ResourcePath::checkId(id).isEmpty()) reads.push_back(db->doc(QStringLiteral("avatars/") + id).get());
            else reads.push_back([]() -> QCoro::Task<platform::cloud::DocumentSnapshot> { throw std::runtime_error("bad avatar id"); }());
        for (qsizetype i = 0; i < avatarIds.size(); ++i) {
            // The try sits inside the loop so that one failed read does not cost the other avatars
            // their names.
            try {
                const platform::cloud::DocumentSnapshot snap = co_await std::move(reads[std::size_t(i)]);
                // An avatar that no longer exists is neither hidden nor refreshed: its comments go
                // out with the name and picture stored on them.
                if (!snap.exists()) continue;
                if (AvatarPrivacy::privateProfileHiddenFrom(&snap.data(), viewerId)) hiddenAvatars.insert(avatarIds[i]);
                else {
                    avatars.insert(avatarIds[i], platform::cloud::toJson(snap.data()));
                    owners.insert(avatarIds[i], AvatarPrivacy::avatarOwnerOf(&snap.data()));
                }
            } catch (...) {
                // A refused read is taken to mean a private avatar, so its comments are hidden.
                // After another kind of failure they stay, with their stored names.
                if (AvatarPrivacy::isPermissionDenied(std::current_exception())) hiddenAvatars.insert(avatarIds[i]);
            }
        }
    }
    Comments out;
    for (const auto &[id, data] : kept) {
        const QString avatarId = optionalText(data, "creatorAvatarId", "avatarId").value_or(QString());
        if (hiddenAvatars.contains(avatarId)) continue;
        // The changes go into a copy for display; nothing is written back to the stored comment.
        Json current = data;
        if (const auto found = avatars.constFind(avatarId); found != avatars.constEnd()) {
            // Another person's avatar on a comment is a forgery: shown as nobody's.
            if (owners.value(avatarId) != optionalText(data, "creatorId", "userId").value_or(QString())) {
                for (const char *key : {"creatorAvatarId", "avatarId", "creatorAvatarUrl", "creatorAvatarName", "avatarName"}) current.erase(key);
                current["creatorName"] = "Anonymous";
            } else if (const Json *name = json::member(*found, "name"); name && name->is_string()) {
                current["creatorName"] = *name;
                current["creatorAvatarName"] = *name;
                // Name and picture are replaced together. When the avatar has no picture now, the
                // comment's old one is cleared, so a new name does not appear beside an outdated
                // image.
                const Json *image = json::member(*found, "imageUrl");
                current["creatorAvatarUrl"] = image && image->is_string() ? *image : Json(nullptr);
            }
        }
        out << LoopComment::fromData(id, current);
    }
    co_return out;
}

// Listeners with the same viewer and item share one SharedStream; the first call creates it and
// later calls only join. An unusable collection or item id is not an error here: it gives an empty
// list.
platform::Subscription CommentsService::getComments(const QString &collection, const QString &itemId,
                                                    std::function<void(const Comments &)> onData,
                                                    std::function<void(std::exception_ptr)> onError) {
    const QString viewer = currentUid().value_or(QString());
    const bool usable = knownCollection(collection) && platform::cloud::detail::ResourcePath::checkId(itemId).isEmpty();
    // The viewer is part of the key: who is hidden depends on who looks.
    const QString key = viewer + u'|' + collection + u'/' + itemId + u'/';
    // This is a reference into the map, so assigning to it below is what stores the new stream for
    // the next caller. The key looks like "u1|videos/v9/", with nothing before the bar when no one
    // is signed in.
    std::shared_ptr<SharedStream<Comments>> &thread = _sharedThreads[key];
    if (!thread) {
        const QString path = itemPath(collection, itemId) + QStringLiteral("/comments");
        thread = std::make_shared<SharedStream<Comments>>([this, usable, path, viewer](StreamSink<Comments> sink) -> platform::Subscription {
            auto *db = AppCloud::db();
            if (!usable || !db) {
                // The empty list is sent from a zero-length timer, so the listener hears of it
                // after this function has returned a subscription, as it would with a real query.
                platform::Clock::current().singleShot(platform::Micros(0), [sink] {
                    if (sink.data) sink.data(Comments());
                });
                return {};
            }
            // Counts the snapshots of this one subscription. It is held by a shared pointer
            // because the callback and the reads it starts all need the same number, and a read
            // may finish after the callback has returned.
            auto generation = std::make_shared<std::uint64_t>(0);
            // Ascending order with limitToLast gives the newest ThreadLimit comments, oldest
            // first. A plain limit would keep the oldest ones instead.
            return db->collection(path).orderBy("createdAt").limitToLast(ThreadLimit).onSnapshot(
                [this, sink, generation, viewer](const platform::cloud::QuerySnapshot &snap) {
                    QList<std::pair<QString, Json>> docs;
                    for (const auto &doc : snap.docs()) docs << std::pair(doc.id(), platform::cloud::toJson(doc.data()));
                    const std::uint64_t mine = ++*generation;
                    // The lambda captures nothing and takes all it needs as parameters. Parameters
                    // are copied into the coroutine's frame, while captures would be lost with the
                    // lambda when the callback returns, before the avatar reads are done. As an
                    // example of overtaking: read 1 started with at = 1, snapshot 2 raised the
                    // counter to 2, so read 1 finds 2 and drops its result.
                    auto deliver = [](CommentsService *self, QList<std::pair<QString, Json>> d, QString v, StreamSink<Comments> s,
                                      std::shared_ptr<std::uint64_t> gen, std::uint64_t at) -> QCoro::Task<> {
                        QCoro::Task<Comments> reading = self->_commentsWithCurrentAuthors(std::move(d), std::move(v));
                        const Comments comments = co_await std::move(reading);
                        // A later snapshot overtakes this one.
                        if (*gen == at && s.data) s.data(comments);
                    };
                    platform::fireAndForget(deliver(this, std::move(docs), viewer, sink, generation, mine),
                                            QStringLiteral("[CommentsService]"));
                },
                [sink](const CloudException &e) {
                    if (sink.error) sink.error(std::make_exception_ptr(e));
                });
        });
    }
    return thread->listen(std::move(onData), std::move(onError));
}

// Arguments are taken by value because the coroutine can outlive the caller's strings. A feed
// post's comment goes to the server's API, and its errors pass through unchanged. For other
// collections the item, avatar, parent and mirror post are all read before the single commit, so a
// failed check leaves nothing written. Returns the new comment's id.
QCoro::Task<QString> CommentsService::addComment(QString collection, std::optional<QString> avatarId,
                                                 std::optional<QString> avatarName, std::optional<QString> avatarPicture,
                                                 QString authorName, std::optional<QString> parentCommentId, QString itemId,
                                                 QString text, QString mirrorPostId) {
    if (collection == QLatin1String("quarn_feed_posts")) {
        QCoro::Task<QString> adding = _addFeedPostComment(avatarId.value_or(QString()), avatarName.value_or(authorName),
                                                          parentCommentId, itemId, text);
        QString id = co_await std::move(adding);
        co_return id;
    }
    Q_UNUSED(avatarPicture)  // the picture is the stored avatar's, as the server checks it
    if (text.size() > platform::cloud::kCommentTextMax) throw CommentRefused(tooLong());
    const bool reply = parentCommentId && !parentCommentId->isEmpty();
    QString id;
    auto *db = AppCloud::db();
    // A std::exception from here on is rethrown as "Failed to add comment: …". The length check
    // stands before the try so that CommentRefused reaches the caller with its own type and text.
    try {
        const std::optional<QString> uid = currentUid();
        if (!uid || !db) throw std::runtime_error("User not authenticated");
        checkIds(collection, {itemId});
        if (reply) checkIds(collection, {*parentCommentId});
        const platform::cloud::DocumentReference itemRef = db->doc(itemPath(collection, itemId));
        QCoro::Task<platform::cloud::DocumentSnapshot> reading = itemRef.get();
        const platform::cloud::DocumentSnapshot item = co_await std::move(reading);
        if (!item.exists()) throw std::runtime_error("That item is no longer there");
        // The name and picture are the avatar's as stored, which is what the server vouches
        // for; an avatar that is not the person's own is not shown at all.
        QCoro::Task<std::optional<CloudMap>> finding = _ownAvatar(*uid, avatarId.value_or(QString()));
        const std::optional<CloudMap> avatar = co_await std::move(finding);
        LoopComment c;
        c.creatorId = *uid;
        const QString avatarsName = avatar ? avatar->value(QStringLiteral("name")).toString() : QString();
        // Covers both having no usable avatar and having one without a name. The user document is
        // read only in these cases.
        if (avatarsName.isEmpty()) {
            // Without an avatar's name, the name is the one the person's own record gives (the
            // one the server lets a comment carry), or "Anonymous".
            QCoro::Task<platform::cloud::DocumentSnapshot> own = db->doc(QStringLiteral("users/") + *uid).get();
            const platform::cloud::DocumentSnapshot person = co_await std::move(own);
            const QString known = person.exists() ? platform::cloud::displayNameOf(person.data()) : QString();
            c.creatorName = known.isEmpty() ? QString::fromLatin1(platform::cloud::kAnonymousName) : known;
        }
        if (avatar) {
            const QString name = avatar->value(QStringLiteral("name")).toString();
            QString image = avatar->value(QStringLiteral("imageUrl")).toString();
            if (image.isEmpty()) image = avatar->value(QStringLiteral("photoUrl")).toString();
            c.creatorAvatarId = avatarId;
            // The caller's avatarName is used only when the stored avatar has no name. In that
            // case creatorName stays the one found in the user document.
            c.creatorAvatarName = name.isEmpty() ? avatarName : std::optional<QString>(name);
            c.creatorAvatarUrl = image.isEmpty() ? std::nullopt : std::optional<QString>(image);
            if (!name.isEmpty()) c.creatorName = name;
        }
        c.text = text;
        c.parentCommentId = parentCommentId;
        CloudMap data = CloudMap::fromJson(c.toMap());
        // Replaces the null left by toMap. The server's clock orders the thread, so a wrong clock
        // on this computer cannot move a comment out of place.
        data.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
        // The comment and the counts it moves are one commit: the server moves a count only
        // beside the comment it counts.
        platform::cloud::WriteBatch batch = db->batch();
        // doc() without a name only makes a reference with a new id; nothing is stored until the
        // commit. That is how the id can be returned without another read.
        const platform::cloud::DocumentReference added =
            db->collection(itemPath(collection, itemId) + QStringLiteral("/comments")).doc();
        batch.set(added, std::move(data));
        batch.update(itemRef, CloudMap{{counterField(collection), CloudValue::increment(std::int64_t(1))}});
        if (reply) {
            const platform::cloud::DocumentReference parent =
                db->doc(itemPath(collection, itemId) + QStringLiteral("/comments/") + *parentCommentId);
            QCoro::Task<platform::cloud::DocumentSnapshot> parentReading = parent.get();
            // Throwing here drops the batch uncommitted, so the comment and the item's count
            // already placed in it are not written either.
            if (!(co_await std::move(parentReading)).exists()) throw std::runtime_error("The comment replied to is no longer there");
            batch.update(parent, CloudMap{{QStringLiteral("replyCount"), CloudValue::increment(std::int64_t(1))}});
        }
        // A third counter may move: that of the feed post made from this item. Without such a post
        // the comment is added just the same.
        QCoro::Task<std::optional<platform::cloud::DocumentReference>> mirroring = _mirrorPost(collection, itemId, mirrorPostId, 1);
        if (const auto post = co_await std::move(mirroring))
            batch.update(*post, CloudMap{{QStringLiteral("commentCount"), CloudValue::increment(std::int64_t(1))}});
        QCoro::Task<> committing = batch.commit();
        co_await std::move(committing);
        id = added.id();
    } catch (const std::exception &e) {
        throw std::runtime_error("Failed to add comment: " + std::string(e.what()));
    }
    co_return id;
}

// The English locale fixes the digit grouping to match the English sentence: a limit of 2000 would
// read "2,000" on every computer.
QString CommentsService::tooLong() {
    return QStringLiteral("Comments can be up to %1 characters. Please shorten it.").arg(QLocale(QLocale::English).toString(platform::cloud::kCommentTextMax));
}

// Looks for the avatar among the published ones first, then among the person's own under their
// user document. No avatar is a normal answer, and addComment then signs with the person's name. A
// failed read throws and stops the comment.
QCoro::Task<std::optional<CloudMap>> CommentsService::_ownAvatar(QString uid, QString avatarId) {
    auto *db = AppCloud::db();
    if (!db || avatarId.isEmpty() || !platform::cloud::detail::ResourcePath::checkId(avatarId).isEmpty()) co_return std::nullopt;
    QCoro::Task<platform::cloud::DocumentSnapshot> reading = db->doc(QStringLiteral("avatars/") + avatarId).get();
    const platform::cloud::DocumentSnapshot published = co_await std::move(reading);
    if (published.exists()) {
        // A published avatar with another owner ends the search: the person's own copy under the
        // same id is not tried.
        if (AvatarPrivacy::avatarOwnerOf(&published.data()) != uid) co_return std::nullopt;
        co_return published.data();
    }
    QCoro::Task<platform::cloud::DocumentSnapshot> own = db->doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)).get();
    const platform::cloud::DocumentSnapshot mine = co_await std::move(own);
    if (mine.exists()) co_return mine.data();
    co_return std::nullopt;
}

// Finds the feed post whose commentCount has to move along with the item's, and leaves the update
// to the caller's batch. Only the sign of step matters here. An item that is itself a feed post
// has no mirror, since its count is already moved as the item's.
QCoro::Task<std::optional<platform::cloud::DocumentReference>> CommentsService::_mirrorPost(QString collection, QString itemId,
                                                                                            QString postId, int step) {
    auto *db = AppCloud::db();
    if (!db || postId.isEmpty() || collection == QLatin1String("quarn_feed_posts") ||
        !platform::cloud::detail::ResourcePath::checkId(postId).isEmpty())
        co_return std::nullopt;
    const platform::cloud::DocumentReference post = db->doc(QStringLiteral("quarn_feed_posts/") + postId);
    QCoro::Task<platform::cloud::DocumentSnapshot> reading = post.get();
    const platform::cloud::DocumentSnapshot stored = co_await std::move(reading);
    if (!stored.exists()) co_return std::nullopt;
    // Only a post made from this item counts its comments; and a count stays at nothing.
    const CloudMap &data = stored.data();
    // The post id comes from the caller, so the post must name this very item as its source.
    // Otherwise a comment on one item would change the count of an unrelated post.
    if (data.value(QStringLiteral("sourceCollection")).toString() != collection || data.value(QStringLiteral("sourceId")).toString() != itemId)
        co_return std::nullopt;
    // With step -1 a count of 1 may still go down to 0, but at 0 no post is returned and nothing
    // is subtracted. A missing count reads as 0.
    if (step < 0 && data.value(QStringLiteral("commentCount")).toInt() <= 0) co_return std::nullopt;
    co_return post;
}

// The server writes the comment and is asked to do so as the signed-in person. A refusal with a
// reason becomes CommentRefused, whose text can be shown; another status becomes a general error
// carrying just the number.
QCoro::Task<QString> CommentsService::_addFeedPostComment(QString avatarId, QString avatarName,
                                                          std::optional<QString> parentCommentId, QString itemId, QString text) {
    const std::optional<QString> uid = currentUid();
    if (!uid) throw std::runtime_error("User not authenticated");
    // The text is trimmed before it is measured, so spaces at the ends do not count against the
    // limit and are not sent.
    const QString words = text.trimmed();
    if (words.size() > platform::cloud::kCommentTextMax) throw CommentRefused(tooLong());
    Json body{{"userId", uid->toStdString()}, {"avatarId", avatarId.toStdString()}, {"avatarName", avatarName.toStdString()},
              {"text", words.toStdString()}};
    if (parentCommentId && !parentCommentId->isEmpty()) body["parentCommentId"] = parentCommentId->toStdString();
    // The id is encoded to stay one path segment: "a/b" becomes "a%2Fb" and cannot add a level to
    // the address.
    const QString path = QStringLiteral("/api/v1/feed/posts/") + platform::cloud::StoragePath::encodeUriComponent(itemId) +
                         QStringLiteral("/comment");
    const ApiClient::Timeout timeout = std::chrono::duration_cast<std::chrono::milliseconds>(FeedCommentTimeout);
    const ApiClient::Headers none;
    QCoro::Task<ApiClient::Response> posting = ApiClient::post(path, std::move(body), none, timeout);
    const ApiClient::Response response = co_await std::move(posting);
    if (response.status == 200 || response.status == 201) {
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        // The comment counts as posted even if the answer cannot be read. The id is then empty, so
        // callers must not take an empty id for a failure.
        co_return answer.is_object() ? json::scalarText(answer, "commentId") : QString();
    }
    if (const std::optional<QString> refusal = refusalFrom(response.status, response.body)) throw CommentRefused(*refusal);
    // Only the status and the size are logged, which keeps the answer's text out of the log.
    commentsLog(QStringLiteral("feed comment answered %1 (%2 bytes)").arg(response.status).arg(response.body.size()));
    throw std::runtime_error(QStringLiteral("Comment failed (%1)").arg(response.status).toStdString());
}

// Reads the comment, the item, the parent and the mirror post, then removes the comment and lowers
// the counts in one commit. A std::exception on the way, including a refused check, is rethrown as
// "Failed to delete comment: …" with nothing written.
QCoro::Task<> CommentsService::deleteComment(QString collection, QString commentId, QString itemId, QString mirrorPostId) {
    auto *db = AppCloud::db();
    try {
        const std::optional<QString> uid = currentUid();
        if (!uid || !db) throw std::runtime_error("User not authenticated");
        checkIds(collection, {itemId, commentId});
        const platform::cloud::DocumentReference ref = db->doc(itemPath(collection, itemId) + QStringLiteral("/comments/") + commentId);
        QCoro::Task<platform::cloud::DocumentSnapshot> reading = ref.get();
        const platform::cloud::DocumentSnapshot comment = co_await std::move(reading);
        if (!comment.exists()) throw std::runtime_error("Comment not found");
        const Json stored = platform::cloud::toJson(comment.data());
        // Ownership is judged by the stored creatorId, not by anything the caller passes in.
        if (json::scalarText(stored, "creatorId") != *uid) throw std::runtime_error("You can only delete your own comments");
        // The comment goes with the counts it moved, in one commit; a count already at nothing
        // stays there.
        platform::cloud::WriteBatch batch = db->batch();
        batch.remove(ref);
        // Adds an update only when the document exists and its count is above zero: 3 becomes 2,
        // while 0 or a missing field is left alone. A missing item or parent therefore does not
        // stop the comment from being deleted.
        const auto countDown = [&](const platform::cloud::DocumentSnapshot &doc, const QString &field) {
            if (doc.exists() && doc.data().value(field).toInt() > 0)
                batch.update(doc.reference(), CloudMap{{field, CloudValue::increment(std::int64_t(-1))}});
        };
        QCoro::Task<platform::cloud::DocumentSnapshot> itemReading = db->doc(itemPath(collection, itemId)).get();
        countDown(co_await std::move(itemReading), counterField(collection));
        // The parent is taken from the stored comment, so the count lowered is that of the comment
        // it really replied to. A top-level comment has none and skips this step.
        const QString parent = json::scalarText(stored, "parentCommentId");
        if (!parent.isEmpty() && platform::cloud::detail::ResourcePath::checkId(parent).isEmpty()) {
            QCoro::Task<platform::cloud::DocumentSnapshot> parentReading =
                db->doc(itemPath(collection, itemId) + QStringLiteral("/comments/") + parent).get();
            countDown(co_await std::move(parentReading), QStringLiteral("replyCount"));
        }
        // The step of -1 makes _mirrorPost return nothing when the post's count is already at
        // zero, the same floor countDown keeps for the others.
        QCoro::Task<std::optional<platform::cloud::DocumentReference>> mirroring = _mirrorPost(collection, itemId, mirrorPostId, -1);
        if (const auto post = co_await std::move(mirroring))
            batch.update(*post, CloudMap{{QStringLiteral("commentCount"), CloudValue::increment(std::int64_t(-1))}});
        QCoro::Task<> committing = batch.commit();
        co_await std::move(committing);
    } catch (const std::exception &e) {
        throw std::runtime_error("Failed to delete comment: " + std::string(e.what()));
    }
}

// Adds the person's like, or takes it back if it is there. Being signed out does nothing, and a
// std::exception is only logged, so the caller cannot tell from the result whether the like
// changed.
QCoro::Task<> CommentsService::toggleCommentLike(QString collection, QString commentId, QString itemId) {
    const std::optional<QString> uid = currentUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return;
    try {
        checkIds(collection, {itemId, commentId});
        const platform::cloud::DocumentReference ref = db->doc(itemPath(collection, itemId) + QStringLiteral("/comments/") + commentId);
        const QString me = *uid;
        // The list is read through the transaction and written back from that same read. With a
        // read outside it, two people liking at once could each write a list without the other's
        // like.
        auto handler = [ref, me](platform::cloud::Transaction &tx) -> QCoro::Task<> {
            QCoro::Task<platform::cloud::DocumentSnapshot> reading = tx.get(ref);
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (!doc.exists()) co_return;
            QStringList likes = LoopComment::_parseLikes(json::member(platform::cloud::toJson(doc.data()), "likes"));
            // removeAll also clears an id stored twice: ["u1", "u2", "u1"] without u1 becomes
            // ["u2"].
            if (likes.contains(me)) likes.removeAll(me);
            else likes << me;
            Json list = Json::array();
            for (const QString &l : likes) list.push_back(l.toStdString());
            // The count is set from the list's length instead of being raised or lowered by one,
            // so a stored count that had drifted from the list is put right by the next like.
            tx.update(ref, CloudMap::fromJson(Json{{"likes", list}, {"likesCount", likes.size()}}));
        };
        auto running = db->runTransaction(std::move(handler));
        co_await std::move(running);
    } catch (const std::exception &e) {
        commentsLog(QStringLiteral("could not change the like: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qh
