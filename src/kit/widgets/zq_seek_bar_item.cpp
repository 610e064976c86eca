/*
 * Routes every property write through set() and changed(), which store the new look, notify QML
 * and ask for a repaint if needed. The scene graph later calls paint(), which has SeekBarPainter
 * lay out the parts for the item's current size and draws them.
 */
#include "kit/widgets/zq_seek_bar_item.h"

#include <QPainter>

namespace qh {

ZqSeekBarItem::ZqSeekBarItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The size reaches the painter only in paint(), so a resize does not pass through changed()
    // and must request its own repaint.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

template <typename T>
void ZqSeekBarItem::set(T SeekBarPainter::*field, const T &value) {
    if (_painter.*field == value) return;
    // Edits a copy, because changed() needs the old state in _painter to compare with.
    SeekBarPainter next = _painter;
    next.*field = value;
    changed(next);
}

void ZqSeekBarItem::changed(const SeekBarPainter &next) {
    // The knob colour is compared here as well, so a new one repaints whatever shouldRepaint()
    // answers. This must run before _painter is overwritten.
    const bool repaint = next.shouldRepaint(_painter) || next.knobColor != _painter.knobColor;
    _painter = next;
    emit painterChanged();
    if (repaint) update();
}

void ZqSeekBarItem::setProgress(double v) { set(&SeekBarPainter::progress, v); }
void ZqSeekBarItem::setThickness(double v) { set(&SeekBarPainter::thickness, v); }
void ZqSeekBarItem::setKnobShown(bool v) { set(&SeekBarPainter::knobShown, v); }
void ZqSeekBarItem::setKnobColor(const QColor &c) { set(&SeekBarPainter::knobColor, c); }
void ZqSeekBarItem::setFillColor(const QColor &c) { set(&SeekBarPainter::fillColor, c); }
void ZqSeekBarItem::setTrackColor(const QColor &c) { set(&SeekBarPainter::trackColor, c); }

void ZqSeekBarItem::paint(QPainter *painter) {
    const SeekBarPainter::Layout l = _painter.layout(width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    // An outline would make each shape larger than its laid-out size.
    painter->setPen(Qt::NoPen);
    // Radius = thickness, clamped by Qt to half the side: both ends fully round.
    if (l.track) {
        painter->setBrush(_painter.trackColor);
        painter->drawRoundedRect(*l.track, l.cornerRadius, l.cornerRadius);
    }
    if (l.fill) {
        painter->setBrush(_painter.fillColor);
        painter->drawRoundedRect(*l.fill, l.cornerRadius, l.cornerRadius);
    }
    // Drawn last, so the knob covers track and fill; its position is the centre of the circle.
    if (l.knob) {
        painter->setBrush(_painter.knobColor);
        painter->drawEllipse(*l.knob, SeekBarPainter::knobRadius, SeekBarPainter::knobRadius);
    }
}

} // namespace qh
