/*
 * Fetches a signed-in user's home timeline page by page, turns each raw post into a shared
 * FeedEntry, and fills in author pictures and music counts afterwards. Fetches start by hand, when
 * a newly posted draft shows up in the cloud database, or when the current avatar changes, and
 * they converge on fetchFeed. That coroutine maps posts, passes them through an id-keyed cache and
 * spreads videos between other posts before publishing the list. Since work is suspended at each
 * co_await, a generation number plus the user id decides whether a resumed call may still touch
 * shared state. Avatar tracking first records a baseline and refreshes later only when a known
 * value differs from it.
 */
#include "features/home/journal_feed_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "features/home/feed_entry.h"
#include "features/home/home_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/music/music_engagement_service.h"
#include "services/reach/verified_lookup.h"

namespace qh {

using platform::cloud::DocumentSnapshot;

namespace {

void feedLog(const QString &line) { qDebug().noquote() << line; }

// Throws instead of returning null, so its callers can chain straight into collection() and let
// their own catch blocks deal with a closed database. _followPublishedPosts asks AppCloud directly
// because there a missing database just means no listener yet.
platform::cloud::CloudDb &feedDb() {
    if (auto *db = AppCloud::db()) return *db;
    throw std::runtime_error("the cloud database is not open");
}

[[noreturn]] void wrongKind(const char *key, const char *kind) {
    throw std::runtime_error(std::string("post field \"") + key + "\" is not " + kind);
}

// A present, non-null value that must be text.
std::optional<QString> strictPostText(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) wrongKind(key, "text");
    return QString::fromStdString(v->get<std::string>());
}

// Null counts as missing, but empty or zero values do not: a "likes" of 0 or a "title" of "" is
// kept, and the fallback is used only for an absent or null key.
Json valueOr(const Json &map, const char *key, Json fallback) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? *v : std::move(fallback);
}

// The post's time: UTC when the text carries a zone, local otherwise; now when it has none.
Json createdAtOf(const std::optional<QString> &text) {
    QDateTime at = text ? QDateTime::fromString(*text, Qt::ISODateWithMs) : QDateTime();
    // Text that cannot be parsed takes this path as well, so a malformed date gives the current
    // local time rather than an error.
    if (!at.isValid()) return platform::now().toDateTime().toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    // For example, "2024-05-01T10:00:00+02:00" has an offset and becomes
    // "2024-05-01T08:00:00.000Z", while the same text without the offset keeps its clock time and
    // gains no zone suffix.
    if (at.timeSpec() != Qt::LocalTime) return at.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return at.toString(Qt::ISODateWithMs).toStdString();
}

// A missing avatar and a blank field both give an empty string, which _syncCurrentAvatarState then
// treats as unknown.
QString trimmedText(const std::optional<Json> &map, const char *key) {
    if (!map) return {};
    return json::text(*map, key).trimmed();
}

} // namespace

JournalFeedController::JournalFeedController(QObject *parent) : QObject(parent) {}

JournalFeedController::~JournalFeedController() { QObject::disconnect(_avatarSubscription); }

std::shared_ptr<JournalFeedController> JournalFeedController::obtain() {
    return platform::Registry::instance().obtain<JournalFeedController>(
        [] { return std::make_shared<JournalFeedController>(); }, platform::PutOptions{.permanent = true});
}

void JournalFeedController::onInit() { _listenToAvatarChanges(); }

void JournalFeedController::onClose() {
    // Set before anything is torn down, because coroutines already suspended test it through
    // isCurrent or directly when they resume, and late snapshots test it too.
    _closed = true;
    QObject::disconnect(_avatarSubscription);
    _publishedSub.cancel();
}

// Called on each signed-in fetch, yet it subscribes once per user: a repeated uid returns at once,
// so the refresh started by the listener does not subscribe again. If the database is not open,
// the uid is not recorded and the next fetch tries again.
void JournalFeedController::_followPublishedPosts(const QString &uid) {
    auto *db = AppCloud::db();
    if (!db || uid.isEmpty() || uid == _publishedUid || _closed) return;
    _publishedSub.cancel();
    _publishedUid = uid;
    // The recorded ids and the primed flag belong to one user. Without this reset, the first
    // snapshot for the next user would count as new posts and trigger a needless refresh.
    _publishedAt.clear();
    _publishedPrimed = false;
    QPointer<JournalFeedController> self(this);
    _publishedSub = db->collection(QStringLiteral("users"))
                        .doc(uid)
                        .collection(QStringLiteral("social_post_drafts"))
                        .where(QStringLiteral("status"), QStringLiteral("=="), QStringLiteral("posted"))
                        .onSnapshot(
                            [self, uid](const platform::cloud::QuerySnapshot &snap) {
                                // A snapshot can arrive after the controller is gone or closed, or
                                // after another user has signed in, so the captured uid is
                                // compared with the present one before any member is used.
                                if (!self || self->_closed || SignedInUser::uid() != uid) return;
                                QList<std::pair<QString, QString>> posted;
                                for (const auto &doc : snap.docs())
                                    posted.append({doc.id(), json::scalarText(platform::cloud::toJson(doc.data()), "posted_at")});
                                if (self->_notePublished(posted)) self->requestFeed(true);
                            },
                            [](const platform::cloud::CloudException &) {});
}

// Records each id with its posting time and reports whether a refresh is due. If the first
// snapshot holds a and b, the result is false; a later one with a, b and c gives true; the same
// set again gives false.
bool JournalFeedController::_notePublished(const QList<std::pair<QString, QString>> &idsAndTimes) {
    bool fresh = false;
    for (const auto &[id, at] : idsAndTimes) {
        const auto seen = _publishedAt.constFind(id);
        // The time is compared as well as the id, so a draft posted again with a new posted_at
        // counts as fresh.
        if (seen != _publishedAt.constEnd() && *seen == at) continue;
        _publishedAt.insert(id, at);
        fresh = true;
    }
    // The first answer is what the timeline already shows.
    const bool primed = std::exchange(_publishedPrimed, true);
    return primed && fresh;
}

// A fetch may change state only while the controller is open, no newer fetch has started and the
// same user is signed in. Callers must test their QPointer first, since this reads members.
bool JournalFeedController::isCurrent(const FetchTicket &ticket) const {
    return !_closed && _fetchGeneration == ticket.generation && SignedInUser::uid() == ticket.uid;
}

// Like setHasMore and setOffset below, it emits only on a real change, so callers may set the same
// value repeatedly without waking listeners.
void JournalFeedController::setIsLoading(bool loading) {
    if (_isLoading == loading) return;
    _isLoading = loading;
    emit isLoadingChanged();
}

void JournalFeedController::setHasMore(bool more) {
    if (_hasMore == more) return;
    _hasMore = more;
    emit hasMoreChanged();
}

void JournalFeedController::setOffset(int offset) {
    if (_offset == offset) return;
    _offset = offset;
    emit offsetChanged();
}

// Can return null; _listenToAvatarChanges and _syncCurrentAvatarState both stop early in that
// case.
std::shared_ptr<HomeController> JournalFeedController::homeController() const {
    return platform::Registry::instance().tryFind<HomeController>();
}

// QCoro tasks start running when called, so the synchronous start of fetchFeed, including the
// clearing done for a refresh, has already happened when this returns.
void JournalFeedController::requestFeed(bool refresh) {
    platform::fireAndForget(fetchFeed(refresh), QStringLiteral("[Feed] fetch"));
}

// ---------------------------------------------------------------------------------------------
// Timeline

QCoro::Task<> JournalFeedController::fetchFeed(bool refresh) {
    // The reset comes before the guards below: setting hasMore to true lets a refresh through even
    // after paging had ended. The old list disappears at once, so a refresh that then fails or
    // finds no posts leaves it empty.
    if (refresh) {
        setOffset(0);
        setHasMore(true);
        _entries.clear();
        emit entriesChanged();
    }
    if (!_hasMore) co_return;
    // Ordinary paging waits its turn, but a refresh may overtake a running fetch; the older call
    // then finds its ticket outdated.
    if (_isLoading && !refresh) co_return;

    // Raising the generation invalidates earlier tickets. If a page load holds 4 and a refresh
    // takes 5, the load resumes, fails isCurrent and leaves the list and the loading flag to the
    // refresh.
    const FetchTicket ticket{++_fetchGeneration, SignedInUser::uid()};
    QPointer<JournalFeedController> self(this);
    setIsLoading(true);
    // Only the call that is still current may end the loading state.
    auto finish = [&] {
        if (self && isCurrent(ticket)) setIsLoading(false);
    };
    if (ticket.uid.isEmpty()) {
        feedLog(QStringLiteral("❌ No user logged in"));
        finish();
        co_return;
    }
    _followPublishedPosts(ticket.uid);
    try {
        const std::shared_ptr<HomeController> home = platform::Registry::instance().find<HomeController>();
        auto reading = home->getCurrentAvatar();
        const std::optional<Json> avatar = co_await std::move(reading);
        // The controller may have been destroyed during the wait, so self is checked before
        // isCurrent. The same order is needed after each co_await below.
        if (!self || !isCurrent(ticket)) co_return;
        if (!avatar) {
            feedLog(QStringLiteral("❌ No current avatar found in cache"));
            finish();
            co_return;
        }
        const QString avatarId = json::text(*avatar, "id");
        if (avatarId.isEmpty()) {
            feedLog(QStringLiteral("❌ No current avatar ID found"));
            finish();
            co_return;
        }
        // Copied before the request so the next offset is computed from where this page really
        // started, for example 40 plus 20 returned posts gives 60.
        const int offset = _offset;
        feedLog(QStringLiteral("🔵 Fetching feed from quarn_feed API for avatar: %1 (offset: %2)").arg(avatarId).arg(offset));

        auto asking = ApiClient::getAuthHeaders();
        const ApiClient::Headers headers = co_await std::move(asking);
        if (!self || !isCurrent(ticket) || home->currentAvatarIdSync() != avatarId) co_return;

        // The avatar id is percent-encoded so that characters such as & or = in it cannot split
        // the query string.
        const QString path = QStringLiteral("/api/v1/feed/timeline/home?limit=%1&offset=%2&avatarId=%3")
                                 .arg(PageSize)
                                 .arg(offset)
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(avatarId)));
        auto getting = ApiClient::get(path, headers, RequestCeiling);
        const ApiClient::Response response = co_await std::move(getting);
        if (!self || !isCurrent(ticket) || home->currentAvatarIdSync() != avatarId) co_return;

        if (response.status != 200) {
            feedLog(QStringLiteral("❌ Feed API error: %1 – %2").arg(response.status).arg(QString::fromUtf8(response.body)));
            // Ends paging without touching the entries already loaded; a later refresh sets the
            // flag back to true.
            setHasMore(false);
        } else {
            const Json body = parseJsonOrThrow(response.body);
            if (!body.is_object()) throw std::runtime_error("the timeline answer is not a JSON object");
            const Json *posts = json::member(body, "posts");
            if (posts && !posts->is_null() && !posts->is_array()) throw std::runtime_error("\"posts\" is not a list");
            if (!posts || posts->is_null() || posts->empty()) {
                setHasMore(false);
                feedLog(QStringLiteral("⚠️ No more posts from quarn_feed API"));
            } else {
                QList<Entry> mapped;
                // The whole page is mapped before the list changes, so one malformed post throws
                // to the catch below and none of this page is shown, rather than a part of it.
                for (const Json &post : *posts) mapped << getOrRegisterEntry(_mapQuarnFeedPost(post));
                // Both background tasks run up to their first suspension here, so pictures already
                // in the cache are set before entriesChanged is emitted. Slower results arrive
                // through later notifications.
                platform::fireAndForget(_resolveAvatarImages(mapped), QStringLiteral("[Feed] author pictures"));
                platform::fireAndForget(_syncMusicEngagement(mapped), QStringLiteral("[Feed] music engagement"));
                const QList<Entry> page = _interleaveContent(mapped);
                if (refresh) _entries = page;
                else _entries.append(page);
                setOffset(offset + int(posts->size()));
                // A page shorter than PageSize is taken as the last one, which saves a further
                // request that would come back empty.
                if (posts->size() < size_t(PageSize)) setHasMore(false);
                emit entriesChanged();
                feedLog(QStringLiteral("✅ Loaded %1 entries (total: %2)").arg(mapped.size()).arg(_entries.size()));
            }
        }
    } catch (...) {
        feedLog(QStringLiteral("❌ Error fetching feed: ") + platform::errorText(std::current_exception()));
        if (self && isCurrent(ticket)) setHasMore(false);
    }
    finish();
}

// With the remembered values reset, the next avatar sync has no baseline to differ from, so it
// records the values instead of starting another refresh. Emptying the picture cache makes authors
// without a picture in the timeline answer be looked up again.
QCoro::Task<> JournalFeedController::refreshForAvatarChange() {
    feedLog(QStringLiteral("🔄 Manual avatar change refresh triggered"));
    _lastAvatarId.reset();
    _lastAvatarImageUrl.reset();
    _lastAvatarCacheVersion.reset();
    _avatarImageCache.clear();
    auto fetching = fetchFeed(true);
    co_await std::move(fetching);
}

// Wrong types in extra, the source fields, createdAt and durationMs throw; other fields fall back
// to defaults or are copied as they come. durationMs must be a JSON integer, so 1200 passes and
// 1200.5 does not.
Json JournalFeedController::_mapQuarnFeedPost(const Json &post) {
    if (!post.is_object()) throw std::runtime_error("a post is not a map");
    const Json *extraValue = json::member(post, "extra");
    if (extraValue && !extraValue->is_null() && !extraValue->is_object()) wrongKind("extra", "a map");
    const Json extra = extraValue && extraValue->is_object() ? *extraValue : Json::object();
    const std::optional<QString> sourceType = strictPostText(post, "sourceType");
    const std::optional<QString> sourceCollection = strictPostText(post, "sourceCollection");
    const std::optional<QString> createdAt = strictPostText(post, "createdAt");
    const std::optional<QString> sourceId = strictPostText(post, "sourceId");
    const Json *duration = json::member(extra, "durationMs");
    if (duration && !duration->is_null() && !duration->is_number_integer()) wrongKind("durationMs", "an integer");

    Json mediaUrls = Json::array();
    Json mediaUrl, videoUrl, audioUrl, thumbnailUrl;
    // Items without a url are skipped. Images accumulate, while only the first video and first
    // audio are kept: image A, video V, image B, video W gives mediaUrl A, mediaUrls [A, B] and
    // videoUrl V. Kinds that do not occur stay null.
    if (const Json *items = json::member(post, "mediaItems"); items && items->is_array()) {
        for (const Json &item : *items) {
            if (!item.is_object()) continue;
            const QString type = json::text(item, "type");
            const QString url = json::text(item, "url");
            if (url.isEmpty()) continue;
            if (type == QLatin1String("image")) {
                if (mediaUrl.is_null()) mediaUrl = url.toStdString();
                mediaUrls.push_back(url.toStdString());
            } else if (type == QLatin1String("video") && videoUrl.is_null()) {
                videoUrl = url.toStdString();
                thumbnailUrl = json::text(item, "thumbnailUrl").toStdString();
            } else if (type == QLatin1String("audio") && audioUrl.is_null()) {
                audioUrl = url.toStdString();
            }
        }
    }

    const QString userId = json::text(post, "userId");
    // The lookup is updated only when the post carries the key. json::isTrue cannot tell an absent
    // flag from a false one, so without this test a post lacking it would be remembered as
    // unverified.
    if (!userId.isEmpty() && post.contains("authorVerified"))
        VerifiedLookup::instance().remember(userId, json::isTrue(post, "authorVerified"));

    // An empty display name is still a present value and is kept; avatarName is used only when
    // avatarDisplayName is absent or null, and "Anonymous" when both are.
    const Json name = valueOr(post, "avatarDisplayName", valueOr(post, "avatarName", "Anonymous"));
    Json entry = Json::object();
    // A missing postId becomes an empty id, which getOrRegisterEntry takes as a sign not to cache
    // the entry.
    entry["id"] = valueOr(post, "postId", "");
    entry["feedId"] = valueOr(post, "postId", "");
    entry["userId"] = valueOr(post, "userId", "");
    entry["userName"] = name;
    entry["avatarName"] = name;
    entry["avatarId"] = json::text(post, "avatarId").toStdString();
    entry["userAvatar"] = json::text(post, "avatarImageUrl").toStdString();
    entry["content"] = valueOr(post, "content", "");
    entry["title"] = valueOr(post, "title", "");
    entry["mediaUrl"] = mediaUrl;
    entry["mediaUrls"] = mediaUrls;
    entry["videoUrl"] = videoUrl;
    entry["audioUrl"] = audioUrl;
    entry["thumbnailUrl"] = thumbnailUrl;
    entry["createdAt"] = createdAtOf(createdAt);
    entry["chakraScores"] = valueOr(extra, "chakraScores", Json::array());
    entry["keywords"] = valueOr(post, "hashtags", Json::array());
    entry["analysis"] = valueOr(extra, "analysis", "");
    entry["likesCount"] = valueOr(post, "likes", 0);
    entry["commentsCount"] = valueOr(post, "commentCount", 0);
    entry["shareCount"] = valueOr(post, "shareCount", 0);
    entry["viewerHasLiked"] = valueOr(post, "viewerHasLiked", false);
    entry["viewerHasShared"] = valueOr(post, "viewerHasShared", false);
    entry["authorVerified"] = json::isTrue(post, "authorVerified");
    entry["source"] = valueOr(post, "source", "app");
    entry["contentType"] = valueOr(post, "contentType", "text");
    entry["durationMs"] = duration && !duration->is_null() ? *duration : Json();
    entry["sourceType"] = sourceType ? sourceType->toStdString() : "post";
    entry["sourceCollection"] = sourceCollection ? sourceCollection->toStdString() : "quarn_feed_posts";
    entry["sourceId"] = sourceId ? Json(sourceId->toStdString()) : Json();
    return entry;
}

// Any one sign is enough: the content type, the source type or a non-empty videoUrl. A post typed
// "text" that carries a video url therefore counts as a video.
bool JournalFeedController::isVideoLike(const FeedEntry &entry) {
    const QString contentType = entry.value("contentType").is_null() ? QStringLiteral("text") : entry.text("contentType");
    const QString sourceType = entry.value("sourceType").is_null() ? QStringLiteral("post") : entry.text("sourceType");
    return contentType == QLatin1String("loop") || contentType == QLatin1String("video") ||
           sourceType == QLatin1String("loop") || !entry.text("videoUrl").isEmpty();
}

// Spreads videos among the other posts while keeping the order inside each group and the total
// count. Pages of three or fewer, or with just one kind, are returned unchanged.
QList<JournalFeedController::Entry> JournalFeedController::_interleaveContent(const QList<Entry> &page) {
    if (page.size() <= 3) return page;
    QList<Entry> videos, others;
    for (const Entry &e : page) (isVideoLike(*e) ? videos : others) << e;
    if (videos.isEmpty() || others.isEmpty()) return page;
    const qsizetype gaps = videos.size() + 1;
    // This is a rounded-up division held between 2 and 5. With 8 others and 2 videos there are 3
    // gaps, so the interval is 3 and the result is o1 o2 o3 v1 o4 o5 o6 v2 o7 o8. With 4 others
    // and 6 videos it would be 1 and is raised to 2; the videos left over go at the end.
    const qsizetype interval = std::clamp<qsizetype>((others.size() + gaps - 1) / gaps, 2, 5);
    QList<Entry> out;
    qsizetype next = 0;
    for (qsizetype k = 1; k <= others.size(); ++k) {
        out << others[k - 1];
        if (k % interval == 0 && next < videos.size()) out << videos[next++];
    }
    while (next < videos.size()) out << videos[next++];
    return out;
}

// The page is taken by value so the coroutine keeps its own references to the entries while
// suspended, even if the controller's list is replaced meanwhile.
QCoro::Task<> JournalFeedController::_resolveAvatarImages(QList<Entry> page) {
    QPointer<JournalFeedController> self(this);
    QList<QString> order;
    QHash<QString, QList<Entry>> groups;
    for (const Entry &e : page) {
        const QString a = e->text("avatarId");
        const QString u = e->text("userAvatar");
        if (a.isEmpty()) continue;
        if (!u.isEmpty()) {
            // Pictures sent with the timeline feed the cache, so a later post by the same avatar
            // without one is filled in without a database read.
            _avatarImageCache.insert(a, u);
        } else if (_avatarImageCache.contains(a)) {
            const QString cached = _avatarImageCache.value(a);
            if (!cached.isEmpty()) {
                e->set("userAvatar", cached.toStdString());
                e->notify();
            }
        } else {
            // Posts are grouped by avatar so each missing picture is looked up once per call,
            // however many posts share it; order keeps the avatars in first-seen sequence, which
            // the hash would not.
            if (!groups.contains(a)) order << a;
            groups[a] << e;
        }
    }
    // Only the public avatar documents are read: a person's user document is theirs alone.
    for (const QString &a : order) {
        QString picture;
        try {
            const DocumentSnapshot avatar = co_await feedDb().collection(QStringLiteral("avatars")).doc(a).get();
            if (avatar.exists()) picture = avatar.data().value(QStringLiteral("imageUrl")).toString();
        } catch (...) {
        }
        // The second collection is tried when the first has no document, has no picture or fails
        // to answer. There, imageUrl is preferred over avatarImageUrl.
        if (picture.isEmpty()) {
            try {
                const DocumentSnapshot v2 = co_await feedDb().collection(QStringLiteral("avatars_v2")).doc(a).get();
                if (v2.exists()) {
                    picture = v2.data().value(QStringLiteral("imageUrl")).toString();
                    if (picture.isEmpty()) picture = v2.data().value(QStringLiteral("avatarImageUrl")).toString();
                }
            } catch (...) {
            }
        }
        if (!self) co_return;
        // An empty result is stored too: the lookup above then finds the key and skips the avatar
        // instead of querying again, until the key is removed or the cache cleared.
        _avatarImageCache.insert(a, picture);
        if (picture.isEmpty()) continue;
        for (const Entry &e : groups.value(a)) {
            e->set("userAvatar", picture.toStdString());
            e->notify();
        }
        // The list may have gained entries by this avatar while the reads were pending, which are
        // not in this page's group. Those that already have a picture are left alone.
        for (const Entry &e : std::as_const(_entries)) {
            if (e->text("avatarId") == a && e->text("userAvatar").isEmpty()) {
                e->set("userAvatar", picture.toStdString());
                e->notify();
            }
        }
        emit entriesChanged();
    }
}

// Replaces the counts from the timeline with those of the music service, for entries whose
// sourceCollection is "music" and which name a track in sourceId.
QCoro::Task<> JournalFeedController::_syncMusicEngagement(QList<Entry> page) {
    QList<Entry> music;
    for (const Entry &e : page)
        if (e->text("sourceCollection") == QLatin1String("music") && !e->text("sourceId").isEmpty()) music << e;
    if (music.isEmpty()) co_return;
    QPointer<JournalFeedController> self(this);
    MusicEngagementService service;
    for (const Entry &e : music) {
        const QString trackId = e->text("sourceId");
        // The try sits inside the loop so that a failure for one track is logged and the remaining
        // tracks are still read.
        try {
            auto reading = service.getMusicEngagement(trackId);
            const MusicEngagementService::Engagement got = co_await std::move(reading);
            const Json values = {{"likesCount", got.likeCount}, {"commentsCount", got.commentCount}, {"viewerHasLiked", got.isLiked}};
            e->mergeNonNull(values);
            e->notify();
            // The entry is kept alive by this coroutine's own list and can be updated first, but
            // the cache below belongs to the controller and needs this check.
            if (!self) co_return;
            const QString id = e->text("id");
            // The cache may hold a different object for the same id, in which case both get the
            // new counts; the pointer comparison avoids updating one object twice.
            if (const Entry cached = _entryCache.value(id); !id.isEmpty() && cached && cached != e) {
                cached->mergeNonNull(values);
                cached->notify();
            }
        } catch (...) {
            feedLog(QStringLiteral("⚠️ Music engagement sync failed for %1: %2").arg(trackId, platform::errorText(std::current_exception())));
        }
    }
    if (self) emit entriesChanged();
}

// ---------------------------------------------------------------------------------------------
// Entry cache

JournalFeedController::Entry JournalFeedController::getOrRegisterEntry(const Json &entry) {
    const QString id = json::text(entry, "id");
    if (id.isEmpty()) return std::make_shared<FeedEntry>(entry);
    if (const Entry cached = _entryCache.value(id)) {
        cached->mergeNonNull(entry);
        cached->notify();
        return cached;
    }
    auto made = std::make_shared<FeedEntry>(entry);
    _entryCache.insert(id, made);
    return made;
}

JournalFeedController::Entry JournalFeedController::getEntry(const QString &id) const { return _entryCache.value(id); }

JournalFeedController::Entry JournalFeedController::cachedOrListed(const QString &id) {
    if (const Entry cached = _entryCache.value(id)) return cached;
    for (const Entry &e : std::as_const(_entries))
        if (e->id() == id) return getOrRegisterEntry(e->map());
    return nullptr;
}

// An id found neither in the cache nor in the list is ignored and no signal is sent.
void JournalFeedController::updateEntryCache(const QString &id, const Json &values) {
    const Entry entry = cachedOrListed(id);
    if (!entry) return;
    entry->mergeNonNull(values);
    entry->notify();
    emit entriesChanged();
}

// Looks in quarn_feed_posts first and in journals only if no document exists there. Empty ids, ids
// with a slash, missing documents and errors all come back as nullopt, so callers cannot tell
// these cases apart.
QCoro::Task<std::optional<Json>> JournalFeedController::fetchJournalEntryById(QString id) {
    try {
        if (id.isEmpty() || id.contains(u'/')) co_return std::nullopt;
        const platform::cloud::CloudJsonForm form{.timestamp = platform::cloud::epochMillis, .plain = true};
        const DocumentSnapshot post = co_await feedDb().collection(QStringLiteral("quarn_feed_posts")).doc(id).get();
        if (post.exists()) {
            Json data = platform::cloud::toJson(post.data(), form);
            const Json *statusValue = json::member(data, "status");
            // A missing status counts as published, and case is ignored. A post with status
            // "Draft" is therefore hidden, and is returned only when the signed-in user's id
            // equals its userId.
            const QString status = statusValue && !statusValue->is_null() ? json::text(statusValue).toLower() : QStringLiteral("published");
            const bool hidden = json::isTrue(data, "removed") || status != QLatin1String("published");
            const QString uid = SignedInUser::uid();
            if (hidden && (uid.isEmpty() || json::text(data, "userId") != uid)) co_return std::nullopt;
            // The document id overwrites any id stored in the data, so the result matches the id
            // that was asked for.
            data["id"] = id.toStdString();
            co_return data;
        }
        const DocumentSnapshot journal = co_await feedDb().collection(QStringLiteral("journals")).doc(id).get();
        if (!journal.exists()) co_return std::nullopt;
        Json data = platform::cloud::toJson(journal.data(), form);
        data["id"] = id.toStdString();
        co_return data;
    } catch (...) {
        qDebug().noquote() << "Error fetching entry: " + platform::errorText(std::current_exception());
        co_return std::nullopt;
    }
}

// Puts the waiting posts ahead of the current list in their own order, then clears both them and
// the counter so a second call does nothing.
void JournalFeedController::showNewPosts() {
    if (_pendingNewPosts.isEmpty()) return;
    _entries = _pendingNewPosts + _entries;
    _pendingNewPosts.clear();
    _newPostsCount = 0;
    emit newPostsCountChanged();
    emit entriesChanged();
}

// Resets only the counter; the waiting posts stay and can still be inserted by showNewPosts.
void JournalFeedController::clearNewPostsIndicator() {
    if (_newPostsCount == 0) return;
    _newPostsCount = 0;
    emit newPostsCountChanged();
}

// ---------------------------------------------------------------------------------------------
// The current avatar

void JournalFeedController::_listenToAvatarChanges() {
    // Passing false makes this first run record the avatar without starting a fetch.
    platform::fireAndForget(_syncCurrentAvatarState(false), QStringLiteral("[Feed] avatar state"));
    const std::shared_ptr<HomeController> home = homeController();
    if (!home) return;
    // Dropping the earlier connection first keeps a repeated call from leaving two, which would
    // run the sync twice per change.
    QObject::disconnect(_avatarSubscription);
    QPointer<JournalFeedController> self(this);
    _avatarSubscription = connect(home.get(), &HomeController::avatarVersionChanged, this, [self] {
        if (self) platform::fireAndForget(self->_syncCurrentAvatarState(true), QStringLiteral("[Feed] avatar change"));
    });
}

QCoro::Task<> JournalFeedController::_syncCurrentAvatarState(bool refreshFeed) {
    const std::shared_ptr<HomeController> home = homeController();
    if (!home) co_return;
    QPointer<JournalFeedController> self(this);
    try {
        auto reading = home->getCurrentAvatar();
        const std::optional<Json> avatar = co_await std::move(reading);
        if (!self || _closed) co_return;
        auto known = [](const QString &v) { return v.isEmpty() ? std::optional<QString>() : std::optional<QString>(v); };
        const std::optional<QString> id = known(trimmedText(avatar, "id"));
        const std::optional<QString> picture = known(trimmedText(avatar, "imageUrl"));
        const std::optional<QString> version = known(avatar ? json::text(*avatar, "cacheVersion") : QString());
        // Needs an earlier known value, so a first reading is never a change. Going from "a1" to
        // "a2" is one, and so is a known value that disappears.
        auto changed = [](const std::optional<QString> &before, const std::optional<QString> &now) {
            return before && before != now;
        };
        if (!changed(_lastAvatarId, id) && !changed(_lastAvatarImageUrl, picture) &&
            !changed(_lastAvatarCacheVersion, version)) {
            if (!_lastAvatarId) {
                _lastAvatarId = id;
                _lastAvatarImageUrl = picture;
                _lastAvatarCacheVersion = version;
            }
            co_return;
        }
        feedLog(QStringLiteral("🔄 Avatar metadata changed (id/image/version) – refreshing feed"));
        // Cached pictures of both the former and the present avatar are dropped, because the same
        // id may now have another image.
        if (_lastAvatarId) _avatarImageCache.remove(*_lastAvatarId);
        if (id) _avatarImageCache.remove(*id);
        // Stored before the refresh is awaited, so another signal arriving meanwhile with the same
        // values compares as unchanged and does not start a second refresh.
        _lastAvatarId = id;
        _lastAvatarImageUrl = picture;
        _lastAvatarCacheVersion = version;
        if (refreshFeed) {
            auto fetching = fetchFeed(true);
            co_await std::move(fetching);
        }
    } catch (...) {
        feedLog(QStringLiteral("Error syncing current avatar state: ") + platform::errorText(std::current_exception()));
    }
}

} // namespace qh
