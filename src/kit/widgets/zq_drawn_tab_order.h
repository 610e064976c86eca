#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Keeps the Tab order of a list's rows the order they are drawn in. Tab follows the order a
// list's content holds its children, which is the order they were made: a ListView makes its
// footer before its rows, and rows scrolled into view later after the others, so a card in the
// footer came before the messages above it. The content's children are kept sorted top to
// bottom, then left to right, as the list lays them out.
class ZqDrawnTabOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    explicit ZqDrawnTabOrder(QObject *parent = nullptr);

    QQuickItem *view() const { return _view; }
    void setView(QQuickItem *view);

    // Restacks `content`'s children in the order drawn; false when they were in it already.
    static bool restack(QQuickItem *content);

signals:
    void viewChanged();

private:
    void restackLater();

    QPointer<QQuickItem> _view;
    QPointer<QQuickItem> _content;
    QList<QMetaObject::Connection> _watch;
    bool _queued = false;
};

} // namespace qh
