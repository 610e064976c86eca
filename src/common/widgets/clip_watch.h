#pragma once
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Whether an item lies wholly outside the clips of its ancestors and its window. The software
// renderer paints a Shape with no clip at all once its clip region is empty, so a shape scrolled
// out of a clipped list would draw over whatever lies there (the title bar, say) and stay in
// the backing store; shapes hide while this says `outside`. Measured before every frame's sync.
class ClipWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool outside READ outside NOTIFY outsideChanged)
public:
    explicit ClipWatch(QObject *parent = nullptr) : QObject(parent) {}

    QQuickItem *target() const { return _target; }
    void setTarget(QQuickItem *target);
    bool outside() const { return _outside; }

    // The item's box cut by every clipping ancestor and by its window (when it has one) is empty;
    // never for an item without area.
    static bool whollyClipped(const QQuickItem *item);
    // Measures now (the window does so before each frame).
    Q_INVOKABLE void measure();

signals:
    void targetChanged();
    void outsideChanged();

private:
    void follow(QQuickWindow *window);

    QPointer<QQuickItem> _target;
    QMetaObject::Connection _windowChange, _frame;
    bool _outside = false;
};

} // namespace qh
