/*
 * Shows the live comment thread of one reel and lets the viewer reply, like, post and delete.
 * Opening a reel resets the state, works out where its comments are stored and subscribes to them;
 * each delivery replaces the comment list and rebuilds the flat rows of the model. Posting and
 * deleting do not touch that list: they go through the comments service, and the thread delivers
 * the result. What they do adjust by hand are the comment counts kept elsewhere, in the reels
 * repository and the journal feed. These coroutines can outlive the controller, so they test a
 * QPointer after waiting and before touching members.
 */
#include "features/reels/reel_comments_controller.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "features/home/journal_feed_controller.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_reference.h"
#include "services/reach/verified_lookup.h"
#include "core/shown_author.h"
#include "core/signed_in_user.h"
#include "features/reels/reel_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "repositories/reels_repository.h"

namespace qh {

namespace {
// The place where a reel's comments are kept when its item does not name another thread.
const QString kLoopCollection = QStringLiteral("videos");
const QString kFeedPosts = QStringLiteral("quarn_feed_posts");
} // namespace

const QUrl ReelCommentsController::ConfirmDialog(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));

QList<QByteArray> ReelCommentRow::roleNames() {
    // The order must match the case numbers in value(): commentId is position 0 and expanded is
    // position 12. A role added here needs its case at the same position.
    return {"commentId", "authorName", "authorPicture", "text", "timeText", "likesCount", "isLiked", "isOwn", "hasProfile",
            "kind", "authorUid", "toggleText", "expanded"};
}

QVariant ReelCommentRow::value(int position) const {
    switch (position) {
    case 0: return comment.id;
    case 1: return authorName.isEmpty() ? comment.creatorName : authorName;
    case 2: return comment.creatorAvatarUrl.value_or(QString());
    case 3: return comment.text;
    case 4: return ReelText::formatCommentTimestamp(comment.createdAt, now);
    case 5: return comment.likesCount;
    // Without a signed-in viewer both this and the next test are false. The explicit check matters
    // for ownership, since an empty creator id would otherwise equal an empty viewer id.
    case 6: return !viewerId.isEmpty() && comment.likes.contains(viewerId);
    case 7: return !viewerId.isEmpty() && comment.creatorId == viewerId;
    case 8: return ReelCommentsController::profileTargetOf(comment).has_value();
    case 9: return kind == Kind::Toggle ? QStringLiteral("toggle") : kind == Kind::Reply ? QStringLiteral("reply") : QStringLiteral("comment");
    case 10: return comment.creatorId;
    case 11:
        // Only toggle rows have this text: "View 1 reply" or "View 3 replies" when closed, "Hide
        // replies" when open.
        if (kind != Kind::Toggle) return QString();
        if (expanded) return QStringLiteral("Hide replies");
        return QStringLiteral("View %1 %2").arg(replyCount).arg(replyCount == 1 ? QStringLiteral("reply") : QStringLiteral("replies"));
    case 12: return expanded;
    }
    return {};
}

bool ReelCommentRow::operator==(const ReelCommentRow &o) const {
    // The build time `now` is not compared, so rows built at different moments from the same data
    // count as equal.
    return kind == o.kind && replyCount == o.replyCount && expanded == o.expanded && comment.id == o.comment.id && comment.text == o.comment.text && comment.likesCount == o.comment.likesCount &&
           comment.likes == o.comment.likes && comment.creatorName == o.comment.creatorName && authorName == o.authorName &&
           comment.createdAt.micros() == o.comment.createdAt.micros() && viewerId == o.viewerId;
}

ReelCommentsController::ReelCommentsController(QObject *parent)
    : QObject(parent), _repository(ReelsRepository::registered()), _model(this) {}

ReelCommentsController::~ReelCommentsController() { closeThread(); }

std::optional<QString> ReelCommentsController::profileTargetOf(const LoopComment &comment) {
    // An avatar id of nothing but spaces counts as none, so such a comment has no profile to open.
    if (comment.creatorAvatarId && !comment.creatorAvatarId->trimmed().isEmpty()) return comment.creatorAvatarId->trimmed();
    return std::nullopt;
}

ReelCommentsController::Thread ReelCommentsController::commentThreadOf(const Json *item, const QString &reelId) {
    if (item) {
        const QString collection = json::scalarText(*item, "comment_collection");
        const QString parent = json::scalarText(*item, "comment_parent_id");
        // Both parts are needed. An item with a collection but no parent id is treated as naming
        // no thread, and the reel's own id under the default collection is used.
        if (!collection.isEmpty() && !parent.isEmpty()) return {collection, parent};
    }
    return {kLoopCollection, reelId};
}

std::vector<ReelCommentRow> ReelCommentsController::rowsOf(const QList<LoopComment> &comments, const QSet<QString> &expanded,
                                                           const QString &viewerId, platform::Timestamp now) {
    // The first pass gathers all replies and authors before any row is made, so a reply may stand
    // before its parent in the list and names are worked out against the full set of authors. The
    // groups hold pointers into `comments`, which stays unchanged meanwhile.
    QHash<QString, QList<const LoopComment *>> replies;
    QList<ShownAuthor::Person> authors;
    for (const LoopComment &c : comments) {
        if (c.isReply()) replies[*c.parentCommentId].append(&c);
        authors.push_back({c.creatorId, c.creatorName});
    }
    std::vector<ReelCommentRow> rows;
    const auto row = [&](ReelCommentRow::Kind kind, const LoopComment &c) {
        ReelCommentRow r{kind, c, viewerId, now};
        r.authorName = ShownAuthor::nameOf({c.creatorId, c.creatorName}, authors);
        return r;
    };
    for (const LoopComment &c : comments) {
        // Replies get rows only through their parent below. One whose parent is not a top-level
        // comment of this list gets no row.
        if (c.isReply()) continue;
        rows.push_back(row(ReelCommentRow::Kind::Comment, c));
        const QList<const LoopComment *> group = replies.value(c.id);
        if (group.isEmpty()) continue;
        const bool open = expanded.contains(c.id);
        // For comment A with reply B, followed by comment C, a closed group gives A, toggle, C and
        // an open one gives A, B, toggle, C. The toggle thus stands after the replies it hides.
        if (open)
            for (const LoopComment *r : group) rows.push_back(row(ReelCommentRow::Kind::Reply, *r));
        // The toggle row carries the parent comment, so its commentId is the id that toggleReplies
        // expects.
        ReelCommentRow toggle = row(ReelCommentRow::Kind::Toggle, c);
        toggle.replyCount = static_cast<int>(group.size());
        toggle.expanded = open;
        rows.push_back(std::move(toggle));
    }
    return rows;
}

QString ReelCommentsController::hint() const {
    return _replyToName.isEmpty() ? QStringLiteral("Add a comment...") : QStringLiteral("Reply to ") + _replyToName + QStringLiteral("...");
}

void ReelCommentsController::rebuildRows() {
    _model.replaceAll(rowsOf(_comments, _expanded, SignedInUser::uid(), platform::now()));
}

QString ReelCommentsController::feedPostId() const {
    const QList<Json> &videos = _repository->videos();
    // An index outside the current playlist gives an empty id, which the callers take to mean that
    // no feed post needs its count moved.
    if (_index < 0 || _index >= videos.size()) return {};
    return json::scalarText(videos[_index], "feed_post_id");
}

void ReelCommentsController::openFor(int index, const QString &loopId) {
    // The previous subscription object is destroyed before the state it filled is cleared.
    closeThread();
    _index = index;
    _loopId = loopId;
    _loaded = false;
    _error.clear();
    _comments.clear();
    _expanded.clear();
    _replyToCommentId.clear();
    _replyToName.clear();
    _model.replaceAll({});
    const QList<Json> &videos = _repository->videos();
    // The thread key is fixed at opening, so later calls use the same thread even if the playlist
    // changes.
    _threadKey = commentThreadOf(index >= 0 && index < videos.size() ? &videos[index] : nullptr, loopId);
    emit changed();
    // Ids that cannot name a document are not subscribed to; the sheet then stays on the cleared
    // state announced above.
    if (!ReelsRepository::isDocumentId(_threadKey.itemId) || !ReelsRepository::isDocumentId(_threadKey.collection)) return;
    qDebug().noquote() << "[ReelComments] opened for" << loopId;
    // The callbacks hold a guarded pointer, which turns null when the controller is destroyed, and
    // each tests it first.
    QPointer self(this);
    _thread.emplace(CommentsService::instance().getComments(
        _threadKey.collection, _threadKey.itemId,
        [self](const CommentsService::Comments &comments) {
            if (!self) return;
            // Each delivery is the whole list, not a difference. The expanded set is kept apart
            // from it, so open groups stay open when new comments arrive.
            self->_comments = comments;
            QStringList authors;
            // Each creator is asked for once, and comments without a creator id are left out.
            for (const LoopComment &c : comments)
                if (!c.creatorId.isEmpty() && !authors.contains(c.creatorId)) authors << c.creatorId;
            if (!authors.isEmpty()) VerifiedLookup::instance().prefetch(authors);
            self->rebuildRows();
            self->_loaded = true;
            emit self->changed();
        },
        [self](std::exception_ptr error) {
            if (!self) return;
            // A failure also counts as loaded, and the error text tells it apart from an empty
            // thread.
            self->_loaded = true;
            try {
                // An exception_ptr has to be rethrown before its message can be read.
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                    self->_error = QString::fromUtf8(e.what());
            } catch (...) {
                self->_error = QStringLiteral("unknown error");
            }
            qDebug().noquote() << "[ReelComments] Failed to load comments:" << self->_error;
            emit self->changed();
        }));
}

void ReelCommentsController::closeThread() { _thread.reset(); }

void ReelCommentsController::stepCount(int delta) {
    _repository->updateItem(_index, [delta](Json &item) {
        // A missing engagement, or one that is not an object, is replaced by an empty object so
        // that the count can be written.
        if (!item.contains("engagement") || !item["engagement"].is_object()) item["engagement"] = Json::object();
        const Json *v = json::member(item["engagement"], "comments");
        // Without an integer count the start value depends on the direction: a new comment gives 0
        // + 1 = 1, and a deletion gives 1 - 1 = 0 instead of -1. A stored 5 becomes 6 or 4.
        const qint64 before = v && v->is_number_integer() ? v->get<qint64>() : (delta < 0 ? 1 : 0);
        item["engagement"]["comments"] = before + delta;
    });
}

void ReelCommentsController::stepFeedPost(const QString &postId, int delta) {
    if (postId.isEmpty()) return;
    // Adjusts the feed only if its controller is registered already. This method uses no member,
    // so the coroutines may call it before testing whether the controller still exists.
    if (auto feed = platform::Registry::instance().tryFind<JournalFeedController>()) feed->updateCommentCount(postId, delta);
}

QString ReelCommentsController::mirrorPost(const QString &postId, const QString &threadCollection) {
    // The post's stored count moves in the comment's own commit (the comments service).
    return threadCollection == kFeedPosts || !ReelsRepository::isDocumentId(postId) ? QString() : postId;
}

void ReelCommentsController::toggleReplies(const QString &commentId) {
    // QSet::remove returns false when the id was not in the set, so a single call both tests and
    // closes the group.
    if (!_expanded.remove(commentId)) _expanded.insert(commentId);
    rebuildRows();
    emit changed();
}

void ReelCommentsController::startReply(const QString &commentId, const QString &name) {
    _replyToCommentId = commentId;
    _replyToName = name;
    emit changed();
}

void ReelCommentsController::cancelReply() {
    _replyToCommentId.clear();
    _replyToName.clear();
    emit changed();
}

void ReelCommentsController::toggleLike(const QString &commentId) {
    if (SignedInUser::uid().isEmpty() || _threadKey.itemId.isEmpty()) return;
    // The live thread redraws the heart when the database reports the change.
    platform::fireAndForget(CommentsService::instance().toggleCommentLike(_threadKey.collection, commentId, _threadKey.itemId),
                            QStringLiteral("[ReelComments] like"));
}

void ReelCommentsController::submit(const QString &text) {
    // Drops a second tap while a comment is being posted. The coroutine makes the same test and
    // sets the flag itself.
    if (_isSubmitting) return;
    platform::fireAndForget(_submit(text), QStringLiteral("[ReelComments] post"));
}

QCoro::Task<bool> ReelCommentsController::_submit(QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || _threadKey.itemId.isEmpty() || _isSubmitting) co_return false;
    QPointer self(this);
    // Set before the first wait, so a further call made while this one is suspended sees it.
    _isSubmitting = true;
    emit changed();
    bool ok = false;
    if (!SignedInUser::uid().isEmpty()) {
        try {
            std::optional<Json> avatar;
            if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
                auto reading = home->getCurrentAvatar(false);
                avatar = co_await std::move(reading);
                // The avatar read may outlast the controller, so nothing of it is touched before
                // this test.
                if (!self) co_return false;
            }
            const QString avatarId = avatar ? json::scalarText(*avatar, "id") : QString();
            QString name = avatar ? json::scalarText(*avatar, "name") : QString();
            // The name always has a value, while avatarName stays empty when there is no avatar at
            // all.
            if (name.isEmpty()) name = QStringLiteral("Anonymous");
            std::optional<QString> avatarName = avatar ? std::optional<QString>(name) : std::nullopt;
            std::optional<QString> picture;
            if (avatar && !json::scalarText(*avatar, "imageUrl").isEmpty()) picture = json::scalarText(*avatar, "imageUrl");
            // Thread, parent and post id are copied into the frame before the comment is sent. The
            // steps after the wait can then use the post id even if the controller has gone.
            const Thread thread = _threadKey;
            std::optional<QString> parent;
            if (!_replyToCommentId.isEmpty()) parent = _replyToCommentId;
            const QString postId = feedPostId();
            auto adding = CommentsService::instance().addComment(thread.collection, avatarId, avatarName, picture, name,
                                                                 parent, thread.itemId, trimmed, mirrorPost(postId, thread.collection));
            co_await std::move(adding);
            // The counters outside the sheet follow even when it has closed meanwhile.
            stepFeedPost(postId, +1);
            // The comment is already stored at this point, so the result is true even though
            // nothing is left to update here.
            if (!self) co_return true;
            stepCount(+1);
            ok = true;
            // The reply target is cleared only after success. A failed post keeps it, so the next
            // attempt still answers the same comment.
            _replyToCommentId.clear();
            _replyToName.clear();
            emit posted();
        } catch (const CommentRefused &refused) {
            // A refusal brings its own text for the person. Other errors show a fixed sentence and
            // leave the details to the log.
            if (self) emit failed(QStringLiteral("Not posted"), refused.text());
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("[ReelComments] Error adding comment: ") + QString::fromUtf8(e.what());
            if (self) emit failed(QStringLiteral("Error"), QStringLiteral("Failed to add comment"));
        }
    }
    // A signed-out viewer arrives here directly, with false as the result and no failure signal.
    if (!self) co_return ok;
    _isSubmitting = false;
    emit changed();
    co_return ok;
}

void ReelCommentsController::remove(const QString &commentId) {
    platform::fireAndForget(_remove(commentId), QStringLiteral("[ReelComments] delete"));
}

QCoro::Task<bool> ReelCommentsController::_remove(QString commentId) {
    if (_threadKey.itemId.isEmpty()) co_return false;
    QPointer self(this);
    QVariantMap ask{{QStringLiteral("title"), QStringLiteral("Delete Comment?")},
                    {QStringLiteral("message"), QStringLiteral("This comment will be permanently deleted.")},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Delete")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(ConfirmDialog, std::move(ask));
    const QVariant answer = co_await std::move(asking);
    // Only a real boolean true goes on to delete. A dialog closed without an answer gives a
    // variant of another type and counts as a cancel.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool()) co_return false;
    auto deleting = _delete(commentId);
    const bool done = co_await std::move(deleting);
    co_return done;
}

QCoro::Task<bool> ReelCommentsController::_delete(QString commentId) {
    if (_threadKey.itemId.isEmpty()) co_return false;
    QPointer self(this);
    try {
        const Thread thread = _threadKey;
        // Read before the wait, because the feed's count is stepped afterwards whether or not the
        // controller is still there.
        const QString postId = feedPostId();
        auto deleting = CommentsService::instance().deleteComment(thread.collection, commentId, thread.itemId,
                                                                  mirrorPost(postId, thread.collection));
        co_await std::move(deleting);
        stepFeedPost(postId, -1);
        // The repository's count is reached through members, so unlike the feed's it moves only
        // while the controller exists.
        if (self) stepCount(-1);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[ReelComments] Error deleting comment: ") + QString::fromUtf8(e.what());
        if (self) emit failed(QStringLiteral("Error"), QStringLiteral("Failed to delete comment"));
    }
    co_return false;
}

void ReelCommentsController::openProfile(const QString &commentId) {
    // as_const keeps the loop from detaching Qt's shared list, which would copy it. The search
    // ends at the matching comment even when that comment has no profile to open.
    for (const LoopComment &c : std::as_const(_comments)) {
        if (c.id != commentId) continue;
        if (const auto target = profileTargetOf(c))
            platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"),
                                                                          QVariantMap{{QStringLiteral("avatarId"), *target},
                                                                                     {QStringLiteral("transition"), QStringLiteral("fade")}}),
                                    QStringLiteral("[ReelComments] profile"));
        return;
    }
}

} // namespace qh
