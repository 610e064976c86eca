/*
 * Finds out whether an item's box is cut away entirely by the clips above it. Setting a target
 * hooks its window's afterAnimating signal, which repeats the measurement, and outsideChanged goes
 * out only when the answer flips.
 */
#include "common/widgets/clip_watch.h"

#include <QQuickWindow>

namespace qh {

bool ClipWatch::whollyClipped(const QQuickItem *item) {
    // An item with no area draws nothing, wherever it is.
    if (!item || item->width() <= 0 || item->height() <= 0) return false;
    QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *p = item->parentItem(); p && !box.isEmpty(); p = p->parentItem())
        if (p->clip()) box = box.intersected(p->mapRectToScene(p->clipRect()));
    // The window is the rectangle from 0,0 in scene coordinates: a box starting at x 900 in a
    // window 800 wide ends up empty.
    if (const QQuickWindow *w = item->window()) box = box.intersected(QRectF(QPointF(0, 0), QSizeF(w->size())));
    return box.isEmpty();
}

void ClipWatch::setTarget(QQuickItem *target) {
    if (_target == target) return;
    QObject::disconnect(_windowChange);
    _target = target;
    if (_target) _windowChange = connect(_target, &QQuickItem::windowChanged, this, &ClipWatch::follow);
    follow(_target ? _target->window() : nullptr);
    emit targetChanged();
}

void ClipWatch::follow(QQuickWindow *window) {
    // Without this, an item moved to another window would still be measured by the old one's
    // frames.
    QObject::disconnect(_frame);
    if (window) _frame = connect(window, &QQuickWindow::afterAnimating, this, &ClipWatch::measure);
    measure();
}

void ClipWatch::measure() {
    const bool outside = _target && whollyClipped(_target);
    if (outside == _outside) return;
    _outside = outside;
    emit outsideChanged();
}

} // namespace qh
