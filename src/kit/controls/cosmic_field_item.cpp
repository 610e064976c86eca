/*
 * Animates and paints a field of atlas sprites. While every condition in _reconsider holds, a 33
 * ms timer advances the time; setTime lays the particles out into _buffers and asks for a repaint,
 * and paint draws each used entry in its own tint. paint draws nothing until the atlas exists,
 * which componentComplete sees to.
 */
#include "kit/controls/cosmic_field_item.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include "kit/controls/cosmic_atlas.h"
#include "kit/controls/motion_gates.h"

namespace qh {

using namespace std::chrono_literals;

CosmicFieldItem::CosmicFieldItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAntialiasing(true);
    setPerformanceHint(QQuickPaintedItem::FastFBOResizing, true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
    MotionGates &gates = MotionGates::instance();
    connect(&gates, &MotionGates::reduceMotionChanged, this, &CosmicFieldItem::_reconsider);
    connect(&gates, &MotionGates::resumedChanged, this, &CosmicFieldItem::_reconsider);
}

CosmicFieldItem::~CosmicFieldItem() { _timer.cancel(); }

void CosmicFieldItem::setCount(int count) {
    count = std::max(0, count);
    // Both sizes must match before the call is skipped, so that particles and buffers keep the
    // same size.
    if (count == this->count() && _buffers.capacity() == count) return;
    _particles = CosmicParticle::field(count);
    _buffers = CosmicBuffers(count);
    emit countChanged();
    update();
}

void CosmicFieldItem::setLight(bool light) {
    if (light == _light) return;
    _light = light;
    emit lightChanged();
    update();
}

void CosmicFieldItem::setRouteCurrent(bool current) {
    if (current == _routeCurrent) return;
    _routeCurrent = current;
    emit routeCurrentChanged();
    _reconsider();
}

void CosmicFieldItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    _complete = true;
    // Paints once even while time stands still.
    CosmicAtlas::ensure();
    // setTime ignores an unchanged time, so this tiny step forces the first layout and repaint
    // even when no timer will run.
    setTime(_time + 0.0001);
    _reconsider();
}

void CosmicFieldItem::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) _reconsider();
}

void CosmicFieldItem::_reconsider() {
    const MotionGates &gates = MotionGates::instance();
    const bool wasRunning = _timer.isActive();
    const bool run = _complete && isVisible() && _routeCurrent && !gates.reduceMotion() && gates.resumed();
    // Acts only on a change of state, so repeated calls neither restart a running timer nor emit
    // runningChanged again.
    if (run && !wasRunning) {
        // Time spent stopped must not count, so the first tick measures from here.
        _stopwatch = platform::now();
        QPointer<CosmicFieldItem> self(this);
        _timer = platform::Clock::current().periodic(33ms, [self] {
            if (self) self->_onTick();
        });
    } else if (!run && wasRunning) {
        _timer.cancel();
        _timer = {};
    }
    if (wasRunning != _timer.isActive()) emit runningChanged();
}

void CosmicFieldItem::_onTick() {
    const platform::Timestamp now = platform::now();
    double dt = double(now.micros() - _stopwatch.micros()) / 1'000'000.0;
    _stopwatch = now;
    // A long gap counts as one ordinary frame: after a 2 s stall the field moves on by 0.033 s
    // instead of jumping.
    if (dt > 0.34) dt = 0.033;
    setTime(_time + dt);
}

void CosmicFieldItem::setTime(double t) {
    if (t == _time) return;
    _time = t;
    CosmicPainter::layout(_particles, _time, width(), height(), _light, _buffers);
    emit timeChanged();
    update();
}

const QImage &CosmicFieldItem::tinted(QRgb rgb) {
    auto it = _tinted.find(rgb);
    if (it != _tinted.end()) return *it;
    QImage image = CosmicAtlas::ensure().copy();
    QPainter p(&image);
    // SourceIn keeps the atlas's alpha and replaces its white, giving one cached copy per colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), QColor::fromRgb(rgb | 0xFF000000));
    p.end();
    return *_tinted.insert(rgb, image);
}

void CosmicFieldItem::paint(QPainter *painter) {
    if (!CosmicAtlas::exists() || width() <= 0 || height() <= 0) return;
    // Size, light or count may have changed since the last setTime, because those changes only
    // call update.
    CosmicPainter::layout(_particles, _time, width(), height(), _light, _buffers);
    if (_buffers.used == 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Dark mode adds light to the background: the sprites are summed here, and their alpha is
    // cleared afterwards so that the premultiplied layer adds its colour over what lies below.
    painter->setCompositionMode(_light ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Plus);
    QRectF touched;
    for (int i = 0; i < _buffers.used; ++i) {
        const float *t = &_buffers.transforms[size_t(4 * i)];
        const float *r = &_buffers.rects[size_t(4 * i)];
        const QRgb c = _buffers.colors[size_t(i)];
        const double sc = t[0], ss = t[1];
        const double scale = std::hypot(sc, ss);
        // The entry holds a scaled cosine and sine and the position of the cell's corner; adding
        // the turned and scaled cell centre (32, 32) gives the sprite's centre. With sc = 0.5, ss
        // = 0 and t[2] = 100, px is 116.
        const double px = t[2] + 32 * sc - 32 * ss, py = t[3] + 32 * ss + 32 * sc;
        painter->save();
        painter->translate(px, py);
        painter->rotate(std::atan2(ss, sc) * 180 / M_PI);
        painter->scale(scale, scale);
        painter->setOpacity(qAlpha(c) / 255.0);
        // The alpha is masked off because the opacity already applies it; otherwise each step of a
        // fade would add another tinted copy to the cache.
        painter->drawImage(QRectF(-32, -32, 64, 64), tinted(c & 0xFFFFFF), QRectF(QPointF(r[0], r[1]), QPointF(r[2], r[3])));
        painter->restore();
        // Half the diagonal, which holds the sprite at any angle: scale 0.5 gives about 22.6.
        const double half = 32 * scale * M_SQRT2;
        touched |= QRectF(px - half, py - half, 2 * half, 2 * half);
    }
    if (_light) return;
    if (painter->device()->devType() != QInternal::Image) return;
    auto *image = static_cast<QImage *>(painter->device());
    if (image->format() != QImage::Format_ARGB32_Premultiplied) return;
    const qreal dpr = image->devicePixelRatio();
    // Item units become pixels, rounded outwards; the cut to the image keeps scanLine in range
    // when a sprite hangs over the edge.
    const QRect area = QRectF(touched.topLeft() * dpr, touched.bottomRight() * dpr).toAlignedRect().intersected(image->rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image->scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) line[x] &= 0x00FFFFFF;
    }
}

} // namespace qh
