#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "services/recommendations/scene_list_service.h"

namespace qh {

// The scene list history sheet's state: the person's stored lists, newest first, a page at a
// time, narrowed to one avatar when one is given; a tap hands a list to the caller and every
// list but the current one can be deleted.
class SceneListHistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString forAvatarId READ forAvatarId WRITE setForAvatarId NOTIFY changed)
    Q_PROPERTY(QString forAvatarName READ forAvatarName WRITE setForAvatarName NOTIFY changed)
    Q_PROPERTY(QString currentListId READ currentListId WRITE setCurrentListId NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
public:
    explicit SceneListHistoryController(QObject *parent = nullptr);

    QString forAvatarId() const { return _forAvatarId.value_or(QString()); }
    void setForAvatarId(const QString &id);
    QString forAvatarName() const { return _forAvatarName; }
    void setForAvatarName(const QString &name);
    QString currentListId() const { return _currentListId.value_or(QString()); }
    void setCurrentListId(const QString &id);

    const std::vector<SceneListMetadata> &items() const { return _items; }
    QVariantList rows() const;
    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    bool isFirstLoad() const { return _isFirstLoad; }
    std::optional<QString> loadError() const { return _loadError; }
    // "loading", "error", "list" or "empty".
    QString content() const;
    QString emptyLine() const;

    // "Just now", "5m ago", "3h ago", "2d ago", else "3/7/2025".
    static QString relativeDate(const QDateTime &at, const QDateTime &now);

    // Opens the history afresh for an avatar (none: all lists) and loads the first page.
    Q_INVOKABLE void begin(const QString &avatarId, const QString &avatarName);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh();
    // The list's position against its end: at 80% the next page loads.
    Q_INVOKABLE void onScrolled(double position, double maxExtent);
    // After the person confirmed.
    Q_INVOKABLE void deleteList(const QString &sceneListId);
    // The sheet is gone: loads and deletions still running change nothing.
    Q_INVOKABLE void dismissed() { _shown = false; }

    QCoro::Task<> _loadMore();
    QCoro::Task<> _refresh();
    QCoro::Task<> _delete(QString sceneListId);

    SceneListService service;

signals:
    void changed();

private:
    std::optional<QString> _forAvatarId;
    QString _forAvatarName = QStringLiteral("Current Avatar");
    std::optional<QString> _currentListId;
    std::vector<SceneListMetadata> _items;
    std::optional<platform::cloud::DocumentSnapshot> _lastDoc;
    bool _isLoading = false;
    bool _hasMore = true;
    bool _isFirstLoad = true;
    std::optional<QString> _loadError;
    bool _shown = true;
    int _generation = 0;
};

} // namespace qh
