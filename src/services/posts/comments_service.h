#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

template <typename T>
class SharedStream;

// One comment of a shared content item's thread.
struct LoopComment {
    QString id;
    QString creatorId;
    QString creatorName;
    std::optional<QString> creatorAvatarUrl;
    std::optional<QString> creatorAvatarId;
    std::optional<QString> creatorAvatarName;
    QString text;
    platform::Timestamp createdAt;
    int likesCount = 0;
    QStringList likes;
    std::optional<QString> parentCommentId;
    int replyCount = 0;

    bool isReply() const { return parentCommentId && !parentCommentId->isEmpty(); }
    // Reads a comment document, with the fallbacks of older documents.
    static LoopComment fromData(const QString &id, const Json &data);
    // All eleven fields; "createdAt" is the database's server time (a sentinel).
    Json toMap() const;

    static QStringList _parseLikes(const Json *value);
    static int _parseLikesCount(const Json &data, const QStringList &likes);
    static platform::Timestamp _parseCreatedAt(const Json *value);
};

// A refusal meant for the person, shown word for word.
class CommentRefused : public std::runtime_error {
public:
    explicit CommentRefused(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString &text() const { return _text; }

private:
    QString _text;
};

// The comment threads of shared content items (videos, songs, feed posts, journals): live
// threads with their authors' current names, adding, deleting one's own, liking. Comments on
// the product's own feed posts go through the product server, everything else straight to the
// database. One per process.
class CommentsService {
public:
    using Comments = QList<LoopComment>;
    static constexpr int ThreadLimit = 500;
    static constexpr std::chrono::seconds FeedCommentTimeout{20};

    static CommentsService &instance();
    CommentsService();
    ~CommentsService();

    // The item collections that have comment threads. A collection comes from the item it is
    // named by (a reel, a feed entry), so nothing else may choose a database path.
    static bool knownCollection(const QString &collection);
    // "commentCount" for videos, music and feed posts, "commentsCount" elsewhere.
    static QString counterField(const QString &collection);
    // The person's words of a refused feed comment: the "detail" of a 403 or 429 answer.
    static std::optional<QString> refusalFrom(int status, const QByteArray &body);

    // A new listener of the item's shared thread.
    platform::Subscription getComments(const QString &collection, const QString &itemId,
                                       std::function<void(const Comments &)> onData,
                                       std::function<void(std::exception_ptr)> onError = {});
    // The person's words for a comment longer than platform::cloud::kCommentTextMax.
    static QString tooLong();
    // The new comment's id (empty when the feed's server gave none). It moves the item's count,
    // a reply's parent's, and that of the feed post `mirrorPostId` made from the item, all in
    // the commit that writes it. Its name and picture are the avatar's as stored, when it is
    // the person's own. A text past the limit is refused (CommentRefused).
    QCoro::Task<QString> addComment(QString collection, std::optional<QString> avatarId, std::optional<QString> avatarName,
                                    std::optional<QString> avatarPicture, QString authorName,
                                    std::optional<QString> parentCommentId, QString itemId, QString text,
                                    QString mirrorPostId = {});
    QCoro::Task<> deleteComment(QString collection, QString commentId, QString itemId, QString mirrorPostId = {});
    // Errors are only logged.
    QCoro::Task<> toggleCommentLike(QString collection, QString commentId, QString itemId);

    // Hides the comments of blocked people; by default the people the person blocked.
    std::function<bool(const QString &userId)> isHidden;

private:
    QCoro::Task<QString> _addFeedPostComment(QString avatarId, QString avatarName, std::optional<QString> parentCommentId,
                                             QString itemId, QString text);
    // The person's avatar of that id: its public copy when it is theirs, else the one in their tree.
    QCoro::Task<std::optional<platform::cloud::CloudMap>> _ownAvatar(QString uid, QString avatarId);
    // The feed post made from the item whose comment count moves by `step` with it, if any.
    QCoro::Task<std::optional<platform::cloud::DocumentReference>> _mirrorPost(QString collection, QString itemId, QString postId, int step);
    QCoro::Task<Comments> _commentsWithCurrentAuthors(QList<std::pair<QString, Json>> docs, QString viewerId);

    QHash<QString, std::shared_ptr<SharedStream<Comments>>> _sharedThreads;
};

} // namespace qh
