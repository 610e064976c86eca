#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "services/posts/post_list_service.h"

namespace qh {

// The "Post List History" sheet's state: the person's lists for the current avatar, newest
// first, ten at a time. A page whose lists all belong to other avatars does not end the list:
// pages are read on until one row is kept or none is left.
class PostListHistory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the post creator")
    Q_PROPERTY(QVariantList items READ itemsVariant NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool isInitialLoad READ isInitialLoad NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName CONSTANT)
public:
    using SelectFn = std::function<void(const PostListMetadata &)>;
    PostListHistory(PostListService &service, std::optional<QString> currentPostListId, std::optional<QString> avatarId,
                    std::optional<QString> avatarName, SelectFn onSelect, QObject *parent = nullptr);

    const QList<PostListMetadata> &items() const { return _items; }
    QVariantList itemsVariant() const;
    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    bool isInitialLoad() const { return _isInitialLoad; }
    bool failed() const { return _error.has_value(); }
    QString avatarName() const { return _avatarName.value_or(QString()); }

    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void select(int index);
    // Once the person confirmed "Delete Post List?".
    Q_INVOKABLE void deleteList(int index);
    // The sheet went: later answers change nothing.
    Q_INVOKABLE void close() { _open = false; }

    QCoro::Task<> _loadMore();
    QCoro::Task<> _delete(PostListMetadata list);
    // "3 posts • active • 2h ago".
    static QString subtitle(const PostListMetadata &list, const QDateTime &now);
    static QString formatDate(const QDateTime &date, const QDateTime &now);

    std::function<void(const QString &text, int kind)> message;

signals:
    void changed();

private:
    void say(const QString &text, int kind) const;

    PostListService &_service;
    std::optional<QString> _currentPostListId;
    std::optional<QString> _avatarId;
    std::optional<QString> _avatarName;
    SelectFn _onSelect;
    QList<PostListMetadata> _items;
    std::optional<platform::cloud::DocumentSnapshot> _lastDoc;
    bool _isLoading = false;
    bool _hasMore = true;
    bool _isInitialLoad = true;
    bool _open = true;
    std::optional<QString> _error;
    // A page that lands after a refresh belongs to the old list and is dropped.
    int _generation = 0;
};

} // namespace qh
