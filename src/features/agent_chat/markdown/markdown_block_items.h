#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace qh {

// One item per row of a block model, made from the component its `kind` names, as children of
// a positioner in the rows' order. A Repeater with a Loader choosing each block's component cost
// a delegate model row, a loader and a wrapper item per block: more than most blocks themselves,
// and an answer comes into view with some twenty. Each item gets the roles it declares as
// properties (set before it completes, so they may be required) and its row as `index`; a
// changed row sets only the roles that changed, so a growing answer keeps its blocks' items.
class MarkdownBlockItems : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged)
    // Where the items go: a positioner, which lays them out before its other children.
    Q_PROPERTY(QQuickItem *into READ into WRITE setInto NOTIFY intoChanged)
    // The component of each kind; a kind not named takes `fallback`.
    Q_PROPERTY(QVariantMap components READ components WRITE setComponents NOTIFY componentsChanged)
    Q_PROPERTY(QString fallback READ fallback WRITE setFallback NOTIFY componentsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit MarkdownBlockItems(QObject *parent = nullptr);
    ~MarkdownBlockItems() override;

    QAbstractItemModel *model() const { return _model; }
    void setModel(QAbstractItemModel *model);
    QQuickItem *into() const { return _into; }
    void setInto(QQuickItem *into);
    QVariantMap components() const { return _components; }
    void setComponents(const QVariantMap &components);
    QString fallback() const { return _fallback; }
    void setFallback(const QString &kind);
    int count() const { return int(_items.size()); }
    Q_INVOKABLE QQuickItem *itemAt(int row) const;

    void classBegin() override { _building = true; }
    void componentComplete() override;

signals:
    void modelChanged();
    void intoChanged();
    void componentsChanged();
    void countChanged();

private:
    void remakeAll();
    void clear();
    void make(int first, int last);
    QQuickItem *makeOne(int row);
    void drop(int first, int last);
    void update(int first, int last, const QList<int> &roles);
    void move(int first, int last, int to);
    void renumber(int from);
    void restack(int from);
    QQmlComponent *componentFor(const QString &kind) const;

    QPointer<QAbstractItemModel> _model;
    QPointer<QQuickItem> _into;
    QVariantMap _components;
    QString _fallback;
    QHash<int, QByteArray> _roles;
    int _kindRole = -1;
    std::vector<QPointer<QQuickItem>> _items;
    QList<QMetaObject::Connection> _hooks;
    bool _building = false;
};

} // namespace qh
