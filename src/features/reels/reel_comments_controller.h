#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/models/keyed_list_model.h"
#include "services/comments_service.h"

namespace qh {

class ReelsRepository;

// One comment as a row of the sheet's list.
struct ReelCommentRow {
    LoopComment comment;
    QString viewerId;
    platform::Timestamp now;

    QString key() const { return comment.id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const ReelCommentRow &o) const;
};

class ReelCommentsModel : public platform::KeyedListModel<ReelCommentRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the comments sheet's controller")
public:
    using KeyedListModel::KeyedListModel;
};

// The comments sheet of a reel: the live thread (top-level comments, oldest first), posting as
// the current avatar, deleting one's own, and the reel's comment count kept in step.
class ReelCommentsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::ReelCommentsModel *model READ model CONSTANT)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit ReelCommentsController(QObject *parent = nullptr);
    ~ReelCommentsController() override;

    ReelCommentsModel *model() { return &_model; }
    bool isSubmitting() const { return _isSubmitting; }
    bool loaded() const { return _loaded; }
    QString error() const { return _error; }

    // Listens to the thread of the reel at this feed index.
    Q_INVOKABLE void openFor(int index, const QString &loopId);
    Q_INVOKABLE void closeThread();
    // Posts the trimmed text; false when there was nothing to post or it was not posted.
    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void remove(const QString &commentId);
    // Opens the author's profile by their avatar id; a comment without one opens nothing (a
    // display name never stands in for an id).
    Q_INVOKABLE void openProfile(const QString &commentId);
    static std::optional<QString> profileTargetOf(const LoopComment &comment);

    // Internal, public for tests.
    QCoro::Task<bool> _submit(QString text);
    QCoro::Task<bool> _remove(QString commentId);

signals:
    void changed();
    // The comment was posted: the sheet clears its field.
    void posted();
    void failed(const QString &title, const QString &message);

private:
    void stepCount(int delta);

    std::shared_ptr<ReelsRepository> _repository;
    ReelCommentsModel _model;
    std::optional<platform::Subscription> _thread;
    QList<LoopComment> _comments;
    QString _loopId;
    int _index = -1;
    bool _isSubmitting = false;
    bool _loaded = false;
    QString _error;
};

} // namespace qh
