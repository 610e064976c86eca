/*
 * Connects a GatedLoop to the life of a Qt Quick item. The loop's signals are forwarded as the
 * item's own, while visibility, route, reduced motion and the application's resumed state are
 * passed to the loop as gates. Changes in visibility, parent or scene lead to one method that also
 * finds the enclosing scrollable again and follows its movement. Gates are read only once the item
 * is complete.
 */
#include "kit/controls/gated_loop_item.h"

#include <QQuickWindow>
#include "kit/controls/motion_gates.h"

namespace qh {

using namespace std::chrono;

GatedLoopItem::GatedLoopItem(QQuickItem *parent) : QQuickItem(parent) {
    connect(&_loop, &GatedLoop::tChanged, this, &GatedLoopItem::tChanged);
    connect(&_loop, &GatedLoop::finishedChanged, this, &GatedLoopItem::finishedChanged);
    connect(&_loop, &GatedLoop::runningChanged, this, &GatedLoopItem::runningChanged);
    _loop.setOnScreenMeasure([this] { return measureOnScreen(); });
    // Closed until the item is complete and its gates are read.
    _loop.setTickerOn(false);
    MotionGates &gates = MotionGates::instance();
    connect(&gates, &MotionGates::reduceMotionChanged, this, &GatedLoopItem::dependenciesChanged);
    // Resumed changes go straight to the loop, as they do not affect the scrollable; before
    // completion they are skipped because componentComplete reads the current value.
    connect(&gates, &MotionGates::resumedChanged, this, [this] {
        if (_complete) _loop.setResumed(MotionGates::instance().resumed());
    });
}

GatedLoopItem::~GatedLoopItem() {
    disconnect(_scrollX);
    disconnect(_scrollY);
    // Stops the loop while the item is still whole, since its measure calls back into this item.
    _loop.dispose();
}

int GatedLoopItem::period() const { return int(duration_cast<milliseconds>(_loop.params().period).count()); }
int GatedLoopItem::maxRun() const { return int(duration_cast<milliseconds>(_loop.params().maxRun).count()); }

// Changes a copy and writes the set back whole, so one property can change without disturbing the
// others. paramsChanged is emitted even when the value is the same.
void GatedLoopItem::updateParams(const std::function<void(GatedLoop::Params &)> &change) {
    GatedLoop::Params p = _loop.params();
    change(p);
    _loop.setParams(p);  // a running timer keeps its interval
    emit paramsChanged();
}

void GatedLoopItem::setPeriod(int ms) { updateParams([ms](auto &p) { p.period = milliseconds(ms); }); }
void GatedLoopItem::setReverse(bool reverse) { updateParams([reverse](auto &p) { p.reverse = reverse; }); }
void GatedLoopItem::setFps(int fps) { updateParams([fps](auto &p) { p.fps = fps; }); }
void GatedLoopItem::setMaxRun(int ms) { updateParams([ms](auto &p) { p.maxRun = milliseconds(ms); }); }
void GatedLoopItem::setRestValue(double value) { updateParams([value](auto &p) { p.restValue = value; }); }

void GatedLoopItem::setRouteCurrent(bool current) {
    if (current == _routeCurrent) return;
    _routeCurrent = current;
    emit routeCurrentChanged();
    dependenciesChanged();
}

void GatedLoopItem::componentComplete() {
    QQuickItem::componentComplete();
    _complete = true;
    // Set while the ticker gate is still closed, so the loop cannot start before
    // dependenciesChanged has read the rest.
    _loop.setResumed(MotionGates::instance().resumed());
    dependenciesChanged();
}

void GatedLoopItem::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemParentHasChanged || change == ItemSceneChange)
        dependenciesChanged();
}

void GatedLoopItem::dependenciesChanged() {
    if (!_complete) return;
    QQuickItem *scrollable = enclosingScrollable();
    // Connections are renewed only when the scrollable differs; otherwise each call would add
    // another pair and one movement would measure several times.
    if (scrollable != _scrollable) {
        disconnect(_scrollX);
        disconnect(_scrollY);
        _scrollable = scrollable;
        if (scrollable) {
            // Connected by signal name because the Flickable class is not part of Qt's public C++
            // interface.
            _scrollX = connect(scrollable, SIGNAL(contentXChanged()), this, SLOT(onScrollableMoved()));
            _scrollY = connect(scrollable, SIGNAL(contentYChanged()), this, SLOT(onScrollableMoved()));
        }
    }
    // Each setter reconsiders; the last one sees every gate.
    _loop.setTickerOn(isVisible());
    _loop.setRouteCurrent(_routeCurrent);
    _loop.setReduceMotion(MotionGates::instance().reduceMotion());
}

// The search starts at the parent and the nearest Flickable wins, also when several are nested.
// Views derived from it, such as ListView, match too.
QQuickItem *GatedLoopItem::enclosingScrollable() const {
    for (QQuickItem *p = parentItem(); p; p = p->parentItem())
        if (p->metaObject()->inherits(&QQuickItem::staticMetaObject) && p->inherits("QQuickFlickable")) return p;
    return nullptr;
}

bool GatedLoopItem::measureOnScreen() const {
    QQuickWindow *w = window();
    // Nothing can be measured yet, and answering true keeps the gate from closing too early.
    if (!w || !isComponentComplete()) return true;
    const QRectF component = mapRectToScene(QRectF(0, 0, width(), height()));
    std::optional<QRectF> viewport;
    if (_scrollable && _scrollable->window() == w)
        viewport = _scrollable->mapRectToScene(QRectF(0, 0, _scrollable->width(), _scrollable->height()));
    // Both rectangles are in scene coordinates. A scrollable's rectangle replaces the window's and
    // is not intersected with it.
    return GatedLoop::isOnScreen(component, viewport, QRectF(QPointF(0, 0), QSizeF(w->size())));
}

} // namespace qh
