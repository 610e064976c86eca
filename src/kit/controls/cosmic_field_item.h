#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include "platform/time/clock.h"
#include "kit/controls/cosmic_painter.h"
#include "kit/controls/cosmic_particle.h"

namespace qh {

// The cosmic field: `count` lights rising behind a screen, one atlas frame per tick. Time
// advances on a 33 ms clock timer only while the item is shown (the subtree's ticker), its
// route is current, reduce motion is off and the application is resumed; a gap longer than
// 0.34 s counts as one tick. Takes no pointer input.
class CosmicFieldItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(bool light READ light WRITE setLight NOTIFY lightChanged)
    Q_PROPERTY(bool routeCurrent READ routeCurrent WRITE setRouteCurrent NOTIFY routeCurrentChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int drawn READ drawn NOTIFY timeChanged)
public:
    explicit CosmicFieldItem(QQuickItem *parent = nullptr);
    ~CosmicFieldItem() override;

    int count() const { return int(_particles.size()); }
    void setCount(int count);
    bool light() const { return _light; }
    void setLight(bool light);
    bool routeCurrent() const { return _routeCurrent; }
    void setRouteCurrent(bool current);
    double time() const { return _time; }
    bool running() const { return _timer.isActive(); }
    // Sprites in the last frame laid out.
    int drawn() const { return _buffers.used; }
    const QList<CosmicParticle> &particles() const { return _particles; }
    const CosmicBuffers &buffers() const { return _buffers; }

    void paint(QPainter *painter) override;

signals:
    void countChanged();
    void lightChanged();
    void routeCurrentChanged();
    void timeChanged();
    void runningChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void _reconsider();
    void _onTick();
    void setTime(double t);
    const QImage &tinted(QRgb rgb);

    QList<CosmicParticle> _particles;
    CosmicBuffers _buffers;
    double _time = 0;
    bool _light = false;
    bool _routeCurrent = true;
    bool _complete = false;
    platform::TimerHandle _timer;
    platform::Timestamp _stopwatch;
    QHash<QRgb, QImage> _tinted;
};

} // namespace qh
