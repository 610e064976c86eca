/*
 * Drives a list of feed posts: it turns the shared controller's entries into rows, keeps them
 * current, and carries out what the person does to a post. Nothing is shown until
 * componentComplete obtains the controller; from then on its signals lead to rebuild, which
 * replaces the rows, watches each entry and sets one timer for the next age text to change. A
 * change to one entry refreshes just its row. Actions look the post up by id and start coroutines,
 * which hold their own reference to the controller because the page may close while a dialog or
 * request is open.
 */
#include "features/journal/feed/journal_feed_view_state.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "features/home/feed_entry.h"
#include "features/home/journal_feed_controller.h"
#include "features/journal/feed/feed_video_thumbnail.h"
#include "features/journal/feed/journal_feed_item_rules.h"
#include "platform/os/share_sheet.h"
#include "platform/media/video_player_handle.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/feed/feed_impressions.h"
#include "services/reach/block_service.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// The app's yes-or-no dialog: closes with true only for its confirming button.
const QUrl kAskDialog(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));
// The reasons sheet the profile's report uses too; closes with the chosen key, or nothing.
const QUrl kReasonSheet(QStringLiteral("qrc:/Quarnhold/features/profile/ReportReasonSheet.qml"));

// Empty when nobody is signed in, which FeedPostRow::from takes to mean that no post is the
// viewer's own.
QString signedInUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// Missing or non-numeric values count as 0, and a fractional number loses its fraction, so a count
// stored as 12.0 still reads as 12.
qint64 countOf(const Json &post, const char *key) {
    const Json v = post.contains(key) ? post[key] : Json();
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number()) return static_cast<qint64>(v.get<double>());
    return 0;
}

// The count beside an action glyph: nothing at 0.
QString shownCount(qint64 n) { return n > 0 ? JournalFeedItemRules::formatCount(n) : QString(); }

} // namespace

// The numbers are a contract with whoever asks by position: a new field takes the next free
// number, since shifting the others would hand out the wrong values.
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
    case 19: return imageUrls;
    case 20: return videoUrl;
    case 21: return isMusic;
    case 22: return audioUrl;
    case 23: return musicTitle;
    case 24: return musicArtist;
    case 25: return durationMs;
    case 26: return sourceId;
    // An invalid QVariant keeps "the post does not say" apart from a plain false.
    case 27: return verified ? QVariant(*verified) : QVariant();
    default: return {};
    }
}

// Builds the whole row from the post's map, so the same call serves a full rebuild and a single
// refresh. The steps for pictures must come before the poster, which reads their result.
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
    // Set only when the post has the member, so a post without it stays undecided instead of
    // unverified.
    if (json::member(post, "authorVerified")) row.verified = json::isTrue(post, "authorVerified");
    row.age = JournalFeedItemRules::formatTimeAgo(JournalFeedItemRules::createdAt(post, now), now);
    row.content = json::text(post, "content");
    const auto badge = JournalFeedItemRules::badge(post);
    row.badgeLabel = badge.label;
    row.badgeIcon = badge.icon;
    row.badgeColor = badge.color;
    // Empty addresses are left out before counting, so imageCount matches imageUrls: three items
    // with one empty give a count of 2.
    if (const Json *media = json::member(post, "mediaUrls"); media && media->is_array()) {
        for (const Json &url : *media)
            if (const QString u = json::text(&url); !u.isEmpty()) row.imageUrls << u;
        row.imageCount = static_cast<int>(row.imageUrls.size());
        if (!row.imageUrls.isEmpty()) row.imageUrl = row.imageUrls.front();
    }
    row.videoUrl = json::text(post, "videoUrl");
    // The single "mediaUrl" is a fallback for when the list gave no usable picture; when both
    // exist, the list wins and the single one is ignored.
    if (row.imageUrls.isEmpty()) {
        if (const QString single = json::text(post, "mediaUrl"); !single.isEmpty()) {
            row.imageUrls << single;
            row.imageCount = 1;
            row.imageUrl = single;
        }
    }
    row.isMusic = JournalFeedItemRules::isMusicPost(post);
    row.audioUrl = json::text(post, "audioUrl");
    row.musicTitle = json::text(post, "title");
    row.musicArtist = json::text(post, "avatarName");
    // Follows the same two names as displayName but ends in its own wording, so a nameless song
    // shows "Unknown Artist" rather than "Anonymous".
    if (row.musicArtist.isEmpty()) row.musicArtist = json::text(post, "userName");
    if (row.musicArtist.isEmpty()) row.musicArtist = QStringLiteral("Unknown Artist");
    if (const Json *d = json::member(post, "durationMs"); d && d->is_number()) row.durationMs = d->get<double>();
    row.sourceId = json::text(post, "sourceId");
    row.isVideo = JournalFeedItemRules::isVideoPost(post);
    // The first picture doubles as the video's poster; the thumbnail is used only when there is
    // none.
    row.posterUrl = row.imageUrl.isEmpty() ? json::text(post, "thumbnailUrl") : row.imageUrl;
    row.commentsText = shownCount(countOf(post, "commentsCount"));
    row.likesText = shownCount(countOf(post, "likesCount"));
    row.liked = json::isTrue(post, "viewerHasLiked");
    // Without the check for an empty uid, a signed-out viewer would own each post that lacks a
    // "userId", because two empty strings are equal.
    row.own = !uid.isEmpty() && row.userId == uid;
    return row;
}

JournalFeedViewState::JournalFeedViewState(QObject *parent) : QObject(parent), _rows(this) {}

// The flag is shared with a running resync, which reads it after its wait to learn that this
// object is gone. The timer and the entry connections are dropped here, before the members their
// handlers use are destroyed.
JournalFeedViewState::~JournalFeedViewState() {
    *_alive = false;
    _ageTick.cancel();
    for (const auto &c : _entryWatches) disconnect(c);
}

// Runs its body once. Properties set earlier, such as the post ids, are only stored, because
// rebuild does nothing until the controller is obtained here.
void JournalFeedViewState::componentComplete() {
    if (_started) return;
    _started = true;
    _feed = JournalFeedController::obtain();
    connect(_feed.get(), &JournalFeedController::entriesChanged, this, [this] { rebuild(); });
    for (auto signal : {&JournalFeedController::isLoadingChanged, &JournalFeedController::hasMoreChanged})
        connect(_feed.get(), signal, this, &JournalFeedViewState::changed);
    connect(_feed.get(), &JournalFeedController::newPostsCountChanged, this, [this] {
        const int n = _feed->newPostsCount();
        // The pill keeps its own count: it takes a new figure only while the list is scrolled
        // down, and a drop to 0 does not clear it. Reaching the top or tapping the pill does.
        if (n > 0 && !_atTop) _pillCount = n;
        emit changed();
    });
    // The controller may already hold entries, for which no signal is due, so the first rows are
    // built by hand.
    rebuild();
    // A scoped list shows only the ids it was given, so it never asks for a first page.
    if (!_scoped && _feed->entries().isEmpty()) _feed->requestFeed(false);
}

void JournalFeedViewState::setPostIds(const QStringList &ids) {
    if (ids == _postIds) return;
    _postIds = ids;
    rebuild();
    // Needed although rebuild emits too: before the controller is there, rebuild returns without a
    // signal.
    emit changed();
}

// A scoped list follows the order of the given ids and skips those the feed does not hold;
// otherwise the feed's own list is used.
QList<std::shared_ptr<FeedEntry>> JournalFeedViewState::shownEntries() const {
    if (!_feed) return {};
    if (!_scoped) return _feed->entries();
    QList<std::shared_ptr<FeedEntry>> out;
    for (const QString &id : _postIds)
        if (auto entry = _feed->getEntry(id)) out << entry;
    return out;
}

// Makes the rows anew from the shown entries. One clock reading serves all rows, so their ages
// agree with each other.
void JournalFeedViewState::rebuild() {
    if (!_feed) return;
    const QString uid = signedInUid();
    const qint64 now = AppCloud::agreedNow().micros();
    std::vector<FeedPostRow> next;
    QSet<QString> seen;
    for (const auto &entry : shownEntries()) {
        // Rows are looked up by id, so each id may appear once: for the ids a, b, a the first a is
        // kept and the second dropped.
        if (!entry || entry->id().isEmpty() || seen.contains(entry->id())) continue;
        seen.insert(entry->id());
        next.push_back(FeedPostRow::from(*entry, uid, now));
    }
    _rows.replaceAll(std::move(next));
    watchEntries();
    scheduleAgeTick();
    emit changed();
}

// Sets a single timer for the earliest change among the shown posts. With posts aged 30.2 s and 5
// min 10 s the waits are 0.8 s and 50 s, so it fires after 0.8 s. When all posts show dates, no
// timer runs.
void JournalFeedViewState::scheduleAgeTick() {
    _ageTick.cancel();
    if (!_feed) return;
    const platform::Timestamp now = AppCloud::agreedNow();
    std::optional<platform::Micros> soonest;
    for (const auto &entry : shownEntries()) {
        if (!entry) continue;
        const auto next = JournalFeedItemRules::nextAgeChange(JournalFeedItemRules::createdAt(entry->map(), now), now);
        if (next && (!soonest || *next < *soonest)) soonest = next;
    }
    if (!soonest) return;
    // The timer may fire after this object is destroyed; the guarded pointer then reads as null
    // and the tick is skipped.
    QPointer self(this);
    _ageTick = platform::Clock::current().singleShot(*soonest, [self] {
        if (self) self->tickAges();
    });
}

// Changes only the age text and leaves the rest of the row as it was, then sets the next timer.
// Entries without a row are passed over.
void JournalFeedViewState::tickAges() {
    if (!_feed) return;
    const platform::Timestamp now = AppCloud::agreedNow();
    for (const auto &entry : shownEntries()) {
        const FeedPostRow *shown = entry ? _rows.find(entry->id()) : nullptr;
        if (!shown) continue;
        FeedPostRow row = *shown;
        const QString age = JournalFeedItemRules::formatTimeAgo(JournalFeedItemRules::createdAt(entry->map(), now), now);
        // One timer serves all posts, so most ticks find many texts unchanged; skipping those
        // avoids needless row updates.
        if (age == row.age) continue;
        row.age = age;
        _rows.update(row);
    }
    scheduleAgeTick();
}

// Old connections go first, or each rebuild would add another and one change would refresh the
// same row several times.
void JournalFeedViewState::watchEntries() {
    for (const auto &c : _entryWatches) disconnect(c);
    _entryWatches.clear();
    for (const auto &entry : shownEntries()) {
        if (!entry) continue;
        const QString id = entry->id();
        // The handler keeps the id rather than the entry, so it asks the controller for the
        // current entry when the signal comes.
        _entryWatches << connect(entry.get(), &FeedEntry::changed, this, [this, id] { refreshRow(id); });
    }
}

// Replaces one row without touching the others. An entry that has left the feed, or an id with no
// row, is ignored.
void JournalFeedViewState::refreshRow(const QString &id) {
    if (!_feed) return;
    const auto entry = _feed->getEntry(id);
    if (!entry || !_rows.contains(id)) return;
    _rows.update(FeedPostRow::from(*entry, signedInUid(), platform::now().micros()));
}

// Rows win over loading, so a reload keeps the posts on screen instead of swapping them for a
// loading view.
QString JournalFeedViewState::view() const {
    if (_rows.count() > 0) return QStringLiteral("posts");
    return _feed && _feed->isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
}

// "end" needs a controller that has no more posts; before there is one, the answer is "gap".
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

// Does what refreshLabel promises: with 3 posts waiting the label is "3 new" and they are shown,
// with none it is "Refresh" and the feed is asked again.
void JournalFeedViewState::refresh() {
    if (!_feed) return;
    if (newPostsCount() < 1) _feed->requestFeed(true);
    else _feed->showNewPosts();
}

void JournalFeedViewState::pullToRefresh() {
    // A second pull during a running resync is dropped. resync sets the flag before its first
    // wait, so there is no gap between the two.
    if (!_feed || _refreshing) return;
    platform::fireAndForget(resync(), QStringLiteral("[Feed] resync"));
}

QCoro::Task<> JournalFeedViewState::resync() {
    const std::shared_ptr<JournalFeedController> feed = _feed;
    // Copies of the controller and the flag live in the coroutine, so both remain usable after the
    // wait even if this object is gone.
    std::shared_ptr<bool> alive = _alive;
    qDebug().noquote() << QStringLiteral("📥 Resyncing journal entries for current avatar");
    _refreshing = true;
    emit changed();
    try {
        auto reloading = feed->refreshForAvatarChange();
        co_await std::move(reloading);
    } catch (...) {
        // The controller logs its own failures; the spinner still stops.
    }
    // No member may be touched before this check, since the page can close during the wait.
    if (!*alive) co_return;
    _refreshing = false;
    emit changed();
}

QString JournalFeedViewState::composerAvatarUrl() const {
    if (!_feed || !_feed->lastAvatarImageUrl()) return {};
    return _feed->lastAvatarImageUrl()->trimmed();
}

void JournalFeedViewState::openComposer() { platform::fireAndForget(composeThenReload(), QStringLiteral("[Feed] composer")); }

QCoro::Task<> JournalFeedViewState::composeThenReload() {
    const std::shared_ptr<JournalFeedController> feed = _feed;
    auto composing = platform::Navigator::instance().push(QStringLiteral("/post-creator"));
    co_await std::move(composing);
    // From the wait on, only the local controller is used, never this object. The feed reloads
    // however the composer was closed, because its result is not looked at.
    if (!feed || feed->isClosed()) co_return;
    feed->requestFeed(true);
}

void JournalFeedViewState::scrolled(qreal offset, qreal maximum) {
    // A maximum of 0 means there is nothing to scroll, where the test below would hold at offset 0
    // and ask for more at once.
    if (!_feed || maximum <= 0) return;
    // Asks for more once four fifths are passed: with a maximum of 2000 that is offset 1600.
    // Scroll events during a load are ignored, so they do not pile up requests.
    if (offset >= 0.8 * maximum && !_feed->isLoading() && _feed->hasMore()) _feed->requestFeed(false);
}

// Up to 50 counts as the top. Only crossing that line has an effect, so steady scrolling causes no
// signals.
void JournalFeedViewState::listMoved(qreal offset) {
    const bool atTop = offset <= 50;
    if (atTop == _atTop) return;
    // Set before the indicator is cleared, because the handler for the new-post count reads it.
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

void JournalFeedViewState::leave(qreal offset) {
    // The offset is kept in the controller, from which savedScrollOffset reads it back.
    if (_feed) _feed->setSavedScrollOffset(offset);
}

void JournalFeedViewState::toggleLike(const QString &postId) {
    if (!_feed || postId.isEmpty()) return;
    platform::fireAndForget(_feed->toggleLike(postId), QStringLiteral("[Feed] like"));
}

void JournalFeedViewState::cardVisibility(const QString &postId, qreal fraction) {
    FeedImpressions::instance().onVisibilityChanged(postId, fraction);
}

// Own posts offer deletion; others offer a report, plus a block when the post names an avatar to
// block. An id without a row gives an empty menu.
QVariantList JournalFeedViewState::menuFor(const QString &postId) const {
    const FeedPostRow *row = _rows.find(postId);
    if (!row) return {};
    auto entry = [](const char *key, const QString &label, const char *icon, bool destructive) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("destructive"), destructive}};
    };
    QVariantList rows{entry("share", QStringLiteral("Share post via..."), "ios_share", false),
                      entry("copy", QStringLiteral("Copy link"), "link", false)};
    if (row->own) {
        rows << entry("delete", QStringLiteral("Delete"), "delete_outline", true);
        return rows;
    }
    rows << entry("report", QStringLiteral("Report post"), "flag", false);
    if (!row->avatarId.isEmpty()) {
        const auto shared = _feed ? _feed->getEntry(postId) : nullptr;
        // Takes "avatarName" alone, since the block is for the avatar: a post with just a
        // "userName" is offered as "Block this person".
        const QString name = shared ? shared->text("avatarName") : QString();
        rows << entry("block", QStringLiteral("Block ") + (name.isEmpty() ? QStringLiteral("this person") : name), "block", true);
    }
    return rows;
}

// Checks ownership and the avatar again instead of relying on the menu, as the row may have
// changed while it was open. A key that does not fit the row does nothing.
void JournalFeedViewState::menuChosen(const QString &postId, const QString &key) {
    const FeedPostRow *row = _rows.find(postId);
    if (!row || !_feed) return;
    if (key == QLatin1String("share")) {
        sharePost(postId, QString());
    } else if (key == QLatin1String("copy")) {
        copyPostLink(postId);
    } else if (key == QLatin1String("report") && !row->own) {
        platform::fireAndForget(chooseReasonAndReport(postId), QStringLiteral("[feed] report"));
    } else if (key == QLatin1String("block") && !row->own && !row->avatarId.isEmpty()) {
        const auto entry = _feed->getEntry(postId);
        const QString name = entry ? entry->text("avatarName") : QString();
        // The coroutine takes its strings by value, so they outlast the row they were read from,
        // which a rebuild may replace while the dialog is open.
        platform::fireAndForget(confirmAndBlock(row->avatarId, name.isEmpty() ? QStringLiteral("this person") : name),
                                QStringLiteral("[feed] block"));
    } else if (key == QLatin1String("delete") && row->own) {
        platform::fireAndForget(confirmAndDelete(postId), QStringLiteral("[feed] delete"));
    }
}

QString JournalFeedViewState::postLink(const QString &postId) {
    const QUrl origin(EnvConfig::websiteOrigin());
    // A setting written without a scheme parses to an empty host and is then used as it stands.
    const QString host = origin.host().isEmpty() ? EnvConfig::websiteOrigin() : origin.host().toLower();
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
    return QStringLiteral("https://") + host + QStringLiteral("/p/") + QString::fromLatin1(QUrl::toPercentEncoding(postId));
}

QString JournalFeedViewState::shareText(const QString &link, const QString &byName) {
    // A name of blanks only counts as none, which avoids a line with a gap after "by".
    const QString name = byName.trimmed();
    const QString lead = name.isEmpty() ? QStringLiteral("Check out this post on Quarnhold:")
                                        : QStringLiteral("Check out this post by ") + name + QStringLiteral(" on Quarnhold:");
    return lead + QStringLiteral("\n\n") + link;
}

// The share is counted only after the link is on the clipboard; an empty id or a missing clipboard
// ends earlier, without toast or count.
void JournalFeedViewState::copyPostLink(const QString &postId) {
    if (postId.isEmpty()) return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        qDebug().noquote() << QStringLiteral("[feed] copy link failed: no clipboard");
        return;
    }
    clipboard->setText(postLink(postId));
    showCopiedToast(QStringLiteral("Link copied"));
    if (_feed) platform::fireAndForget(_feed->recordShare(postId), QStringLiteral("[feed] share count"));
}

void JournalFeedViewState::sharePost(const QString &postId, const QString &byName) {
    if (postId.isEmpty()) return;
    // A false result means nothing was handed over, so neither the toast nor the share count
    // follows.
    if (!platform::shareText(shareText(postLink(postId), byName))) {
        qDebug().noquote() << QStringLiteral("[feed] share failed: no clipboard");
        return;
    }
    showCopiedToast(QStringLiteral("Copied to the clipboard"));
    if (_feed) platform::fireAndForget(_feed->recordShare(postId), QStringLiteral("[feed] share count"));
}

void JournalFeedViewState::shareFromCard(const QString &postId) {
    const auto entry = _feed ? _feed->getEntry(postId) : nullptr;
    // Uses the card's display name, so the text may say "by Anonymous"; a post the feed does not
    // hold gets the line without a name.
    sharePost(postId, entry ? JournalFeedItemRules::displayName(entry->map()) : QString());
}

void JournalFeedViewState::repost(const QString &) { showInfoToast(QStringLiteral("Repost feature coming soon!")); }

// A tap on the card has no running player to pass on, hence the null hand-off. An id without a row
// opens as an ordinary post.
void JournalFeedViewState::postTapped(const QString &postId) {
    const FeedPostRow *row = _rows.find(postId);
    if (row && row->isVideo) openVideo(postId, -1, nullptr);
    else openPost(postId);
}

void JournalFeedViewState::openProfile(const QString &postId) {
    const FeedPostRow *row = _rows.find(postId);
    if (!row || !row->hasProfile || row->avatarId.isEmpty()) return;
    const QVariantMap arguments{{QStringLiteral("avatarId"), row->avatarId}, {QStringLiteral("userId"), row->userId}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments), QStringLiteral("[feed] profile"));
}

// Takes the id by value because the coroutine outlives the call that started it, and a reference
// could dangle during the wait.
QCoro::Task<> JournalFeedViewState::chooseReasonAndReport(QString postId) {
    const std::shared_ptr<JournalFeedController> feed = _feed;
    QVariantList reasons;
    for (const BlockService::Reason &r : BlockService::reportReasons())
        reasons << QVariantMap{{QStringLiteral("key"), r.key}, {QStringLiteral("label"), r.label}};
    QVariantMap args{{QStringLiteral("title"), QStringLiteral("Report post")}, {QStringLiteral("reasons"), reasons}};
    auto asking = platform::Navigator::instance().showBottomSheet(kReasonSheet, std::move(args));
    const QVariant answer = co_await std::move(asking);
    const QString reason = answer.toString();
    // Closing the sheet without a choice gives an empty reason, and the controller may have been
    // closed meanwhile; both end without a report.
    if (reason.isEmpty() || !feed || feed->isClosed()) co_return;
    auto reporting = feed->reportPost(postId, reason);
    co_await std::move(reporting);
}

void JournalFeedViewState::openPost(const QString &postId) {
    if (postId.isEmpty()) return;
    const QVariantMap arguments{{QStringLiteral("postId"), postId}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/feed-post"), arguments), QStringLiteral("[feed] post page"));
}

// The hand-off may hold a player that is already running. When the post is found, it travels on to
// the video screen untouched; otherwise the player must be released here, because no screen will
// take it over.
void JournalFeedViewState::openVideo(const QString &postId, double positionMs, QObject *handOff) {
    std::shared_ptr<FeedEntry> entry = _feed ? _feed->getEntry(postId) : nullptr;
    if (!entry) {
        // Nothing to play: the holder's player is not anybody's any more.
        if (auto *holder = qobject_cast<FeedVideoHandOff *>(handOff)) {
            if (auto player = holder->take()) player->dispose();
        }
        return;
    }
    const QVariantMap arguments{{QStringLiteral("post"), entry->data()},
                                {QStringLiteral("handOff"), QVariant::fromValue(handOff)},
                                {QStringLiteral("seekPositionMs"), positionMs}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/feed-video-player"), arguments),
                            QStringLiteral("[feed] video screen"));
}

QCoro::Task<> JournalFeedViewState::confirmAndBlock(QString avatarId, QString name) {
    const std::shared_ptr<JournalFeedController> feed = _feed;
    QVariantMap ask{{QStringLiteral("title"), BlockService::confirmTitle(name)},
                    {QStringLiteral("message"), BlockService::confirmText()},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Block")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kAskDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    // A dialog dismissed without a button gives an invalid answer, which reads as false, so
    // blocking needs an explicit yes.
    if (!answer.toBool() || !feed || feed->isClosed()) co_return;
    auto blocking = feed->blockAuthor(avatarId, name);
    co_await std::move(blocking);
}

QCoro::Task<> JournalFeedViewState::confirmAndDelete(QString postId) {
    const std::shared_ptr<JournalFeedController> feed = _feed;
    QVariantMap ask{{QStringLiteral("title"), QStringLiteral("Delete post")},
                    {QStringLiteral("message"), QStringLiteral("This will permanently delete this post from your profile and the public "
                                                               "feed. This action cannot be undone.")},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Delete")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kAskDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    // The same rule guards deletion: just a true answer and a controller still open let it go
    // ahead.
    if (!answer.toBool() || !feed || feed->isClosed()) co_return;
    auto deleting = feed->deletePost(postId);
    co_await std::move(deleting);
}

// The part of an item's height that lies inside the view, from 0 to 1. An item at 100 with height
// 400 in a view from 0 to 300 shows 300 - 100 = 200, so 0.5. An item taller than the view never
// reaches 1.
qreal JournalFeedViewState::visibleShare(qreal itemTop, qreal itemHeight, qreal viewTop, qreal viewHeight) {
    if (itemHeight <= 0 || viewHeight <= 0) return 0;
    const qreal shown = std::min(itemTop + itemHeight, viewTop + viewHeight) - std::max(itemTop, viewTop);
    // An item outside the view gives a negative overlap, which becomes 0. The height is above zero
    // here, thanks to the first check.
    return std::clamp(shown / itemHeight, 0.0, 1.0);
}

} // namespace qh
