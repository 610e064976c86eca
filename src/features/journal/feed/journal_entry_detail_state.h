#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/posts/comments_service.h"

namespace qh {

class JournalFeedController;

// The page of one feed post: the post in full (read from the feed's shared entry, else the
// page's own copy) above its one-level comment thread, with reply mode, sending, liking and
// deleting comments.
class JournalEntryDetailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY changed)
    Q_PROPERTY(bool dark MEMBER _dark NOTIFY changed)
    // The post's map as a link brought it; used when the feed holds no entry for the id.
    Q_PROPERTY(QVariantMap post MEMBER _linkPost NOTIFY changed)
    Q_PROPERTY(QString authorName READ authorName NOTIFY changed)
    Q_PROPERTY(QString authorPicture READ authorPicture NOTIFY changed)
    Q_PROPERTY(QString authorAvatarId READ authorAvatarId NOTIFY changed)
    Q_PROPERTY(bool authorNavigable READ authorNavigable NOTIFY changed)
    Q_PROPERTY(QString authorUserId READ authorUserId NOTIFY changed)
    Q_PROPERTY(QVariant authorVerified READ authorVerified NOTIFY changed)
    // The follow pill may show: a navigable author who is not the signed-in person.
    Q_PROPERTY(bool followable READ followable NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QStringList mediaUrls READ mediaUrls NOTIFY changed)
    // A music post's song for the page's player: {audioUrl, title, artist, durationMs,
    // sourceId, avatarId, cover}; empty for other posts.
    Q_PROPERTY(QVariantMap music READ music NOTIFY changed)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    Q_PROPERTY(QString repliesCount READ repliesCount NOTIFY changed)
    Q_PROPERTY(QString likesCount READ likesCount NOTIFY changed)
    Q_PROPERTY(QString repliesNoun READ repliesNoun NOTIFY changed)
    Q_PROPERTY(QString likesNoun READ likesNoun NOTIFY changed)
    Q_PROPERTY(QStringList chakraColors READ chakraColors NOTIFY changed)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(QString commentsView READ commentsView NOTIFY changed)
    Q_PROPERTY(QVariantList commentRows READ commentRows NOTIFY changed)
    Q_PROPERTY(QString replyTargetName READ replyTargetName NOTIFY changed)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString inputPicture READ inputPicture NOTIFY changed)
public:
    static constexpr const char *FeedCollection = "quarn_feed_posts";

    explicit JournalEntryDetailState(QObject *parent = nullptr);
    ~JournalEntryDetailState() override;
    void classBegin() override {}
    void componentComplete() override;

    QString postId() const { return _entryId; }
    void setPostId(const QString &id);
    QString authorName() const;
    QString authorPicture() const;
    QString authorAvatarId() const;
    bool authorNavigable() const;
    QString authorUserId() const;
    // The post's own word on the author's badge; undefined when it has none (the badge asks).
    QVariant authorVerified() const;
    bool followable() const;
    QString content() const;
    QStringList mediaUrls() const;
    QVariantMap music() const;
    QString dateLine() const;
    QString repliesCount() const;
    QString likesCount() const;
    // "Reply"/"Replies", "Like"/"Likes" after the count.
    QString repliesNoun() const;
    QString likesNoun() const;
    QStringList chakraColors() const { return chakraDots(shown(), _dark); }
    bool liked() const;
    // "loading", "error", "empty" or "list".
    QString commentsView() const;
    QVariantList commentRows() const;
    QString replyTargetName() const { return _replyTarget ? _replyTarget->second : QString(); }
    QString inputHint() const;
    bool submitting() const { return _submitting; }
    QString inputPicture() const { return _inputPicture; }
    const QString &commentCollection() const { return _commentCollection; }
    const QString &interactionId() const { return _interactionId; }
    const Json &localEntry() const { return _local; }

    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void repost();
    // The post's link with a line naming its author, on the clipboard (no share sheet on this
    // computer); counts a share.
    Q_INVOKABLE void share();
    // The author row's visible share (0 to 1), for the post's impression count.
    Q_INVOKABLE void authorRowVisibility(qreal fraction);
    Q_INVOKABLE void toggleReplies(const QString &commentId);
    Q_INVOKABLE void setReplyMode(const QString &commentId, const QString &name);
    Q_INVOKABLE void cancelReplyMode();
    // Sends the field's text; `submitted` follows a comment that was taken.
    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void likeComment(const QString &commentId);
    // After the person confirms it.
    Q_INVOKABLE void deleteComment(const QString &commentId);
    // The profile of an avatar; an empty id only logs.
    Q_INVOKABLE void openProfile(const QString &avatarId);

    // The post as its map, once opened: the thread it names and the page's copy.
    void open(const Json &post);
    QCoro::Task<> submitComment(QString text);
    QCoro::Task<> confirmAndDelete(QString commentId);

    // "Mar 5, 2025"; "3:07 PM"; a comment's age: "Just now", "5m ago", "3h ago", "6d ago", "3/5/2025".
    // The height of the picture frame: the picture's own shape (4:5 until it is known), kept
    // between 2:1 wide and 4:5 tall.
    Q_INVOKABLE static qreal mediaFrameHeight(qreal width, qreal pictureWidth, qreal pictureHeight);
    static QString formatFullDate(const QDateTime &at);
    static QString formatTime(const QDateTime &at);
    static QString formatTimestamp(platform::Timestamp at, platform::Timestamp now);
    // The counts row's figures: 999, 1.5K, 10.0K, 11K, 1000K, 2.5M, 11M.
    static QString formatCount(qint64 n);
    static QString chakraColor(const QString &name, bool dark);
    // Up to three colours of the strongest scores.
    static QStringList chakraDots(const Json &post, bool dark);
    // The avatar a comment's picture and name open; empty when none.
    static QString commentProfileId(const LoopComment &comment);
    // One row per shown line: {kind: "comment" | "reply" | "more" | "hide", ...}. Replies of
    // missing parents and replies of replies show nowhere.
    static QVariantList threadRows(const QList<LoopComment> &comments, const QSet<QString> &expanded, const QString &uid,
                                   platform::Timestamp now);

signals:
    void changed();
    void submitted();
    void scrollToEnd();
    // A message for the page's snackbar; "error" ones are red, "warning" ones orange.
    void notice(const QString &text, const QString &kind, int durationMs);

private:
    Json shown() const;
    void listen();
    void watchEntry();
    QCoro::Task<> loadCurrentAvatar();
    QCoro::Task<> verifyEntryId();
    QCoro::Task<> refreshCounts();
    QString mirrorPost() const;
    void bumpLocalCount(int delta, int whenMissing);

    std::shared_ptr<JournalFeedController> _feed;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QString _entryId;
    Json _local = Json::object();
    QString _commentCollection = QString::fromLatin1(FeedCollection);
    QString _interactionId;
    bool _interactionAllowed = true;
    bool _submitting = false;
    std::optional<std::pair<QString, QString>> _replyTarget;
    QString _inputPicture;
    QSet<QString> _expanded;
    std::optional<QList<LoopComment>> _comments;
    bool _commentsFailed = false;
    platform::Subscription _thread;
    QMetaObject::Connection _entryWatch;
    bool _dark = false;
    QVariantMap _linkPost;
    bool _started = false;
};

} // namespace qh
