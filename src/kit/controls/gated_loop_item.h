#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include "kit/controls/gated_loop.h"

namespace qh {

// GatedLoop placed in a view: its gates come from the view. Ticker on = the item is shown
// (with all its ancestors), route current = `routeCurrent` (the host binds it to its page's
// state; true when unbound), reduce motion and resumed = MotionGates, on screen = the item's
// box overlaps the nearest enclosing Flickable's box, or the window without one. A scroll of
// that Flickable measures again. Views bind to `t`.
class GatedLoopItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY paramsChanged)
    Q_PROPERTY(bool reverse READ reverse WRITE setReverse NOTIFY paramsChanged)
    Q_PROPERTY(int fps READ fps WRITE setFps NOTIFY paramsChanged)
    Q_PROPERTY(int maxRun READ maxRun WRITE setMaxRun NOTIFY paramsChanged)
    Q_PROPERTY(double restValue READ restValue WRITE setRestValue NOTIFY paramsChanged)
    Q_PROPERTY(bool routeCurrent READ routeCurrent WRITE setRouteCurrent NOTIFY routeCurrentChanged)
    Q_PROPERTY(double t READ t NOTIFY tChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    explicit GatedLoopItem(QQuickItem *parent = nullptr);
    ~GatedLoopItem() override;

    int period() const;            // ms
    void setPeriod(int ms);
    bool reverse() const { return _loop.params().reverse; }
    void setReverse(bool reverse);
    int fps() const { return _loop.params().fps; }
    void setFps(int fps);
    int maxRun() const;            // ms
    void setMaxRun(int ms);
    double restValue() const { return _loop.params().restValue; }
    void setRestValue(double value);
    bool routeCurrent() const { return _routeCurrent; }
    void setRouteCurrent(bool current);

    double t() const { return _loop.t(); }
    bool finished() const { return _loop.finished(); }
    bool running() const { return _loop.running(); }
    GatedLoop &loop() { return _loop; }

    // GatedShimmer's gradient shift for t over a width: (3t − 1.5) × width.
    Q_INVOKABLE double shimmerShift(double t, double width) const { return GatedLoop::shimmerShift(t, width); }
    // The visibility measure: this item's box against its viewport, in window coordinates.
    bool measureOnScreen() const;

signals:
    void paramsChanged();
    void routeCurrentChanged();
    void tChanged();
    void finishedChanged();
    void runningChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private slots:
    void onScrollableMoved() { _loop.onScrolled(); }

private:
    void updateParams(const std::function<void(GatedLoop::Params &)> &change);
    void dependenciesChanged();
    QQuickItem *enclosingScrollable() const;

    GatedLoop _loop;
    bool _routeCurrent = true;
    bool _complete = false;
    QPointer<QQuickItem> _scrollable;
    QMetaObject::Connection _scrollX, _scrollY;
};

} // namespace qh
