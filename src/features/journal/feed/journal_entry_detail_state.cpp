/*
 * Holds what the page of one journal post shows and does: author, text, media, counts, comment
 * thread, likes, sharing and replies. It starts once, through componentComplete or open, which
 * settle the post's id and where its comments live, then start the comment listener and the
 * background reads. Post fields are read through shown(), which prefers the feed's entry to the
 * local copy, so the feed and this page show the same values. Comments come only from the
 * listener; posting or deleting one changes counts here but not the list. Coroutines copy the
 * _alive flag and test it after a wait, before they touch a member, since the page may be gone by
 * then. Changes reach the view through the single changed signal.
 */
#include "features/journal/feed/journal_entry_detail_state.h"

#include "core/shown_author.h"

#include <QDebug>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "features/home/feed_entry.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "features/journal/feed/journal_feed_item_rules.h"
#include "features/journal/feed/journal_feed_view_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/os/share_sheet.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/feed/feed_impressions.h"
#include "services/reach/verified_lookup.h"
#include "kit/controls/app_toasts.h"

namespace qh {

namespace {

const QUrl kCommentAskDialog(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));

// Empty when there is no auth service or nobody is signed in. Callers take the empty string as "no
// viewer", so it must not be compared with an author id without that check.
QString pageViewerUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// A missing or non-numeric field counts as 0, and a fraction is cut off, so 12.7 gives 12. The
// count getters can therefore read a post with incomplete data without throwing.
qint64 postCount(const Json &post, const char *key) {
    const Json *v = json::member(post, key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number()) return static_cast<qint64>(v->get<double>());
    return 0;
}

void postPageLog(const QString &line) { qDebug().noquote() << line; }

} // namespace

JournalEntryDetailState::JournalEntryDetailState(QObject *parent) : QObject(parent) {}

// Coroutines still waiting hold their own copy of the _alive pointer, so the flag outlives this
// object and tells them to stop. The listener's callbacks use a QPointer for the same purpose.
JournalEntryDetailState::~JournalEntryDetailState() {
    *_alive = false;
    disconnect(_entryWatch);
}

// The id is fixed once the page has started: the listener and the watched entry belong to it, and
// a later binding update would leave them on the old post.
void JournalEntryDetailState::setPostId(const QString &id) {
    if (_started || id == _entryId) return;
    _entryId = id;
    emit changed();
}

// Does nothing if open was already called directly with a post. Otherwise the feed's entry is the
// first choice for the starting data, then the post that came with a link, then an empty object.
void JournalEntryDetailState::componentComplete() {
    if (_started) return;
    _feed = JournalFeedController::obtain();
    Json post = Json::object();
    if (const auto entry = _feed->getEntry(_entryId)) post = entry->map();
    else if (!_linkPost.isEmpty()) post = parseJson(QJsonDocument::fromVariant(_linkPost).toJson(QJsonDocument::Compact));
    if (!post.is_object()) post = Json::object();
    // Written over whatever id the data carried, because open reads the id back from the post.
    post["id"] = _entryId.toStdString();
    open(post);
}

// The ids must be settled before watchEntry and listen, which use them at once. The three reads
// run independently of each other, and none of them holds up the first display.
void JournalEntryDetailState::open(const Json &post) {
    _started = true;
    if (!_feed) _feed = JournalFeedController::obtain();
    _entryId = json::text(post, "id");
    _local = post.is_object() ? post : Json::object();
    const QString collection = json::text(post, "sourceCollection");
    // A post made from something else keeps its comments with that source. With sourceCollection
    // "stories" and sourceId "s1" the thread is read under those two; with neither, it is read
    // under the feed collection and the post's own id.
    _commentCollection = collection.isEmpty() ? QString::fromLatin1(FeedCollection) : collection;
    const QString source = json::text(post, "sourceId");
    _interactionId = source.isEmpty() ? _entryId : source;
    watchEntry();
    listen();
    platform::fireAndForget(loadCurrentAvatar(), QStringLiteral("[JournalDetail] avatar"));
    platform::fireAndForget(verifyEntryId(), QStringLiteral("[JournalDetail] id check"));
    platform::fireAndForget(refreshCounts(), QStringLiteral("[JournalDetail] counts"));
    emit changed();
}

// Relays the feed entry's changed signal as the page's own. It is called again when verifyEntryId
// replaces the id, so the old connection is dropped first. If the feed has no such entry, nothing
// is connected and shown() uses the local copy.
void JournalEntryDetailState::watchEntry() {
    disconnect(_entryWatch);
    if (const auto entry = _feed ? _feed->getEntry(_entryId) : nullptr)
        _entryWatch = connect(entry.get(), &FeedEntry::changed, this, &JournalEntryDetailState::changed);
}

void JournalEntryDetailState::listen() {
    if (_interactionId.isEmpty()) {
        // An empty list, not an unset one: commentsView would otherwise report "loading" for a
        // thread that is never requested.
        _comments = QList<LoopComment>{};
        return;
    }
    QPointer<JournalEntryDetailState> self(this);
    // Both callbacks may run after the page is gone, so they capture a QPointer and test it before
    // touching anything.
    _thread = CommentsService::instance().getComments(
        _commentCollection, _interactionId,
        [self](const CommentsService::Comments &comments) {
            // Each author is asked for once, however many comments they wrote, and comments
            // without an author id are left out.
            if (!self) return;
            // The authors' badges are asked for together.
            QStringList authors;
            for (const LoopComment &c : comments)
                if (!c.creatorId.isEmpty() && !authors.contains(c.creatorId)) authors << c.creatorId;
            if (!authors.isEmpty()) VerifiedLookup::instance().prefetch(authors);
            self->_comments = comments;
            // A delivery after an error clears the error, so the page goes back from "error" to
            // the list by itself.
            self->_commentsFailed = false;
            emit self->changed();
        },
        [self](std::exception_ptr) {
            if (!self) return;
            // The comments received earlier are kept. commentsView tests this flag first, so it
            // reports "error" even when there are rows.
            self->_commentsFailed = true;
            emit self->changed();
        });
}

// Looks the entry up anew at each call, so a post that enters or leaves the feed's cache is
// followed without extra work. While the feed holds the entry, changes to _local don't show.
Json JournalEntryDetailState::shown() const {
    if (_feed)
        if (const auto entry = _feed->getEntry(_entryId)) return entry->map();
    return _local;
}

QString JournalEntryDetailState::authorName() const {
    const QString name = json::text(shown(), "userName");
    return name.isEmpty() ? QStringLiteral("Anonymous") : name;
}

QString JournalEntryDetailState::authorPicture() const { return json::text(shown(), "userAvatar"); }

// The id may be stored under either of two spellings; "avatarId" wins when both are filled.
QString JournalEntryDetailState::authorAvatarId() const {
    const Json post = shown();
    const QString id = json::text(post, "avatarId");
    return id.isEmpty() ? json::text(post, "avatar_id") : id;
}

// Needs a user id, an avatar id, a picture and a real name, and a post not marked as deleted. A
// deletedAt that is present but null counts as not deleted. The name test also catches the
// substitute that authorName gives for an empty name.
bool JournalEntryDetailState::authorNavigable() const {
    const Json post = shown();
    const Json *deleted = json::member(post, "deletedAt");
    return !json::text(post, "userId").isEmpty() && !authorAvatarId().isEmpty() && (!deleted || deleted->is_null()) &&
           authorName() != QLatin1String("Anonymous") && !authorPicture().isEmpty();
}

QString JournalEntryDetailState::authorUserId() const { return json::text(shown(), "userId"); }

// Has three outcomes: an invalid QVariant, undefined in QML, when the post doesn't say, otherwise
// true or false. The view can so tell "unknown" from "not verified".
QVariant JournalEntryDetailState::authorVerified() const {
    const Json post = shown();
    if (!json::member(post, "authorVerified")) return {};
    return json::isTrue(post, "authorVerified");
}

QString JournalEntryDetailState::content() const {
    QString text = json::text(shown(), "content");
    // The entities the feed's server leaves in a post's text.
    static const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    // The order of the table matters: "&amp;" comes last, so a text that held "&amp;lt;" ends as
    // "&lt;". Were it first, the result would be decoded a second time and become "<".
    for (const auto &[from, to] : entities) text.replace(QLatin1String(from), QLatin1String(to));
    return text;
}

// The single mediaUrl is used only when the list is missing or yields no usable address, so a post
// carrying both doesn't show its picture twice. Empty items in the list are dropped.
QStringList JournalEntryDetailState::mediaUrls() const {
    const Json post = shown();
    QStringList urls;
    if (const Json *media = json::member(post, "mediaUrls"); media && media->is_array())
        for (const Json &m : *media)
            if (const QString url = json::scalarText(&m); !url.isEmpty()) urls << url;
    if (urls.isEmpty())
        if (const QString one = json::text(post, "mediaUrl"); !one.isEmpty()) urls << one;
    return urls;
}

// An empty map means that the post isn't music. The artist falls back from the avatar's name to
// the user's name to a fixed text, the duration to 0, and the cover is the first of mediaUrls or
// empty.
QVariantMap JournalEntryDetailState::music() const {
    const Json post = shown();
    if (!JournalFeedItemRules::isMusicPost(post)) return {};
    QString artist = json::text(post, "avatarName");
    if (artist.isEmpty()) artist = json::text(post, "userName");
    if (artist.isEmpty()) artist = QStringLiteral("Unknown Artist");
    const QStringList covers = mediaUrls();
    double duration = 0;
    if (const Json *d = json::member(post, "durationMs"); d && d->is_number()) duration = d->get<double>();
    return {{QStringLiteral("audioUrl"), json::text(post, "audioUrl")},
            {QStringLiteral("title"), json::text(post, "title")},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("durationMs"), duration},
            {QStringLiteral("sourceId"), json::text(post, "sourceId")},
            {QStringLiteral("avatarId"), json::text(post, "avatarId")},
            {QStringLiteral("cover"), covers.isEmpty() ? QString() : covers.front()}};
}

QString JournalEntryDetailState::dateLine() const {
    const auto now = platform::now();
    const QDateTime at = JournalFeedItemRules::createdAt(shown(), now).toDateTime().toLocalTime();
    return formatFullDate(at) + QStringLiteral(" · ") + formatTime(at);
}

// Zero gives an empty string rather than "0". A negative number, which the local count could reach
// through bumpLocalCount, is hidden in the same way.
QString JournalEntryDetailState::repliesCount() const {
    const qint64 n = postCount(shown(), "commentsCount");
    return n > 0 ? formatCount(n) : QString();
}

QString JournalEntryDetailState::likesCount() const {
    const qint64 n = postCount(shown(), "likesCount");
    return n > 0 ? formatCount(n) : QString();
}

// Only exactly 1 takes the singular, so 0 reads "Replies". The rounded text isn't used for this
// choice.
QString JournalEntryDetailState::repliesNoun() const {
    return postCount(shown(), "commentsCount") == 1 ? QStringLiteral("Reply") : QStringLiteral("Replies");
}

QString JournalEntryDetailState::likesNoun() const {
    return postCount(shown(), "likesCount") == 1 ? QStringLiteral("Like") : QStringLiteral("Likes");
}

bool JournalEntryDetailState::liked() const { return json::isTrue(shown(), "viewerHasLiked"); }

// The order of the tests counts: an error hides everything else, and an unset _comments means that
// no delivery has come yet, unlike a delivered empty list.
QString JournalEntryDetailState::commentsView() const {
    if (_commentsFailed) return QStringLiteral("error");
    if (!_comments) return QStringLiteral("loading");
    return _comments->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QVariantList JournalEntryDetailState::commentRows() const {
    if (!_comments) return {};
    return threadRows(*_comments, _expanded, pageViewerUid(), platform::now());
}

QString JournalEntryDetailState::inputHint() const {
    return _replyTarget ? QStringLiteral("Reply to ") + _replyTarget->second + QStringLiteral("...") : QStringLiteral("Add a comment...");
}

// _interactionAllowed goes false when verifyEntryId finds no post in the feed collection to attach
// a like to. The like itself is left to the feed controller; liked() reads the result back from
// the post.
void JournalEntryDetailState::toggleLike() {
    if (!_interactionAllowed) {
        emit notice(QStringLiteral("Cannot like unsynced entry"), QStringLiteral("plain"), 4000);
        return;
    }
    if (_feed) platform::fireAndForget(_feed->toggleLike(_entryId), QStringLiteral("[JournalDetail] like"));
}

void JournalEntryDetailState::repost() { AppToasts::info(QStringLiteral("Repost feature coming soon!")); }

// Following needs a signed-in viewer who isn't the author, on top of what authorNavigable asks
// for.
bool JournalEntryDetailState::followable() const {
    const QString uid = pageViewerUid();
    return authorNavigable() && !uid.isEmpty() && authorUserId() != uid;
}

// The share is counted and the toast shown only after shareText reports success, so a failed
// attempt doesn't raise the number.
void JournalEntryDetailState::share() {
    if (_entryId.isEmpty()) return;
    const QString name = authorName();
    if (!platform::shareText(JournalFeedViewState::shareText(JournalFeedViewState::postLink(_entryId), name),
                             QStringLiteral("A post by ") + name)) {
        postPageLog(QStringLiteral("[post] share failed: no clipboard"));
        return;
    }
    AppToasts::copied(QStringLiteral("Copied to the clipboard"));
    if (_feed) platform::fireAndForget(_feed->recordShare(_entryId), QStringLiteral("[post] share count"));
}

void JournalEntryDetailState::authorRowVisibility(qreal fraction) {
    if (_entryId.isEmpty()) return;
    FeedImpressions::instance().onVisibilityChanged(_entryId, fraction);
}

// Flips one comment between open and closed. Only the set of ids changes here; threadRows reads it
// when the rows are next built.
void JournalEntryDetailState::toggleReplies(const QString &commentId) {
    if (_expanded.contains(commentId)) _expanded.remove(commentId);
    else _expanded.insert(commentId);
    emit changed();
}

// Keeps the id and the name together: submitComment sends the id as the parent, inputHint shows
// the name. A second call replaces the first target.
void JournalEntryDetailState::setReplyMode(const QString &commentId, const QString &name) {
    _replyTarget = std::make_pair(commentId, name);
    emit changed();
}

void JournalEntryDetailState::cancelReplyMode() {
    _replyTarget.reset();
    emit changed();
}

void JournalEntryDetailState::submit(const QString &text) {
    platform::fireAndForget(submitComment(text), QStringLiteral("[Comment] submit"));
}

// The text is taken by value because the coroutine outlives the caller's string. Posting goes
// through four steps: check, read the viewer's avatar, add the comment, then raise the counts and
// tell the view.
QCoro::Task<> JournalEntryDetailState::submitComment(QString text) {
    if (!_interactionAllowed) {
        emit notice(QStringLiteral("Cannot comment on unsynced entry"), QStringLiteral("plain"), 4000);
        co_return;
    }
    const QString words = text.trimmed();
    // Text of only spaces is dropped silently, and _submitting stops a second tap from posting the
    // same words twice. Each later way out for a living page must set the flag back, or the input
    // would stay locked.
    if (words.isEmpty() || _submitting) co_return;
    _submitting = true;
    emit changed();
    const std::shared_ptr<bool> alive = _alive;
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        _submitting = false;
        emit changed();
        co_return;
    }
    // Read before the first wait, so the name belongs to the user who pressed send.
    const QString userDisplayName = auth->currentUser()->displayName.value_or(QString());
    try {
        std::optional<Json> avatar;
        if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
            QCoro::Task<std::optional<Json>> reading = home->getCurrentAvatar(false);
            avatar = co_await std::move(reading);
        }
        if (!*alive) co_return;
        std::optional<QString> avatarId, avatarName, picture;
        QString displayName = QStringLiteral("Anonymous");
        if (avatar && avatar->is_object()) {
            avatarId = json::optString(*avatar, "id");
            avatarName = json::optString(*avatar, "name");
            picture = json::optString(*avatar, "imageUrl");
            if (avatarName && !avatarName->isEmpty()) displayName = *avatarName;
        }
        // The avatar's name comes first, then the account's name, then "Anonymous". For an avatar
        // without a name and an account called "Mira" the comment is posted as "Mira". An avatar
        // actually named "Anonymous" is treated as nameless too.
        if (displayName == QLatin1String("Anonymous") && !userDisplayName.isEmpty()) displayName = userDisplayName;
        postPageLog(QStringLiteral("[Comment] as %1, picture %2, avatar %3 / %4")
                      .arg(displayName, picture && !picture->isEmpty() ? QStringLiteral("yes") : QStringLiteral("no"),
                           avatarId.value_or(QString()), avatarName.value_or(QString())));
        if (picture && !picture->isEmpty()) _inputPicture = *picture;
        // Read after the avatar has arrived, so a reply mode cancelled or changed during that wait
        // is respected.
        const std::optional<QString> parent = _replyTarget ? std::optional<QString>(_replyTarget->first) : std::nullopt;
        QCoro::Task<QString> adding = CommentsService::instance().addComment(_commentCollection, avatarId, avatarName, picture,
                                                                             displayName, parent, _interactionId, words, mirrorPost());
        co_await std::move(adding);
        if (!*alive) co_return;
        // Both counts are raised because the page shows the feed's entry when there is one and
        // _local otherwise.
        if (_feed) _feed->updateCommentCount(_entryId, 1);
        bumpLocalCount(1, 0);
        // Cleared only on success. After a failure the target stays, so another try is still a
        // reply to the same comment.
        _replyTarget.reset();
        _submitting = false;
        emit submitted();
        emit changed();
        QPointer<JournalEntryDetailState> self(this);
        // The timer is tied to this object, so it doesn't fire for a page that has closed in the
        // meantime.
        QTimer::singleShot(300, this, [self] {
            if (self) emit self->scrollToEnd();
        });
        co_return;
    } catch (const CommentRefused &refused) {
        // A refusal brings its own text for the reader; any other failure gets the general
        // sentence below.
        if (*alive) emit notice(refused.text(), QStringLiteral("error"), 4000);
    } catch (const std::exception &) {
        if (*alive) emit notice(QStringLiteral("Couldn't post your comment. Please try again."), QStringLiteral("error"), 4000);
    }
    // Only the failure paths get here, as success has already returned. The input is unlocked
    // again without submitted being emitted.
    if (!*alive) co_return;
    _submitting = false;
    emit changed();
}

// whenMissing is the count assumed before the change when the post carries none. Adding passes 0,
// so 0 + 1 gives 1; deleting passes 1, so 1 - 1 gives 0 and not -1.
void JournalEntryDetailState::bumpLocalCount(int delta, int whenMissing) {
    const Json *v = json::member(_local, "commentsCount");
    const qint64 base = v ? postCount(_local, "commentsCount") : whenMissing;
    _local["commentsCount"] = base + delta;
}

// Empty when the comments already belong to the feed collection, where there is no second post to
// keep in step.
QString JournalEntryDetailState::mirrorPost() const {
    // The post's own count follows the comments on what it was made from, in their commit.
    return _commentCollection == QLatin1String(FeedCollection) ? QString() : _entryId;
}

// Ignored without a signed-in viewer. Nothing is changed locally; the new state shows when the
// listener delivers the thread again.
void JournalEntryDetailState::likeComment(const QString &commentId) {
    if (pageViewerUid().isEmpty()) return;
    platform::fireAndForget(CommentsService::instance().toggleCommentLike(_commentCollection, commentId, _interactionId),
                            QStringLiteral("[Comment] like"));
}

void JournalEntryDetailState::deleteComment(const QString &commentId) {
    platform::fireAndForget(confirmAndDelete(commentId), QStringLiteral("[Comment] delete"));
}

// The id is taken by value, since it must last through the dialog and the deletion.
QCoro::Task<> JournalEntryDetailState::confirmAndDelete(QString commentId) {
    const std::shared_ptr<bool> alive = _alive;
    QVariantMap ask{{QStringLiteral("title"), QStringLiteral("Delete Comment?")},
                    {QStringLiteral("message"), QStringLiteral("This comment will be permanently deleted.")},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Delete")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kCommentAskDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    // A dialog closed without an answer gives an invalid QVariant, which reads as false, so only a
    // clear confirmation deletes.
    if (!*alive || !answer.toBool()) co_return;
    try {
        QCoro::Task<> deleting = CommentsService::instance().deleteComment(_commentCollection, commentId, _interactionId, mirrorPost());
        co_await std::move(deleting);
        if (!*alive) co_return;
        // Lowered only after the service has finished, so a failed deletion leaves the counts as
        // they were.
        if (_feed) _feed->updateCommentCount(_entryId, -1);
        bumpLocalCount(-1, 1);
        emit changed();
    } catch (const std::exception &e) {
        // The service's error already reads "Failed to delete comment: " and its reason.
        if (*alive) emit notice(QString::fromUtf8(e.what()), QStringLiteral("error"), 4000);
    }
}

void JournalEntryDetailState::openProfile(const QString &avatarId) {
    postPageLog(QStringLiteral("[DETAIL_VIEW] profile ") + avatarId);
    // commentProfileId returns an empty id for an author without a profile, and a tap on such an
    // author ends here.
    if (avatarId.isEmpty()) return;
    const QVariantMap arguments{{QStringLiteral("avatarId"), avatarId}, {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments),
                            QStringLiteral("[DETAIL_VIEW] profile"));
}

// Fills the picture beside the comment input. Without a viewer, a home controller or an avatar the
// picture stays as it was, and an error is only logged, as the page works without it.
QCoro::Task<> JournalEntryDetailState::loadCurrentAvatar() {
    if (pageViewerUid().isEmpty()) co_return;
    auto home = platform::Registry::instance().tryFind<HomeController>();
    if (!home) co_return;
    const std::shared_ptr<bool> alive = _alive;
    try {
        QCoro::Task<std::optional<Json>> reading = home->getCurrentAvatar(false);
        const std::optional<Json> avatar = co_await std::move(reading);
        if (!*alive || !avatar || !avatar->is_object()) co_return;
        _inputPicture = json::text(*avatar, "imageUrl");
        emit changed();
    } catch (const std::exception &e) {
        postPageLog(QStringLiteral("Error loading user avatar: ") + QString::fromUtf8(e.what()));
    }
}

// Checks that the post's id exists in the feed collection. If not, it looks for a post with the
// same user and the same text and takes over that id; if there is none, likes and new comments are
// turned off. A failed read turns nothing off, so being offline doesn't block the page.
QCoro::Task<> JournalEntryDetailState::verifyEntryId() {
    auto *db = AppCloud::db();
    if (_entryId.isEmpty() || !db) co_return;
    const std::shared_ptr<bool> alive = _alive;
    try {
        const platform::cloud::DocumentReference ref = db->doc(QString::fromLatin1(FeedCollection) + QLatin1Char('/') + _entryId);
        QCoro::Task<platform::cloud::DocumentSnapshot> reading = ref.get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (doc.exists() || !*alive) co_return;
        postPageLog(QStringLiteral("[JournalDetail] no feed post ") + _entryId);
        const std::optional<QString> uid = json::optString(_local, "userId");
        const std::optional<QString> text = json::optString(_local, "content");
        // Both values are needed for the search: the user alone would match any of their posts.
        // Without them the question stays open and interactions stay allowed.
        if (!uid || !text) co_return;
        const platform::cloud::Query query = db->collection(QString::fromLatin1(FeedCollection))
                                                 .where(QStringLiteral("userId"), QStringLiteral("=="), platform::cloud::CloudValue(*uid))
                                                 .where(QStringLiteral("content"), QStringLiteral("=="), platform::cloud::CloudValue(*text))
                                                 .limit(1);
        QCoro::Task<platform::cloud::QuerySnapshot> finding = query.get();
        const platform::cloud::QuerySnapshot found = co_await std::move(finding);
        if (!*alive) co_return;
        if (!found.empty()) {
            const QString id = found.docs().front().id();
            postPageLog(QStringLiteral("[JournalDetail] matched feed post ") + id);
            // The id has to change before watchEntry, which looks the entry up by it, and before
            // refreshCounts, which copies it at its start.
            _entryId = id;
            _local["id"] = id.toStdString();
            watchEntry();
            emit changed();
            QCoro::Task<> again = refreshCounts();
            co_await std::move(again);
            co_return;
        }
        postPageLog(QStringLiteral("[JournalDetail] no matching feed post"));
        _interactionAllowed = false;
        emit notice(QStringLiteral("This entry is not synced with the server. Comments and likes are disabled."), QStringLiteral("warning"), 5000);
    } catch (const std::exception &e) {
        postPageLog(QStringLiteral("Error verifying entry ID: ") + QString::fromUtf8(e.what()));
    }
}

// Fetches the counts of a post that the feed doesn't hold; an entry already there keeps its own
// numbers. Errors are dropped, leaving the counts shown so far.
QCoro::Task<> JournalEntryDetailState::refreshCounts() {
    auto *db = AppCloud::db();
    if (_entryId.isEmpty() || !db) co_return;
    const std::shared_ptr<bool> alive = _alive;
    // A copy, because verifyEntryId may replace _entryId during the read. The counts are then
    // still stored under the id they were read from.
    const QString id = _entryId;
    try {
        const platform::cloud::DocumentReference ref = db->doc(QString::fromLatin1(FeedCollection) + QLatin1Char('/') + id);
        QCoro::Task<platform::cloud::DocumentSnapshot> reading = ref.get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive || !doc.exists() || !_feed || _feed->getEntry(id)) co_return;
        const Json data = platform::cloud::toJson(doc.data());
        Json change = Json::object();
        // The stored fields have other names than those the page reads: "likes" becomes
        // "likesCount" and "commentCount" becomes "commentsCount". A missing field is left out of
        // the change instead of being written as 0.
        if (const Json *likes = json::member(data, "likes")) change["likesCount"] = *likes;
        if (const Json *comments = json::member(data, "commentCount")) change["commentsCount"] = *comments;
        if (!change.empty()) _feed->updateEntryCache(id, change);
    } catch (const std::exception &) {
    }
}

// Gives "Mar 5, 2024", with English month names whatever the system's language. The date must be
// valid, as its month, counted from 1, picks the name from the table.
QString JournalEntryDetailState::formatFullDate(const QDateTime &at) {
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = at.date();
    return QString::fromLatin1(months[d.month() - 1]) + QLatin1Char(' ') + QString::number(d.day()) + QStringLiteral(", ") +
           QString::number(d.year());
}

QString JournalEntryDetailState::formatTime(const QDateTime &at) {
    const int h = at.time().hour();
    // Midnight and noon both have remainder 0 and must read 12: 00:05 gives "12:05 AM", 12:30
    // gives "12:30 PM" and 13:05 gives "1:05 PM".
    const int twelve = h % 12 == 0 ? 12 : h % 12;
    return QString::number(twelve) + QLatin1Char(':') + QStringLiteral("%1").arg(at.time().minute(), 2, 10, QLatin1Char('0')) +
           (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString JournalEntryDetailState::formatCount(qint64 n) {
    if (n < 1'000) return QString::number(n);
    // The page rounds millions as it rounds thousands (11M, not the card's 10.5M).
    const bool millions = n >= 1'000'000;
    const double v = double(n) / (millions ? 1'000'000.0 : 1'000.0);
    const QChar unit = millions ? QLatin1Char('M') : QLatin1Char('K');
    // From 10 units on, the number is rounded to a whole one, below that it keeps one decimal:
    // 12,600 gives "13K" and 1,234 gives "1.2K". The C locale keeps the decimal point a dot
    // everywhere.
    if (v >= 10) return QString::number(qRound64(v)) + unit;
    return QLocale::c().toString(v, 'f', 1) + unit;
}

// Whole units are cut, not rounded: 119 seconds read "1m ago". A time ahead of now gives negative
// seconds and reads "Just now". From seven full days on, the local date is shown as
// month/day/year.
QString JournalEntryDetailState::formatTimestamp(platform::Timestamp at, platform::Timestamp now) {
    const qint64 seconds = (now.micros() - at.micros()) / 1'000'000;
    if (seconds < 60) return QStringLiteral("Just now");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 86400) return QString::number(seconds / 86400) + QStringLiteral("d ago");
    const QDate d = at.toDateTime().toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
}

// Names must match the table exactly, including upper and lower case. Any other name, an empty one
// too, gets a neutral colour for the theme; in the dark one the first two digits are the alpha, as
// Qt reads eight-digit colours.
QString JournalEntryDetailState::chakraColor(const QString &name, bool dark) {
    static const std::pair<const char *, const char *> table[] = {
        {"Primal Frequency", "#F44336"},        {"Root Chakra", "#F44336"},      {"Creative Frequency", "#FF9800"},
        {"Sacral Chakra", "#FF9800"},           {"Power Frequency", "#FFEB3B"},  {"Solar Plexus Chakra", "#FFEB3B"},
        {"Love Frequency", "#4CAF50"},          {"Heart Chakra", "#4CAF50"},     {"Truth Frequency", "#2196F3"},
        {"Throat Chakra", "#2196F3"},           {"Perception Frequency", "#3F51B5"}, {"Third Eye Chakra", "#3F51B5"},
        {"Enlightenment Frequency", "#9C27B0"}, {"Crown Chakra", "#9C27B0"}};
    for (const auto &[n, colour] : table)
        if (name == QLatin1String(n)) return QString::fromLatin1(colour);
    return dark ? QStringLiteral("#B3FFFFFF") : QStringLiteral("#6B6B6B");
}

// Gives the colours of the three strongest scores, or fewer if there are fewer. Strength ignores
// the sign: of 2, -8 and 5 the order is -8, 5, 2. An item without a numeric score ranks as 0.
QStringList JournalEntryDetailState::chakraDots(const Json &post, bool dark) {
    const Json *scores = json::member(post, "chakraScores");
    if (!scores || !scores->is_array()) return {};
    std::vector<std::pair<double, QString>> ranked;
    for (const Json &s : *scores) {
        if (!s.is_object()) continue;
        const Json *score = json::member(s, "score");
        ranked.emplace_back(score && score->is_number() ? std::abs(score->get<double>()) : 0.0, json::text(s, "name"));
    }
    // Stable, so equal scores keep the order of the post and the dots don't swap places between
    // two calls.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList colours;
    for (size_t i = 0; i < ranked.size() && i < 3; ++i) colours << chakraColor(ranked[i].second, dark);
    return colours;
}

// The avatar's id is used whenever it is set, the avatar's name only when it isn't. "Anonymous"
// has no profile and gives an empty id.
QString JournalEntryDetailState::commentProfileId(const LoopComment &comment) {
    const QString id = comment.creatorAvatarId ? *comment.creatorAvatarId : comment.creatorAvatarName.value_or(QString());
    return id == QLatin1String("Anonymous") ? QString() : id;
}

// Turns the flat list into rows: each top-level comment in list order, followed by its replies or
// by one line that opens them. A comment with two replies gives two rows when closed, the second
// "View 2 replies", and four when open: comment, two replies, "Hide replies".
QVariantList JournalEntryDetailState::threadRows(const QList<LoopComment> &comments, const QSet<QString> &expanded,
                                                 const QString &uid, platform::Timestamp now) {
    QList<ShownAuthor::Person> authors;
    // Collected in full before the first row is made, because each name is worked out against the
    // authors of the whole thread, not only those above it.
    for (const LoopComment &c : comments) authors.push_back({c.creatorId, c.creatorName});
    auto item = [&](const LoopComment &c, bool reply) {
        return QVariantMap{{QStringLiteral("kind"), reply ? QStringLiteral("reply") : QStringLiteral("comment")},
                           {QStringLiteral("commentId"), c.id},
                           {QStringLiteral("creatorId"), c.creatorId},
                           {QStringLiteral("name"), ShownAuthor::nameOf({c.creatorId, c.creatorName}, authors)},
                           {QStringLiteral("picture"), c.creatorAvatarUrl.value_or(QString())},
                           {QStringLiteral("age"), formatTimestamp(c.createdAt, now)},
                           {QStringLiteral("text"), c.text},
                           {QStringLiteral("liked"), !uid.isEmpty() && c.likes.contains(uid)},
                           {QStringLiteral("likes"), c.likesCount > 0 ? QString::number(c.likesCount) : QString()},
                           {QStringLiteral("own"), !uid.isEmpty() && c.creatorId == uid},
                           {QStringLiteral("profileId"), commentProfileId(c)}};
    };
    QVariantList rows;
    for (const LoopComment &top : comments) {
        if (top.isReply()) continue;
        rows << item(top, false);
        // Pointers into the caller's list, which stays unchanged during this call, so the comments
        // aren't copied just to be counted.
        QList<const LoopComment *> replies;
        for (const LoopComment &c : comments)
            if (c.isReply() && *c.parentCommentId == top.id) replies << &c;
        if (replies.isEmpty()) continue;
        if (!expanded.contains(top.id)) {
            rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("more")},
                                {QStringLiteral("commentId"), top.id},
                                {QStringLiteral("text"), QStringLiteral("View %1 %2").arg(replies.size()).arg(replies.size() == 1 ? QStringLiteral("reply") : QStringLiteral("replies"))}};
            continue;
        }
        for (const LoopComment *r : replies) rows << item(*r, true);
        rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("hide")}, {QStringLiteral("commentId"), top.id},
                            {QStringLiteral("text"), QStringLiteral("Hide replies")}};
    }
    return rows;
}

// Keeps the picture's proportions within limits: at width 400 a 1000 by 750 picture gets 300, a
// very wide one no less than 200 and a very tall one no more than 500. While the picture's size is
// unknown the frame takes the tallest shape, as 1 / 0.8 is 1.25.
qreal JournalEntryDetailState::mediaFrameHeight(qreal width, qreal pictureWidth, qreal pictureHeight) {
    if (width <= 0) return 0;
    if (pictureWidth <= 0 || pictureHeight <= 0) return width / 0.8;
    return width * std::clamp(pictureHeight / pictureWidth, 0.5, 1.25);
}

} // namespace qh
