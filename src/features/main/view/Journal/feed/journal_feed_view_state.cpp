/*
 * Keeps the rows and state strings of a post list in step with a shared feed controller.
 * componentComplete obtains the controller and connects its signals; until then, methods that need
 * it do nothing or return a neutral value. A change to the entry list rebuilds the rows, while a
 * change inside one entry replaces only that entry's row. User actions are passed on to the
 * controller by post id, and blocking or deleting first waits for a confirming dialog.
 */
#include "features/main/view/Journal/feed/journal_feed_view_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "features/main/controller/feed_entry.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/Journal/feed/journal_feed_item_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/feed/feed_impressions.h"
#include "services/reach/block_service.h"

namespace qh {

namespace {

// The app's yes-or-no dialog: closes with true only for its confirming button.
const QUrl kAskDialog(QStringLiteral("qrc:/Quarnhold/features/main/view/characters_scenarios/StoryAskDialog.qml"));

// Empty when there is no auth object or nobody is signed in; FeedPostRow::from relies on that to
// mark no post as own.
QString signedInUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// A fractional count is cut toward zero, so 3.9 becomes 3. A missing key, null or a number written
// as a string gives 0, which shownCount then turns into empty text.
qint64 countOf(const Json &post, const char *key) {
    const Json v = post.contains(key) ? post[key] : Json();
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number()) return static_cast<qint64>(v.get<double>());
    return 0;
}

// The count beside an action glyph: nothing at 0.
QString shownCount(qint64 n) { return n > 0 ? JournalFeedItemRules::formatCount(n) : QString(); }

} // namespace

// The position is the link between a column and its field, so renumbering a case changes what
// readers of that column receive. A position outside 0 to 18 gives an invalid QVariant.
QVariant FeedPostRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return authorName;
    case 2: return avatarId;
    case 3: return userId;
    case 4: return authorPicture;
    case 5: return hasProfile;
    case 6: return age;
    case 7: return content;
    case 8: return badgeLabel;
    case 9: return badgeIcon;
    case 10: return badgeColor;
    case 11: return imageUrl;
    case 12: return imageCount;
    case 13: return isVideo;
    case 14: return posterUrl;
    case 15: return commentsText;
    case 16: return likesText;
    case 17: return liked;
    case 18: return own;
    default: return {};
    }
}

// Builds a self-contained snapshot of the entry. Later changes to the entry don't reach the row,
// so refreshRow has to call this again. The caller passes uid and time, which lets a whole rebuild
// use the same values for its rows.
FeedPostRow FeedPostRow::from(const FeedEntry &entry, const QString &uid, qint64 nowMicros) {
    const Json &post = entry.map();
    const auto now = platform::Timestamp::fromMicros(nowMicros);
    FeedPostRow row;
    row.id = entry.id();
    row.authorName = JournalFeedItemRules::displayName(post);
    row.avatarId = json::text(post, "avatarId");
    row.userId = json::text(post, "userId");
    row.authorPicture = json::text(post, "userAvatar");
    row.hasProfile = JournalFeedItemRules::hasProfile(post);
    row.age = JournalFeedItemRules::formatTimeAgo(JournalFeedItemRules::createdAt(post, now), now);
    row.content = json::text(post, "content");
    const auto badge = JournalFeedItemRules::badge(post);
    row.badgeLabel = badge.label;
    row.badgeIcon = badge.icon;
    row.badgeColor = badge.color;
    if (const Json *media = json::member(post, "mediaUrls"); media && media->is_array()) {
        // The count covers the whole list, though only its first element becomes imageUrl: three
        // media urls give imageCount 3 and the first url. An empty list leaves imageUrl empty, and
        // the poster then falls back to thumbnailUrl.
        row.imageCount = static_cast<int>(media->size());
        if (!media->empty()) row.imageUrl = json::text(&media->front());
    }
    row.isVideo = JournalFeedItemRules::isVideoPost(post);
    row.posterUrl = row.imageUrl.isEmpty() ? json::text(post, "thumbnailUrl") : row.imageUrl;
    row.commentsText = shownCount(countOf(post, "commentsCount"));
    row.likesText = shownCount(countOf(post, "likesCount"));
    row.liked = json::isTrue(post, "viewerHasLiked");
    // Without the check on uid, a signed-out viewer would match a post that has no userId, since
    // both would be empty.
    row.own = !uid.isEmpty() && row.userId == uid;
    return row;
}

JournalFeedViewState::JournalFeedViewState(QObject *parent) : QObject(parent), _rows(this) {}

// The entries are shared with the feed and can outlive this object. Their connections are cut
// here, while the members that refreshRow uses still exist; the QObject base would cut them only
// after those members are gone.
JournalFeedViewState::~JournalFeedViewState() {
    for (const auto &c : _entryWatches) disconnect(c);
}

// The guard makes a second call harmless, as it would otherwise connect the signals twice. Signals
// are connected before the first rebuild and request, so a change set off by either is not missed.
void JournalFeedViewState::componentComplete() {
    if (_started) return;
    _started = true;
    _feed = JournalFeedController::obtain();
    connect(_feed.get(), &JournalFeedController::entriesChanged, this, [this] { rebuild(); });
    for (auto signal : {&JournalFeedController::isLoadingChanged, &JournalFeedController::hasMoreChanged})
        connect(_feed.get(), signal, this, &JournalFeedViewState::changed);
    connect(_feed.get(), &JournalFeedController::newPostsCountChanged, this, [this] {
        const int n = _feed->newPostsCount();
        // The pill keeps its own count, taken only while the list is away from the top. A later
        // drop to 0 isn't copied: after 3 new posts the pill stays at 3 until it is tapped or the
        // list reaches the top.
        if (n > 0 && !_atTop) _pillCount = n;
        emit changed();
    });
    rebuild();
    // Only the unscoped list asks for a page, and only when the shared controller holds no entries
    // yet. A scoped list shows just the ids it was given.
    if (!_scoped && _feed->entries().isEmpty()) _feed->requestFeed(false);
}

// The comparison includes order, so the same ids rearranged cause a rebuild. Ids set before
// componentComplete are simply kept: rebuild returns early without a feed, and the first rebuild
// there picks them up.
void JournalFeedViewState::setPostIds(const QStringList &ids) {
    if (ids == _postIds) return;
    _postIds = ids;
    rebuild();
    emit changed();
}

// A scoped list follows the order of _postIds, not that of the feed, and leaves out ids for which
// the feed has no entry.
QList<std::shared_ptr<FeedEntry>> JournalFeedViewState::shownEntries() const {
    if (!_feed) return {};
    if (!_scoped) return _feed->entries();
    QList<std::shared_ptr<FeedEntry>> out;
    for (const QString &id : _postIds)
        if (auto entry = _feed->getEntry(id)) out << entry;
    return out;
}

// The uid and the time are read once, so the ages in one pass are measured from the same instant.
// Entries that are null or have no id are dropped, and a repeated id keeps its first place: a, b,
// a gives rows a, b.
void JournalFeedViewState::rebuild() {
    if (!_feed) return;
    const QString uid = signedInUid();
    const qint64 now = platform::now().micros();
    std::vector<FeedPostRow> next;
    QSet<QString> seen;
    for (const auto &entry : shownEntries()) {
        if (!entry || entry->id().isEmpty() || seen.contains(entry->id())) continue;
        seen.insert(entry->id());
        next.push_back(FeedPostRow::from(*entry, uid, now));
    }
    _rows.replaceAll(std::move(next));
    watchEntries();
    emit changed();
}

// Old connections must go first, or an entry that stays across rebuilds would gain another
// connection each time and refresh its row repeatedly. The lambda captures the id rather than the
// entry, so a connection doesn't keep the entry alive.
void JournalFeedViewState::watchEntries() {
    for (const auto &c : _entryWatches) disconnect(c);
    _entryWatches.clear();
    for (const auto &entry : shownEntries()) {
        if (!entry) continue;
        const QString id = entry->id();
        _entryWatches << connect(entry.get(), &FeedEntry::changed, this, [this, id] { refreshRow(id); });
    }
}

// Looks the entry up again by id, since it may have left the feed. An id without a row is ignored,
// so this never adds one; adding is left to rebuild.
void JournalFeedViewState::refreshRow(const QString &id) {
    if (!_feed) return;
    const auto entry = _feed->getEntry(id);
    if (!entry || !_rows.contains(id)) return;
    _rows.update(FeedPostRow::from(*entry, signedInUid(), platform::now().micros()));
}

// Existing rows win over loading, so a reload keeps the posts on screen; "loading" appears only
// while there is nothing to show.
QString JournalFeedViewState::view() const {
    if (_rows.count() > 0) return QStringLiteral("posts");
    return _feed && _feed->isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
}

// "end" needs a feed with nothing more to fetch, and it wins even while a load is running. With
// more to come, the footer is "spinner" during a load and "gap" otherwise; without a feed it is
// also "gap".
QString JournalFeedViewState::footer() const {
    if (!_feed || _feed->hasMore()) return _feed && _feed->isLoading() ? QStringLiteral("spinner") : QStringLiteral("gap");
    return QStringLiteral("end");
}

int JournalFeedViewState::newPostsCount() const { return _feed ? _feed->newPostsCount() : 0; }

QString JournalFeedViewState::refreshLabel() const {
    const int n = newPostsCount();
    return n < 1 ? QStringLiteral("Refresh") : QString::number(n) + QStringLiteral(" new");
}

QString JournalFeedViewState::pillText() const {
    return _pillCount == 1 ? QStringLiteral("See new post") : QStringLiteral("See ") + QString::number(_pillCount) + QStringLiteral(" new posts");
}

double JournalFeedViewState::savedScrollOffset() const { return _feed ? _feed->savedScrollOffset() : 0; }

void JournalFeedViewState::refresh() {
    if (!_feed) return;
    // With posts already waiting, as when the label reads "3 new", they are shown instead of
    // requesting the feed again.
    if (newPostsCount() < 1) _feed->requestFeed(true);
    else _feed->showNewPosts();
}

void JournalFeedViewState::pullToRefresh() {
    if (!_feed) return;
    qDebug().noquote() << QStringLiteral("📥 Resyncing journal entries for current avatar");
    platform::fireAndForget(_feed->refreshForAvatarChange(), QStringLiteral("[Feed] resync"));
}

void JournalFeedViewState::scrolled(qreal offset, qreal maximum) {
    // An unscrollable list has a maximum of 0, and offset 0 would otherwise pass the test below
    // and request pages.
    if (!_feed || maximum <= 0) return;
    // The next page is requested in the last fifth of the range: with a maximum of 1000, from
    // offset 800 on. The loading check keeps the many scroll events during one request from
    // starting others.
    if (offset >= 0.8 * maximum && !_feed->isLoading() && _feed->hasMore()) _feed->requestFeed(false);
}

// Only crossing the threshold has an effect: 50 still counts as the top, 51 does not. Arriving at
// the top clears both the pill and the feed's indicator.
void JournalFeedViewState::listMoved(qreal offset) {
    const bool atTop = offset <= 50;
    if (atTop == _atTop) return;
    _atTop = atTop;
    if (atTop) {
        _pillCount = 0;
        if (_feed) _feed->clearNewPostsIndicator();
    }
    emit changed();
}

void JournalFeedViewState::pillTapped() {
    _pillCount = 0;
    if (_feed) _feed->showNewPosts();
    emit changed();
}

// The offset is stored in the controller rather than here, and savedScrollOffset reads it back
// from there.
void JournalFeedViewState::leave(qreal offset) {
    if (_feed) _feed->setSavedScrollOffset(offset);
}

void JournalFeedViewState::toggleLike(const QString &postId) {
    if (!_feed || postId.isEmpty()) return;
    platform::fireAndForget(_feed->toggleLike(postId), QStringLiteral("[Feed] like"));
}

void JournalFeedViewState::cardVisibility(const QString &postId, qreal fraction) {
    FeedImpressions::instance().onVisibilityChanged(postId, fraction);
}

// An own post offers only deletion. Another author's post offers blocking, provided it has an
// avatarId to block; otherwise the menu is empty.
QVariantList JournalFeedViewState::menuFor(const QString &postId) const {
    const FeedPostRow *row = _rows.find(postId);
    if (!row) return {};
    auto entry = [](const char *key, const QString &label, const char *icon) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("destructive"), true}};
    };
    if (row->own) return {entry("delete", QStringLiteral("Delete"), "delete_outline")};
    if (row->avatarId.isEmpty()) return {};
    const Json &post = _feed->getEntry(postId) ? _feed->getEntry(postId)->map() : Json::object();
    const QString name = json::text(post, "avatarName");
    return {entry("block", QStringLiteral("Block ") + (name.isEmpty() ? QStringLiteral("this person") : name), "block")};
}

void JournalFeedViewState::menuChosen(const QString &postId, const QString &key) {
    const FeedPostRow *row = _rows.find(postId);
    if (!row || !_feed) return;
    // Repeats the conditions of menuFor, because the row may have been rebuilt between opening the
    // menu and choosing from it.
    if (key == QLatin1String("block") && !row->own && !row->avatarId.isEmpty()) {
        const auto entry = _feed->getEntry(postId);
        const QString name = entry ? entry->text("avatarName") : QString();
        // The coroutine takes its strings by value. The row pointer must not be kept across the
        // wait, since a rebuild while the dialog is open replaces the rows.
        platform::fireAndForget(confirmAndBlock(row->avatarId, name.isEmpty() ? QStringLiteral("this person") : name),
                                QStringLiteral("[feed] block"));
    } else if (key == QLatin1String("delete") && row->own) {
        platform::fireAndForget(confirmAndDelete(postId), QStringLiteral("[feed] delete"));
    }
}

void JournalFeedViewState::openPost(const QString &postId) {
    if (postId.isEmpty()) return;
    const QVariantMap arguments{{QStringLiteral("postId"), postId}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/feed-post"), arguments), QStringLiteral("[feed] post page"));
}

QCoro::Task<> JournalFeedViewState::confirmAndBlock(QString avatarId, QString name) {
    // The local pointer keeps the controller alive while the dialog is open. Nothing after the
    // wait touches a member of this object, so it may be destroyed in the meantime.
    const std::shared_ptr<JournalFeedController> feed = _feed;
    QVariantMap ask{{QStringLiteral("title"), BlockService::confirmTitle(name)},
                    {QStringLiteral("message"), BlockService::confirmText()},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Block")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kAskDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    // An answer without a value converts to false and counts as cancelling. The feed can also have
    // closed during the wait, so it is checked now rather than before the dialog.
    if (!answer.toBool() || !feed || feed->isClosed()) co_return;
    auto blocking = feed->blockAuthor(avatarId, name);
    co_await std::move(blocking);
}

QCoro::Task<> JournalFeedViewState::confirmAndDelete(QString postId) {
    // Held locally for the same reason as in confirmAndBlock: the code after the wait uses only
    // this pointer and the copied id.
    const std::shared_ptr<JournalFeedController> feed = _feed;
    QVariantMap ask{{QStringLiteral("title"), QStringLiteral("Delete post")},
                    {QStringLiteral("message"), QStringLiteral("This will permanently delete this post from your profile and the public "
                                                               "feed. This action cannot be undone.")},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Delete")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kAskDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    if (!answer.toBool() || !feed || feed->isClosed()) co_return;
    auto deleting = feed->deletePost(postId);
    co_await std::move(deleting);
}

// An item at 100 with height 200, in a view from 200 to 800, shows 300 - 200 = 100, so 0.5. An
// item outside the view gives a negative overlap, clamped to 0. One taller than the view never
// reaches 1: 1000 high in a view of 500 gives at most 0.5.
qreal JournalFeedViewState::visibleShare(qreal itemTop, qreal itemHeight, qreal viewTop, qreal viewHeight) {
    if (itemHeight <= 0 || viewHeight <= 0) return 0;
    const qreal shown = std::min(itemTop + itemHeight, viewTop + viewHeight) - std::max(itemTop, viewTop);
    return std::clamp(shown / itemHeight, 0.0, 1.0);
}

} // namespace qh
