/*
 * Loads one avatar's published text and picture posts a page at a time and keeps the list current
 * while the tab is open. A load first decides between two ways of reading: paging through the
 * "createdAt" index and merging in the posts whose "createdAt" is not a timestamp, or reading the
 * avatar's posts whole. Matching posts gather in _matchingPosts, and each page cut from it
 * registers its entries with the shared JournalFeedController, while _shownPosts keeps just their
 * ids. Loads are coroutines that overlap, so after an await they must ask current() before
 * touching members; a change of input or a newer refresh makes the older load stop there.
 * Separately, a listener on the newest post starts a refresh when that post's id changes.
 */
#include "features/profile/profile_posts_tab_state.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>
#include "base/cloud/app_cloud.h"
#include "features/home/journal_feed_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

QDebug postsLine() { return qDebug().noquote(); }

// A missing field and one that is not text both give an empty string, so callers compare without
// checking the type. Lower-casing makes "Published" and "published" equal.
QString postsLowerText(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString().toLower() : QString();
}

bool postsPresent(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && !v->isNull();
}

// "createdAt", else "publishedAt", else "updatedAt"; a time of another type fails the load.
std::optional<platform::Timestamp> postsPostTime(const cloud::CloudMap &data) {
    // A missing or null time passes to the next key, but a value of the wrong type throws even if
    // a later key holds a good one. With "createdAt" null and "publishedAt" a timestamp, the post
    // is dated by "publishedAt"; with "createdAt" a text, it throws.
    for (const char *key : {"createdAt", "publishedAt", "updatedAt"}) {
        const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
        if (!v || v->isNull()) continue;
        if (v->type() != cloud::CloudValue::Type::Timestamp)
            throw std::runtime_error(std::string(key) + " is not a database timestamp");
        return v->toTimestamp();
    }
    return std::nullopt;
}

Json postsTimeText(platform::Timestamp t) { return t.toDateTime().toString(Qt::ISODateWithMs).toStdString(); }

bool postsSignedIn() {
    cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser();
}

} // namespace

ProfilePostsTabState::ProfilePostsTabState(QObject *parent) : QObject(parent) {}

// Running loads hold their own copy of this shared flag, so they can still read it after the
// object is gone.
ProfilePostsTabState::~ProfilePostsTabState() { *_alive = false; }

void ProfilePostsTabState::componentComplete() {
    // Until this is set the setters store their values without loading, so the properties QML
    // assigns at creation lead to one load instead of one each.
    _started = true;
    // Must come before the load, which registers its entries through this controller.
    _controller = JournalFeedController::obtain();
    // The shared entries changed (a like, a new count): the cards redraw from them.
    connect(_controller.get(), &JournalFeedController::entriesChanged, this, &ProfilePostsTabState::changed);
    platform::fireAndForget(loadJournals(true), QStringLiteral("[POSTS TAB] load"));
    followNewest();
}

void ProfilePostsTabState::setAvatarId(const QString &id) {
    // An unchanged value stops here, so a binding evaluated again does not throw the list away and
    // reload it.
    if (id == _avatarId) return;
    _avatarId = id;
    emit inputsChanged();
    reloadForInputs();
}

void ProfilePostsTabState::setAvatarName(const QString &name) {
    if (name == _avatarName) return;
    _avatarName = name;
    emit inputsChanged();
    reloadForInputs();
}

// The address goes into the entries while a page is built, so a new one needs another load to
// reach feedEntryOf.
void ProfilePostsTabState::setAvatarImageUrl(const QString &url) {
    if (url == _avatarImageUrl) return;
    _avatarImageUrl = url;
    emit inputsChanged();
    reloadForInputs();
}

void ProfilePostsTabState::reloadForInputs() {
    if (!_started) return;
    postsLine() << QStringLiteral("📘 [POSTS TAB] Avatar changed, reloading posts");
    // A load still running for the previous inputs is dropped at its next check.
    ++_generation;
    // loadJournals(true) returns at once while this is set, so the new load would never start. The
    // old load does not clear it later, because its generation no longer matches. Three inputs
    // changed in a row start three loads, and the last one fills the list.
    _isRefreshing = false;
    platform::fireAndForget(loadJournals(true), QStringLiteral("[POSTS TAB] load"));
    followNewest();
}

// The order of the checks matters: being signed out hides a running load, and a load hides the
// list. A silent refresh does not set _isLoading, so the cards stay in view while it runs.
QString ProfilePostsTabState::view() const {
    if (!postsSignedIn()) return QStringLiteral("signIn");
    if (_isLoading) return QStringLiteral("loading");
    return _shownPosts.isEmpty() ? QStringLiteral("empty") : QStringLiteral("posts");
}

void ProfilePostsTabState::refreshOnReveal() {
    if (_isRefreshing) return;
    // The pause counts from the end of the last refresh, failed ones included, so showing the tab
    // repeatedly does not repeat a failing read each time.
    if (_lastLoadedAt && platform::now().micros() - _lastLoadedAt->micros() < std::chrono::microseconds(RevealPause).count()) return;
    platform::fireAndForget(loadJournals(true, !_shownPosts.isEmpty()), QStringLiteral("[POSTS TAB] reveal"));
}

void ProfilePostsTabState::pullToRefresh() {
    // No pause applies here, but a refresh already running still wins, since loadJournals turns a
    // second one away. With nothing shown the refresh is not silent and the loading view appears.
    platform::fireAndForget(loadJournals(true, !_shownPosts.isEmpty()), QStringLiteral("[POSTS TAB] refresh"));
}

void ProfilePostsTabState::scrolled(qreal offset, qreal maximum) {
    // With a maximum of 1000 the next page is asked for from an offset of 800. A maximum of zero
    // or less means there is nothing to scroll. The flags keep the many scroll events of one
    // gesture from starting the same page twice, or a page while a refresh is rebuilding the list.
    if (maximum <= 0 || offset < 0.8 * maximum || _isLoadingMore || !_hasMore || _isRefreshing) return;
    platform::fireAndForget(loadJournals(false), QStringLiteral("[POSTS TAB] more"));
}

// Dated posts come before undated ones, newer before older, and equal times are settled by id, so
// the order does not depend on which read delivered a post. growTo merges two lists by this same
// rule, so it must stay in step with the descending "createdAt" of the index query.
bool ProfilePostsTabState::before(const Post &a, const Post &b) {
    if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
    if (a.at && a.at->micros() != b.at->micros()) return a.at->micros() > b.at->micros();
    return cloud::CloudValue::comparePaths(a.id, b.id) < 0;
}

void ProfilePostsTabState::sortPosts(QList<Post> &posts) { std::stable_sort(posts.begin(), posts.end(), before); }

namespace {

const QString kPosts = QStringLiteral("quarn_feed_posts");
const cloud::FieldPath kAvatar{QStringLiteral("avatarId")};
const cloud::FieldPath kCreated{QStringLiteral("createdAt")};
// Bounds of the index's timestamps: text sorts above them, numbers and null below.
const cloud::CloudValue kFirstTime{platform::Timestamp::fromMicros(std::numeric_limits<std::int64_t>::min())};
const cloud::CloudValue kLastTime{platform::Timestamp::fromMicros(std::numeric_limits<std::int64_t>::max())};

// The exception reaches the catch in loadJournals, which ends the load as a failed one. Code
// outside that try, such as followNewest, has to test for the database first.
cloud::CloudDb &postsDb() {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("no database");
    return *db;
}

cloud::Query avatarPosts(const QString &avatarId) {
    return postsDb().collection(kPosts).where(kAvatar, QStringLiteral("=="), cloud::CloudValue(avatarId));
}

// Kept out of the coroutines: GCC cannot carry their brace-made cursors across a suspension.
cloud::Query createdBelowTimes(const QString &avatarId) { return avatarPosts(avatarId).orderBy(kCreated).endBefore({kFirstTime}); }
// Going downward, the values sorted above the timestamps come first, so stopping before the latest
// possible time leaves the timestamps themselves out.
cloud::Query createdAboveTimes(const QString &avatarId) {
    return avatarPosts(avatarId).orderBy(kCreated, cloud::Direction::Descending).endBefore({kLastTime});
}
// Without a time to continue from, reading starts at the latest possible timestamp, which skips
// the values sorted above the timestamps, and "inclusive" has no effect. The closing bound keeps
// out those sorted below, so each row returned has a real timestamp.
cloud::Query createdNewestFirst(const QString &avatarId, const std::optional<platform::Timestamp> &below, bool inclusive, int limit) {
    const cloud::Query newestFirst = avatarPosts(avatarId).orderBy(kCreated, cloud::Direction::Descending);
    const cloud::CloudValue start = below ? cloud::CloudValue(*below) : kLastTime;
    const cloud::Query from = !below || inclusive ? newestFirst.startAt({start}) : newestFirst.startAfter({start});
    return from.endAt({kFirstTime}).limit(limit);
}

// Every document of an ordered query, a short page at a time: one large limit would have the
// store read that many rows of its index at once.
QCoro::Task<std::vector<cloud::DocumentSnapshot>> everyDocOf(cloud::Query query) {
    // The query is taken by value because the coroutine goes on using it after the caller's
    // temporary is gone.
    constexpr int kStep = 32;
    std::vector<cloud::DocumentSnapshot> out;
    std::optional<cloud::DocumentSnapshot> last;
    for (;;) {
        const cloud::Query page = last ? query.startAfter(*last).limit(kStep) : query.limit(kStep);
        const cloud::QuerySnapshot snapshot = co_await page.get();
        out.insert(out.end(), snapshot.docs().begin(), snapshot.docs().end());
        // A page shorter than the step is the last. With 64 documents there are three reads, the
        // third of them empty.
        if (snapshot.docs().size() < size_t(kStep)) break;
        last = snapshot.docs().back();
    }
    co_return out;
}

} // namespace

// The way for avatars whose posts cannot be paged by "createdAt": everything up to EveryPostOfOne
// is read, filtered and sorted here, and loadJournals then cuts its pages from memory.
QCoro::Task<QList<ProfilePostsTabState::Post>> ProfilePostsTabState::readEveryPost(QString avatarId) {
    // Ordered and limited by the avatar, the store reads only this avatar's rows of its index.
    const cloud::QuerySnapshot snapshot = co_await avatarPosts(avatarId).orderBy(kAvatar).limit(EveryPostOfOne).get();
    QList<Post> posts;
    QSet<QString> seen;
    for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
        if (seen.contains(doc.id())) continue;
        seen.insert(doc.id());
        // A document that does not exist becomes an empty map, which isPublishedPost turns away.
        auto data = std::make_shared<const cloud::CloudMap>(doc.exists() ? doc.data() : cloud::CloudMap());
        // The filters run before the time is read, so a draft or a video with an odd time does not
        // fail the load for the other posts.
        if (!isPublishedPost(*data) || !isPostContentType(*data)) continue;
        posts.append(Post{doc.id(), data, postsPostTime(*data)});
    }
    sortPosts(posts);
    co_return posts;
}

// No value means paging by the index would lose posts or could not be checked, and the caller must
// read them whole. An empty list is different: paging is fine and there is nothing to merge in.
QCoro::Task<std::optional<QList<ProfilePostsTabState::Post>>> ProfilePostsTabState::readOutside(QString avatarId) {
    // Counted from the index's rows: a post without "createdAt" is in no page of it. Offline
    // nothing can be counted, and the posts seen before are read whole.
    std::int64_t every = 0, created = -1;
    // The starting values 0 and -1 differ, and a count is never negative, so a failure in either
    // call leaves the two unequal and leads to the whole read. With 10 posts of which 9 have a
    // "createdAt", 10 != 9 leads there too.
    try {
        every = co_await avatarPosts(avatarId).count();
        created = co_await avatarPosts(avatarId).orderBy(kCreated).count();
    } catch (const cloud::CloudException &) {
    }
    if (every != created) co_return std::nullopt;
    // A "createdAt" below the timestamps (null, a flag, a number) or above them (text and the
    // rest): dated by "publishedAt" or "updatedAt", undated, or failing the tab.
    QList<Post> outside;
    QSet<QString> seen;
    // Both ends are needed, since createdNewestFirst is bounded to timestamps and would never
    // return these posts. Together with it they cover every row of the avatar in the index.
    for (const bool below : {true, false}) {
        const cloud::Query end = below ? createdBelowTimes(avatarId) : createdAboveTimes(avatarId);
        const std::vector<cloud::DocumentSnapshot> docs = co_await everyDocOf(end);
        for (const cloud::DocumentSnapshot &doc : docs) {
            if (seen.contains(doc.id()) || !doc.exists()) continue;
            seen.insert(doc.id());
            auto data = std::make_shared<const cloud::CloudMap>(doc.data());
            if (!isPublishedPost(*data) || !isPostContentType(*data)) continue;
            outside.append(Post{doc.id(), data, postsPostTime(*data)});
        }
    }
    sortPosts(outside);
    co_return outside;
}

// Reads the next IndexChunk rows below the cursor and says where the following read starts. The
// posts returned can be fewer than the rows, even none, because the filters run afterwards; growTo
// then reads on until "end" is set.
QCoro::Task<ProfilePostsTabState::Chunk> ProfilePostsTabState::readChunk(QString avatarId, std::optional<platform::Timestamp> cursor,
                                                                        bool inclusive) {
    const cloud::QuerySnapshot snapshot = co_await createdNewestFirst(avatarId, cursor, inclusive, IndexChunk).get();
    std::vector<cloud::DocumentSnapshot> docs = snapshot.docs();
    Chunk chunk;
    // The raw rows are counted, before filtering. Counting the kept posts would take a chunk with
    // a few drafts in it for the end of the index.
    if (docs.size() < size_t(IndexChunk)) {
        chunk.end = true;
    } else {
        // The chunk may cut the posts of its last time: the next chunk starts at that time.
        const platform::Timestamp last = docs.back().data().value(kCreated.toString()).toTimestamp();
        while (!docs.empty() && docs.back().data().value(kCreated.toString()).toTimestamp() == last) docs.pop_back();
        chunk.cursor = last;
        // If a chunk ends with two posts of time T, both are dropped here and the next chunk
        // starts at T inclusive, bringing them back with any others of that time. If dropping T
        // empties the chunk, starting at T again would return the same rows forever, so the next
        // one starts strictly below it.
        chunk.inclusive = !docs.empty();
        if (docs.empty()) {
            // A whole chunk of one time: that time's posts are read whole, and the next chunk
            // starts below it.
            docs = co_await everyDocOf(avatarPosts(avatarId).where(kCreated, QStringLiteral("=="), cloud::CloudValue(last)).orderBy(kCreated));
        }
    }
    for (const cloud::DocumentSnapshot &doc : docs) {
        if (!doc.exists()) continue;
        auto data = std::make_shared<const cloud::CloudMap>(doc.data());
        if (!isPublishedPost(*data) || !isPostContentType(*data)) continue;
        chunk.posts.append(Post{doc.id(), data, postsPostTime(*data)});
    }
    sortPosts(chunk.posts);
    co_return chunk;
}

// Merges the indexed posts and the outside ones, both sorted by before(), into _matchingPosts
// until it holds "count" posts or both run out. After a whole read _pages is not active, so
// nothing happens: the list is already complete. The arguments are copies because they are used
// again after a suspension.
QCoro::Task<> ProfilePostsTabState::growTo(int count, QString avatarId, std::function<bool()> current) {
    while (_pages.active && _matchingPosts.size() < count) {
        // The next chunk has to be there before the heads are compared; otherwise an older outside
        // post could be taken ahead of a newer one still in the index.
        if (_pages.indexedNext == _pages.indexed.size() && !_pages.indexEnd) {
            Chunk chunk = co_await readChunk(avatarId, _pages.cursor, _pages.cursorInclusive);
            // Checked before the chunk is stored, as _pages may by now belong to another refresh
            // or the tab may be gone.
            if (!current()) co_return;
            _pages.indexed = std::move(chunk.posts);
            _pages.indexedNext = 0;
            _pages.cursor = chunk.cursor;
            _pages.cursorInclusive = chunk.inclusive;
            _pages.indexEnd = chunk.end;
            // Goes round again because the chunk may hold no matching post while the index still
            // has more rows.
            continue;
        }
        const bool haveIndexed = _pages.indexedNext < _pages.indexed.size();
        const bool haveOutside = _pages.outsideNext < _pages.outside.size();
        if (!haveIndexed && !haveOutside) break;
        // Every indexed post not read yet is older than the ones read: the heads decide.
        const bool takeIndexed =
            haveIndexed && (!haveOutside || before(_pages.indexed[_pages.indexedNext], _pages.outside[_pages.outsideNext]));
        const Post post = takeIndexed ? _pages.indexed[_pages.indexedNext++] : _pages.outside[_pages.outsideNext++];
        // A post moved in the order since an earlier chunk is listed once, where it was first.
        if (_pages.taken.contains(post.id)) continue;
        // The set lives in _pages, so it covers the whole list since the last refresh and not just
        // this call.
        _pages.taken.insert(post.id);
        _matchingPosts.append(post);
    }
}

// A refresh rebuilds the list from the first page; otherwise the next page is added. A silent
// refresh keeps the old cards until the new page is ready, while any other clears them and shows
// the loading state.
QCoro::Task<> ProfilePostsTabState::loadJournals(bool refresh, bool silent) {
    if (refresh && _isRefreshing) co_return;
    const int generation = _generation;
    const QString avatarId = _avatarId;
    const std::shared_ptr<bool> alive = _alive;
    QPointer<ProfilePostsTabState> self(this);
    // Only a refresh raises the epoch. A next page runs under the epoch of the list it extends, so
    // it becomes stale as soon as that list is replaced.
    if (refresh) ++_listEpoch;
    const int epoch = _listEpoch;
    // A refresh started meanwhile owns the list: an earlier load stops at its next await.
    auto current = [alive, self, generation, epoch, this] {
        // The flag and the pointer are tested first, because the comparisons read members of an
        // object that may no longer exist.
        return *alive && self && generation == _generation && epoch == _listEpoch;
    };
    if (refresh) {
        _isRefreshing = true;
        if (!silent) {
            _isLoading = true;
            _shownPosts.clear();
        }
        // These are emptied even in a silent refresh, so _shownPosts can for a while hold ids that
        // are not in _matchingPosts. scrolled() asks for no page during that time because
        // _isRefreshing is set.
        _matchingPosts.clear();
        _pages = Pages{};
        _hasMore = true;
    } else {
        _isLoadingMore = true;
    }
    emit changed();
    postsLine() << QStringLiteral("📘 [POSTS TAB] Loading published posts for avatar: ") + avatarId;
    try {
        // The second case follows a failed refresh, which leaves no posts and no active pages: the
        // next page then has to repeat the opening reads.
        if (refresh || (_matchingPosts.isEmpty() && !_pages.active)) {
            std::optional<QList<Post>> outside = co_await readOutside(avatarId);
            if (!current()) co_return;
            _pages = Pages{};
            if (outside) {
                _pages.outside = std::move(*outside);
                _pages.active = true;
            } else {
                QList<Post> posts = co_await readEveryPost(avatarId);
                if (!current()) co_return;
                postsLine() << QStringLiteral("📘 [POSTS TAB] Retrieved ") + QString::number(posts.size()) +
                              QStringLiteral(" published posts for avatar ") + avatarId;
                _matchingPosts = std::move(posts);
            }
        }
        // Rounds down to a page boundary, so a partly filled last page is cut again instead of
        // being continued. If PageSize is 7 and 10 posts are shown, start is 7 and end is 14, and
        // growTo is asked for 15.
        const int start = refresh ? 0 : int(_shownPosts.size()) / PageSize * PageSize;
        const int end = start + PageSize;
        // One past the page tells whether there is more.
        co_await growTo(end + 1, avatarId, current);
        if (!current()) co_return;
        if (start >= _matchingPosts.size()) {
            _hasMore = false;
            _isLoading = false;
            _isLoadingMore = false;
            // A silent refresh left the old cards standing, so finding no posts has to remove them
            // here.
            if (refresh && silent) _shownPosts.clear();
        } else {
            QStringList page;
            for (int i = start; i < std::min<int>(end, _matchingPosts.size()); ++i) {
                const Post &post = _matchingPosts.at(i);
                // The entry is registered before its id is shown. feedEntryOf can throw, and since
                // _shownPosts is assigned after the loop, a failing page leaves the list as it
                // was.
                _controller->getOrRegisterEntry(feedEntryOf(post.id, *post.data, avatarId, _avatarImageUrl));
                page << post.id;
            }
            if (refresh && silent) _shownPosts = page;
            else {
                // A page cut at a multiple of seven never repeats a post already shown.
                _shownPosts = _shownPosts.mid(0, start);
                _shownPosts += page;
            }
            // With end at 7, eight gathered posts mean there is more; exactly seven mean that
            // growTo ran out of posts.
            _hasMore = end < _matchingPosts.size();
            _isLoading = false;
            _isLoadingMore = false;
            postsLine() << QStringLiteral("✅ [POSTS TAB] Loaded page with ") + QString::number(page.size()) +
                          QStringLiteral(" posts. Total: ") + QString::number(_shownPosts.size());
        }
    } catch (const std::exception &e) {
        // A stale load's failure must not clear the newer load's list or flags, nor touch members
        // of a destroyed tab.
        if (!current()) co_return;
        postsLine() << QStringLiteral("❌ [POSTS TAB] Error loading posts: ") + QString::fromUtf8(e.what());
        // A failed refresh leaves nothing to page from: the next page asks again. A failed
        // next page keeps what was read, so scrolling asks for it again.
        if (refresh) {
            _matchingPosts.clear();
            _pages = Pages{};
        }
        _isLoading = false;
        _isLoadingMore = false;
    }
    // On a stale exit the flags stay as they are, since they now belong to the load that took
    // over.
    if (!current()) co_return;
    if (refresh) {
        _isRefreshing = false;
        // Reached after a caught error as well, so a failed refresh also starts the pause used by
        // refreshOnReveal.
        _lastLoadedAt = platform::now();
    }
    emit changed();
}

// Signs of removal are tested first and outweigh the rest: a post with a "deletedAt" is out even
// if its status is "published". Any other non-empty status also outweighs the flag, so "draft"
// with isPublished true is rejected. A post without a status needs isPublished true or a
// "publishedAt".
bool ProfilePostsTabState::isPublishedPost(const cloud::CloudMap &data) {
    const cloud::CloudValue *removed = data.find(QStringLiteral("removed"));
    if (removed && removed->type() == cloud::CloudValue::Type::Bool && removed->toBool()) return false;
    const QString status = postsLowerText(data, "status");
    if (status == QLatin1String("deleted")) return false;
    if (postsPresent(data, "deletedAt")) return false;
    if (!status.isEmpty() && status != QLatin1String("published")) return false;
    const cloud::CloudValue *published = data.find(QStringLiteral("isPublished"));
    if ((published && published->type() == cloud::CloudValue::Type::Bool && published->toBool()) || status == QLatin1String("published"))
        return true;
    return postsPresent(data, "publishedAt");
}

// A post is refused if any of its three type fields names video or music, or if a single media
// item is audio or video, even among pictures. Fields that are missing or not text do not count
// against it.
bool ProfilePostsTabState::isPostContentType(const cloud::CloudMap &data) {
    const QString content = postsLowerText(data, "contentType");
    const QString source = postsLowerText(data, "sourceType");
    const QString collection = postsLowerText(data, "sourceCollection");
    if (content == QLatin1String("video") || content == QLatin1String("music")) return false;
    if (source == QLatin1String("video") || source == QLatin1String("music")) return false;
    if (collection == QLatin1String("videos") || collection == QLatin1String("music")) return false;
    const cloud::CloudValue *media = data.find(QStringLiteral("mediaItems"));
    if (!media || !media->isArray()) return true;
    for (const cloud::CloudValue &item : media->toArray()) {
        if (!item.isMap()) continue;
        const QString type = postsLowerText(item.toMap(), "type");
        if (type == QLatin1String("audio") || type == QLatin1String("video")) return false;
    }
    return true;
}

// Builds the entry from two views of the document: the JSON copy for texts and plain values, and
// the original map where the database type matters, for times and media. It throws if "mediaItems"
// is present but not a list.
Json ProfilePostsTabState::feedEntryOf(const QString &id, const cloud::CloudMap &data, const QString &avatarId,
                                       const QString &avatarPicture) {
    const Json doc = cloud::toJson(data);
    auto text = [&](const char *key) -> std::optional<QString> {
        const Json *v = json::member(doc, key);
        if (!v || v->is_null()) return std::nullopt;
        // A value that is not text is written out as JSON, so a numeric userId of 42 becomes "42"
        // instead of being lost.
        return v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
    };
    auto valueOr = [&](const char *key, Json fallback) {
        const Json *v = json::member(doc, key);
        // Unlike text(), this keeps the stored JSON type, and the fallback replaces a null as well
        // as a missing value.
        return v && !v->is_null() ? *v : fallback;
    };
    Json pictures = Json::array();
    std::optional<QString> mainPicture, video, audio, thumbnail;
    const cloud::CloudValue *media = data.find(QStringLiteral("mediaItems"));
    if (media && !media->isNull()) {
        if (!media->isArray()) throw std::runtime_error("mediaItems is not a list");
        for (const cloud::CloudValue &item : media->toArray()) {
            if (!item.isMap()) continue;
            const cloud::CloudMap &m = item.toMap();
            const QString type = m.value(QStringLiteral("type")).toString();
            const QString url = m.value(QStringLiteral("url")).toString();
            if (url.isEmpty()) continue;
            if (type == QLatin1String("image")) {
                pictures.push_back(url.toStdString());
                // The first picture with an address becomes "mediaUrl"; it also stays in
                // "mediaUrls" with the others.
                if (!mainPicture) mainPicture = url;
            } else if (type == QLatin1String("video") && !video) {
                video = url;
                thumbnail = m.value(QStringLiteral("thumbnailUrl")).toString();
            } else if (type == QLatin1String("audio") && !audio) {
                audio = url;
            }
        }
    }
    auto orNull = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); };
    const QString userName = text("avatarDisplayName").value_or(text("avatarName").value_or(QStringLiteral("Anonymous")));
    QString picture = avatarPicture;
    // The tab's own picture wins, and the addresses stored in the post are a fallback.
    if (picture.isEmpty()) picture = text("avatarImageUrl").value_or(text("avatar_url").value_or(QString()));
    Json created = nullptr;
    for (const char *key : {"createdAt", "publishedAt"}) {
        const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
        if (v && v->type() == cloud::CloudValue::Type::Timestamp) {
            created = postsTimeText(v->toTimestamp());
            break;
        }
    }
    // With no timestamp under either key the entry takes the time at which it is built, so its
    // "createdAt" is never null.
    if (created.is_null()) created = postsTimeText(platform::now());

    Json entry = Json::object();
    entry["id"] = id.toStdString();
    entry["feedId"] = id.toStdString();
    entry["userId"] = text("userId").value_or(QString()).toStdString();
    entry["userName"] = userName.toStdString();
    entry["avatarName"] = userName.toStdString();
    entry["avatarId"] = text("avatarId").value_or(avatarId).toStdString();
    entry["userAvatar"] = picture.toStdString();
    entry["content"] = text("content").value_or(QString()).toStdString();
    entry["title"] = text("title").value_or(QString()).toStdString();
    entry["mediaUrl"] = orNull(mainPicture);
    entry["mediaUrls"] = pictures;
    entry["videoUrl"] = orNull(video);
    entry["audioUrl"] = orNull(audio);
    entry["thumbnailUrl"] = orNull(thumbnail);
    entry["createdAt"] = created;
    entry["chakraScores"] = Json::array();
    entry["keywords"] = valueOr("hashtags", Json::array());
    entry["analysis"] = "";
    entry["likesCount"] = valueOr("likes", 0);
    entry["commentsCount"] = valueOr("commentCount", 0);
    entry["viewerHasLiked"] = valueOr("viewerHasLiked", false);
    entry["source"] = valueOr("source", "app");
    entry["contentType"] = valueOr("contentType", "text");
    entry["durationMs"] = nullptr;
    entry["sourceType"] = valueOr("sourceType", "post");
    entry["sourceCollection"] = valueOr("sourceCollection", "quarn_feed_posts");
    entry["sourceId"] = valueOr("sourceId", nullptr);
    return entry;
}

// Watches the top row of the avatar's "createdAt" index. The query does not filter by status or
// type, so a new draft or video also leads to a refresh, and the filters then decide what is
// shown.
void ProfilePostsTabState::followNewest() {
    // The old stream, a waiting reload and the last id seen all belong to the previous avatar.
    // They are dropped before the early return, so an empty avatar id leaves nothing running.
    _newestSub.cancel();
    _newestSettle.cancel();
    _newestSeen.reset();
    if (_avatarId.isEmpty() || !AppCloud::db()) return;
    QPointer self(this);
    _newestSub = createdNewestFirst(_avatarId, std::nullopt, false, 1)
                     .onSnapshot(
                         [self](const cloud::QuerySnapshot &snap) {
                             if (!self) return;
                             const QString newest = snap.empty() ? QString() : snap.docs().front().id();
                             // The first answer is what the first load reads; a like changes no id.
                             const std::optional<QString> seen = std::exchange(self->_newestSeen, newest);
                             // If the answers are A, A, B, the first sets the baseline, the second
                             // changes nothing and the third refreshes. An avatar without posts
                             // has an empty id as its baseline, so its first post counts as a
                             // change.
                             if (!seen || *seen == newest) return;
                             self->refreshForNewest();
                         },
                         [](const cloud::CloudException &e) { postsLine() << QStringLiteral("[POSTS TAB] newest post stream: ") + QString::fromUtf8(e.what()); });
}

void ProfilePostsTabState::refreshForNewest() {
    QPointer self(this);
    // A publish writes the post and then its counts: one reload after the burst.
    _newestSettle.cancel();
    // Each call cancels the waiting timer and starts a new one: changes at 0 and 300 ms give one
    // reload at about 700 ms.
    _newestSettle = platform::Clock::current().singleShot(std::chrono::milliseconds(400), [self] {
        if (!self) return;
        // Calling loadJournals now would return at once and the new post could be missed, so the
        // wait is repeated until the running refresh has finished.
        if (self->_isRefreshing) return self->refreshForNewest();  // the running one may predate the post
        platform::fireAndForget(self->loadJournals(true, !self->_shownPosts.isEmpty()), QStringLiteral("[POSTS TAB] new post"));
    });
}

} // namespace qh
