/*
 * Keeps an item for each model row as a child of the positioner and follows the model's signals.
 * Inserted, removed, moved and changed rows are applied to the items in place, while a reset, a
 * layout change or a newly set property drops all items and makes them again through remakeAll.
 * _items mirrors the model's rows by position and holds a null entry where no item could be made,
 * so one row number serves both. Nothing is made before componentComplete, nor while the model or
 * the positioner is unset.
 */
#include "features/agent_chat/markdown/markdown_block_items.h"
#include <QQmlContext>
#include <algorithm>
#include <QtDebug>

namespace qh {

MarkdownBlockItems::MarkdownBlockItems(QObject *parent) : QObject(parent) {}

MarkdownBlockItems::~MarkdownBlockItems() {
    // The model may outlive this object, so its signals are cut before the items go. An item
    // already destroyed elsewhere reads as null here, and deleting null does nothing.
    for (const QMetaObject::Connection &hook : _hooks) disconnect(hook);
    for (const QPointer<QQuickItem> &item : _items) delete item.data();
}

void MarkdownBlockItems::setModel(QAbstractItemModel *model) {
    if (model == _model) return;
    // Without this the old model's signals would go on changing the rows made for the new one.
    for (const QMetaObject::Connection &hook : _hooks) disconnect(hook);
    _hooks.clear();
    _model = model;
    if (model) {
        _hooks << connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) { make(first, last); })
               << connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) { drop(first, last); })
               << connect(model, &QAbstractItemModel::rowsMoved, this,
                          [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) { move(first, last, to); })
               << connect(model, &QAbstractItemModel::dataChanged, this,
                          [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) { update(from.row(), to.row(), roles); })
               << connect(model, &QAbstractItemModel::modelReset, this, [this] { remakeAll(); })
               << connect(model, &QAbstractItemModel::layoutChanged, this, [this] { remakeAll(); });
    }
    emit modelChanged();
    remakeAll();
}

void MarkdownBlockItems::setInto(QQuickItem *into) {
    if (into == _into) return;
    _into = into;
    emit intoChanged();
    remakeAll();
}

void MarkdownBlockItems::setComponents(const QVariantMap &components) {
    if (components == _components) return;
    _components = components;
    emit componentsChanged();
    remakeAll();
}

void MarkdownBlockItems::setFallback(const QString &kind) {
    if (kind == _fallback) return;
    _fallback = kind;
    emit componentsChanged();
    remakeAll();
}

QQuickItem *MarkdownBlockItems::itemAt(int row) const {
    return row >= 0 && row < count() ? _items[size_t(row)].data() : nullptr;
}

void MarkdownBlockItems::componentComplete() {
    _building = false;
    remakeAll();
}

QQmlComponent *MarkdownBlockItems::componentFor(const QString &kind) const {
    // A kind not in the map gives an invalid variant, which casts to null and leads to the
    // fallback; the result is null when that names no component either.
    auto *component = qobject_cast<QQmlComponent *>(_components.value(kind).value<QObject *>());
    return component ? component : qobject_cast<QQmlComponent *>(_components.value(_fallback).value<QObject *>());
}

void MarkdownBlockItems::clear() {
    if (_items.empty()) return;
    drop(0, count() - 1);
}

void MarkdownBlockItems::remakeAll() {
    if (_building) return;
    // Cleared before the check below, so that taking away the model or the positioner also takes
    // away the items.
    clear();
    _roles.clear();
    _kindRole = -1;
    if (!_model || !_into) return;
    _roles = _model->roleNames();
    _kindRole = _roles.key(QByteArrayLiteral("kind"), -1);
    if (const int rows = _model->rowCount(); rows > 0) make(0, rows - 1);
}

QQuickItem *MarkdownBlockItems::makeOne(int row) {
    const QModelIndex at = _model->index(row, 0);
    QQmlComponent *component = componentFor(_model->data(at, _kindRole).toString());
    if (!component) return nullptr;
    // Created in two steps: properties and parents are set while the item is still incomplete, so
    // its completion handlers already see them.
    QObject *made = component->beginCreate(component->creationContext());
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        // An object that is no item is still completed before it is deleted, as beginCreate has to
        // be paired with completeCreate.
        if (made) component->completeCreate();
        delete made;
        qWarning().noquote() << "a block's component made no item:" << component->errorString();
        return nullptr;
    }
    QVariantMap initial;
    const QMetaObject *meta = item->metaObject();
    for (auto role = _roles.cbegin(); role != _roles.cend(); ++role)
        if (meta->indexOfProperty(role.value().constData()) >= 0) initial.insert(QString::fromUtf8(role.value()), _model->data(at, role.key()));
    if (meta->indexOfProperty("index") >= 0) initial.insert(QStringLiteral("index"), row);
    component->setInitialProperties(item, initial);
    // The QObject parent owns the item; the parent item set next only decides where it is drawn.
    item->setParent(this);
    item->setParentItem(_into);
    component->completeCreate();
    return item;
}

void MarkdownBlockItems::make(int first, int last) {
    if (_building || !_model || !_into) return;
    first = std::clamp(first, 0, count());
    // A null result is inserted too, or the later rows would no longer match the model's.
    for (int row = first; row <= last; ++row) _items.insert(_items.begin() + row, QPointer<QQuickItem>(makeOne(row)));
    restack(first);
    // With five items, make(2, 3) pushes the old row 2 to row 4, so the rows from 4 on need a new
    // index.
    renumber(last + 1);
    // The list that holds the answer takes its height as the row is made: laid out now, not
    // at the next frame's polish.
    _into->ensurePolished();
    emit countChanged();
}

void MarkdownBlockItems::drop(int first, int last) {
    if (first > last || first >= count()) return;
    // The range is cut to the rows held, so a removal reaching past the end drops only what is
    // there.
    last = std::min(last, count() - 1);
    for (int row = first; row <= last; ++row) {
        if (QQuickItem *item = _items[size_t(row)]) {
            // Out of the positioner at once; the item itself after the change that dropped it.
            item->setVisible(false);
            item->setParentItem(nullptr);
            item->deleteLater();
        }
    }
    // The end of the range is exclusive, hence last + 1. Dropping rows 1 and 2 of five turns rows
    // 3 and 4 into 1 and 2, which renumber then writes to their items.
    _items.erase(_items.begin() + first, _items.begin() + last + 1);
    renumber(first);
    if (_into) _into->ensurePolished();
    emit countChanged();
}

void MarkdownBlockItems::update(int first, int last, const QList<int> &roles) {
    if (!_model) return;
    last = std::min(last, count() - 1);
    for (int row = std::max(0, first); row <= last; ++row) {
        QQuickItem *item = _items[size_t(row)];
        if (!item) continue;
        const QModelIndex at = _model->index(row, 0);
        // In Qt an empty role list means that any role may have changed, so all of them are read
        // again.
        const QList<int> changed = roles.isEmpty() ? _roles.keys() : roles;
        for (int role : changed) {
            const QByteArray name = _roles.value(role);
            if (!name.isEmpty() && item->metaObject()->indexOfProperty(name.constData()) >= 0) item->setProperty(name.constData(), _model->data(at, role));
        }
    }
}

void MarkdownBlockItems::move(int first, int last, int to) {
    // `to` is the row before which the moved rows go, counted before the move.
    const int n = last - first + 1;
    if (first < 0 || last >= count() || n <= 0) return;
    std::vector<QPointer<QQuickItem>> moved(_items.begin() + first, _items.begin() + last + 1);
    _items.erase(_items.begin() + first, _items.begin() + last + 1);
    // Taking out the moved rows shifts a target behind them: rows 1 and 2 moved before row 5 go in
    // at 3, while row 4 moved before row 1 goes in at 1.
    const int at = to > first ? to - n : to;
    _items.insert(_items.begin() + std::clamp(at, 0, count()), moved.begin(), moved.end());
    restack(0);
    renumber(0);
}

void MarkdownBlockItems::renumber(int from) {
    for (int row = std::max(0, from); row < count(); ++row)
        if (QQuickItem *item = _items[size_t(row)]; item && item->metaObject()->indexOfProperty("index") >= 0) item->setProperty("index", row);
}

// The positioner lays its children out in their stacking order: the blocks first, in their
// rows' order, then whatever else it holds.
void MarkdownBlockItems::restack(int from) {
    if (!_into) return;
    QQuickItem *before = nullptr;
    // Finds the nearest earlier row that has an item, skipping null entries. If there is none, the
    // first item found below goes in front of all children.
    for (int row = std::max(0, from) - 1; row >= 0 && !before; --row) before = _items[size_t(row)];
    for (int row = std::max(0, from); row < count(); ++row) {
        QQuickItem *item = _items[size_t(row)];
        if (!item) continue;
        // Read again for each item, because every restacking changes the children's order. An item
        // already in its place is left alone.
        const QList<QQuickItem *> children = _into->childItems();
        const qsizetype at = children.indexOf(item);
        if (before) {
            if (at != children.indexOf(before) + 1) item->stackAfter(before);
        } else if (at != 0 && !children.isEmpty()) {
            item->stackBefore(children.first());
        }
        before = item;
    }
}

} // namespace qh
