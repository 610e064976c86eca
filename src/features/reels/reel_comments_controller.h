#pragma once
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/models/keyed_list_model.h"
#include "services/posts/comments_service.h"

namespace qh {

class ReelsRepository;

// One row of the sheet's list: a top-level comment, one of its replies, or the line under a
// comment that shows or hides its replies ("toggle").
struct ReelCommentRow {
    enum class Kind { Comment, Reply, Toggle };
    Kind kind = Kind::Comment;
    LoopComment comment;
    QString viewerId;
    platform::Timestamp now;
    int replyCount = 0;
    bool expanded = false;
    // The author's name as shown: with their handle where another in the thread reads alike.
    QString authorName;

    QString key() const { return kind == Kind::Toggle ? QStringLiteral("toggle:") + comment.id : comment.id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const ReelCommentRow &o) const;
};

// Made by the comments sheet's controller; QML reads it only through the controller.
class ReelCommentsModel : public platform::KeyedListModel<ReelCommentRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedListModel::KeyedListModel;
};

// The comments sheet of a reel: the live thread (top-level comments oldest first, their
// replies folded under them), posting and replying as the current avatar, comment likes,
// deleting one's own after a confirmation, and the comment counters kept in step.
class ReelCommentsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::ReelCommentsModel *model READ model CONSTANT)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString replyToCommentId READ replyToCommentId NOTIFY changed)
    Q_PROPERTY(QString replyToName READ replyToName NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
public:
    struct Thread {
        QString collection;
        QString itemId;
        bool operator==(const Thread &) const = default;
    };
    static const QUrl ConfirmDialog;

    explicit ReelCommentsController(QObject *parent = nullptr);
    ~ReelCommentsController() override;

    ReelCommentsModel *model() { return &_model; }
    bool isSubmitting() const { return _isSubmitting; }
    bool loaded() const { return _loaded; }
    QString error() const { return _error; }
    bool isEmpty() const { return _model.count() == 0; }
    QString replyToCommentId() const { return _replyToCommentId; }
    QString replyToName() const { return _replyToName; }
    QString hint() const;
    const Thread &thread() const { return _threadKey; }

    // Where a reel's comments live: the linked post's own thread when the item names both its
    // collection and its document, else the loop's own ("videos", id).
    static Thread commentThreadOf(const Json *item, const QString &reelId);
    // The rows for one delivery: top-level comments in order, each followed by its direct
    // replies when expanded and by the line that shows or hides them.
    static std::vector<ReelCommentRow> rowsOf(const QList<LoopComment> &comments, const QSet<QString> &expanded,
                                              const QString &viewerId, platform::Timestamp now);

    // Listens to the thread of the reel at this feed index.
    Q_INVOKABLE void openFor(int index, const QString &loopId);
    Q_INVOKABLE void closeThread();
    // Posts the trimmed text; false when there was nothing to post or it was not posted.
    Q_INVOKABLE void submit(const QString &text);
    // Asks first ("Delete Comment?"); only a "Delete" answer deletes.
    Q_INVOKABLE void remove(const QString &commentId);
    Q_INVOKABLE void toggleLike(const QString &commentId);
    Q_INVOKABLE void toggleReplies(const QString &commentId);
    Q_INVOKABLE void startReply(const QString &commentId, const QString &name);
    Q_INVOKABLE void cancelReply();
    // Opens the author's profile by their avatar id; a comment without one opens nothing (a
    // display name never stands in for an id).
    Q_INVOKABLE void openProfile(const QString &commentId);
    static std::optional<QString> profileTargetOf(const LoopComment &comment);

    // Internal, public for tests.
    QCoro::Task<bool> _submit(QString text);
    QCoro::Task<bool> _remove(QString commentId);
    // Deletes without asking.
    QCoro::Task<bool> _delete(QString commentId);

signals:
    void changed();
    // The comment was posted: the sheet clears its field.
    void posted();
    void failed(const QString &title, const QString &message);

private:
    void stepCount(int delta);
    static void stepFeedPost(const QString &postId, int delta);
    // The feed post whose stored comment count moves with a comment on the thread, if any.
    static QString mirrorPost(const QString &postId, const QString &threadCollection);
    void rebuildRows();
    QString feedPostId() const;

    std::shared_ptr<ReelsRepository> _repository;
    ReelCommentsModel _model;
    std::optional<platform::Subscription> _thread;
    QList<LoopComment> _comments;
    QSet<QString> _expanded;
    QString _replyToCommentId;
    QString _replyToName;
    Thread _threadKey;
    QString _loopId;
    int _index = -1;
    bool _isSubmitting = false;
    bool _loaded = false;
    QString _error;
};

} // namespace qh
